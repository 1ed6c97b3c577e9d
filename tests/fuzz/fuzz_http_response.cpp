// Feeds arbitrary bytes to the HTTP answer reader, once in one piece and once
// in pieces whose sizes the input chooses, and checks what must hold for
// every input: each failure is an HttpTransportError; how the bytes arrive
// changes nothing (both readings end alike, with the same answer); a
// complete answer stays within the limits and matches its Content-Length.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "HttpErrors.h"
#include "HttpResponseParser.h"

namespace {

// Small limits, so that short inputs reach them.
constexpr tk::HttpResponseLimits Limits{256, 512};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

struct Outcome {
  bool failed = false;
  std::string error;
  bool complete = false;
  int status = 0;
  std::string statusLine;
  tk::HttpHeaderFields headers;
  std::string body;
  bool operator==(const Outcome&) const = default;
};

// pieces: sizes of the pieces in turn (cycled), 0 for the whole input at once.
Outcome Read(std::string_view input, std::string_view pieces) {
  Outcome outcome;
  tk::HttpResponseParser parser(Limits);
  try {
    std::size_t turn = 0;
    while (!input.empty() && !parser.Complete()) {
      std::size_t size = input.size();
      if (!pieces.empty()) {
        size = static_cast<unsigned char>(pieces[turn++ % pieces.size()]) % 16 + 1;
        if (size > input.size()) size = input.size();
      }
      parser.Feed(input.substr(0, size));
      input.remove_prefix(size);
    }
    if (!parser.Complete()) parser.FinishAtEnd();
  } catch (const tk::HttpTransportError& e) {
    outcome.failed = true;
    outcome.error = e.what();
    return outcome;
  } catch (...) {
    Fail("an error other than HttpTransportError");
  }
  outcome.complete = parser.Complete();
  outcome.status = parser.StatusCode();
  outcome.statusLine = parser.StatusLine();
  outcome.headers = parser.Headers();
  outcome.body = parser.Body();
  if (!outcome.complete) Fail("no failure and no complete answer at the end");
  if (outcome.body.size() > Limits.maxBodyBytes) Fail("body beyond its limit");
  if (outcome.status < 200 || outcome.status > 999) Fail("final answer with an interim status");
  if (auto length = parser.ContentLength();
      length && static_cast<std::size_t>(*length) != outcome.body.size())
    Fail("body length differs from its Content-Length");
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first 4 bytes choose the piece sizes; the rest is the answer.
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::string_view pieces = all.substr(0, 4);
  const std::string_view answer = all.substr(pieces.size());
  if (Read(answer, "") != Read(answer, pieces)) Fail("the outcome depends on the pieces");
  return 0;
}
