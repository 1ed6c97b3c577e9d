// Feeds arbitrary Set-Cookie values (one per input line, without the control
// characters that the answer reader refuses) to a cookie jar and the cookie
// date reader, and checks what must hold for every input: the Cookie header
// names each cookie once, each as name=value without a separator smuggled
// into it; a date that reads lies within the years 1601 to 9999.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "HttpCookieJar.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// 1601-01-01 and 9999-12-31 23:59:59, in seconds since 1970.
constexpr std::int64_t EarliestDate = -11644473600;
constexpr std::int64_t LatestDate = 253402300799;

bool HasControlChar(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));

  tk::HttpCookieJar jar;
  while (!input.empty()) {
    const std::size_t lf = input.find('\n');
    const std::string_view line = input.substr(0, lf);
    input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);

    std::chrono::sys_seconds when;
    if (tk::ParseCookieDate(line, when)) {
      const std::int64_t seconds = when.time_since_epoch().count();
      if (seconds < EarliestDate || seconds > LatestDate) Fail("date outside the years read");
    }
    if (HasControlChar(line)) continue;
    jar.Store(line, now);
  }

  const std::string header = jar.CookieHeader();
  std::set<std::string> names;
  std::string_view rest(header);
  while (!rest.empty()) {
    const std::size_t end = rest.find("; ");
    const std::string_view cookie = rest.substr(0, end);
    const std::string_view name = cookie.substr(0, cookie.find('='));
    if (cookie.find('=') == std::string_view::npos) Fail("cookie without '='");
    if (name.find(';') != std::string_view::npos) Fail("separator in a cookie name");
    if (!names.insert(std::string(name)).second) Fail("cookie named twice");
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
  }
  return 0;
}
