/*
 * Reads one answer as a state machine. Feed cuts incoming bytes into lines or body pieces
 * according to state_, the On*Line handlers parse each finished line and choose the next state,
 * and AppendBody copies body bytes under the size limit. A partial line waits in line_ across Feed
 * calls, so the bytes may arrive split anywhere. The head budget in headBytes_ spans every head,
 * skipped 1xx answers included, while trailers keep their own count. Every malformed or oversized
 * input ends in Fail.
 */
#include "HttpResponseParser.h"

#include <algorithm>

#include "HttpErrors.h"

namespace tk {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Gives the value of one hex digit in either case, or -1 for any other character; OnChunkSizeLine
// stops reading digits at the first -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts visible ASCII other than the separators listed, so "Content-Type" passes, while a name
// holding a space or a '/' does not.
bool IsTokenChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
}

// A bare CR or another control character inside a line could smuggle a line
// break into what we later send back (cookies), so it is refused.
bool HasControlChar(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
  });
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Folds only ASCII A-Z, which is enough for field names: "content-length" matches
// "Content-Length".
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

[[noreturn]] void Fail(const std::string& message) { throw HttpTransportError(message); }

}  // namespace

HttpResponseParser::HttpResponseParser(HttpResponseLimits limits) : limits_(limits) {}

// Scans in received order, so for a repeated field the last value is back().
std::vector<std::string> HttpResponseParser::HeaderValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [fieldName, value] : headers_) {
    if (EqualsIgnoringCase(fieldName, name)) values.push_back(value);
  }
  return values;
}

// Moves data up to the next '\n' into line_ and consumes it, the '\n' included. The limit bounds
// the whole line so far, however many Feed calls brought it. lineBytes_ is taken before the CR is
// removed, so "HTTP/1.1 200 OK\r\n" counts 17 bytes. Without a '\n', the piece stays in line_ and
// false is returned.
bool HttpResponseParser::TakeLine(std::string_view& data, std::size_t limit, const char* tooLong) {
  std::size_t end = data.find('\n');
  std::size_t take = end == std::string_view::npos ? data.size() : end;
  if (line_.size() + take > limit) Fail(tooLong);
  line_.append(data.substr(0, take));
  if (end == std::string_view::npos) {
    data.remove_prefix(data.size());
    return false;
  }
  data.remove_prefix(end + 1);
  lineBytes_ = line_.size() + 1;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  return true;
}

// Loops until data runs out or the answer is done. A TakeLine that finds no line end has consumed
// everything, which ends the loop. A break inside the switch only leaves the switch.
bool HttpResponseParser::Feed(std::string_view data) {
  while (!data.empty() && state_ != State::Done) {
    switch (state_) {
      case State::StatusLine:
      case State::HeaderLines: {
        // The line in hand counts once, however its bytes arrive: headBytes_
        // holds only the lines before it.
        std::size_t budget = limits_.maxHeadBytes - std::min(headBytes_, limits_.maxHeadBytes);
        if (!TakeLine(data, budget, "The answer's header is too large")) break;
        headBytes_ += lineBytes_;
        if (state_ == State::StatusLine) {
          OnStatusLine();
        } else {
          OnHeaderLine();
        }
        line_.clear();
        break;
      }
      case State::FixedBody:
        AppendBody(data, static_cast<std::size_t>(remaining_));
        if (remaining_ == 0) state_ = State::Done;
        break;
      case State::ChunkSize:
        if (TakeLine(data, limits_.maxHeadBytes, "Malformed chunk size in the answer")) {
          OnChunkSizeLine();
          line_.clear();
        }
        break;
      case State::ChunkData:
        AppendBody(data, static_cast<std::size_t>(remaining_));
        if (remaining_ == 0) state_ = State::ChunkDataEnd;
        break;
      case State::ChunkDataEnd:
        // A limit of 1 admits only the CR before the LF, so "\r\n" and "\n" end a chunk, while any
        // longer line fails as too long.
        if (TakeLine(data, 1, "Malformed chunk end in the answer")) {
          if (!line_.empty()) Fail("Malformed chunk end in the answer");
          state_ = State::ChunkSize;
        }
        break;
      case State::Trailers: {
        // Trailers are bounded by maxHeadBytes, counted apart from the head in trailerBytes_.
        std::size_t budget = limits_.maxHeadBytes - std::min(trailerBytes_, limits_.maxHeadBytes);
        if (TakeLine(data, budget, "The answer's trailer is too large")) {
          trailerBytes_ += lineBytes_;
          OnTrailerLine();
          line_.clear();
        }
        break;
      }
      case State::UntilClose:
        AppendBody(data, data.size());
        break;
      case State::Done:
        break;
    }
  }
  return state_ == State::Done;
}

// Any state other than UntilClose and Done means the close cut the answer short, for example a
// fixed body with bytes still due, or a head without its empty line.
void HttpResponseParser::FinishAtEnd() {
  if (state_ == State::UntilClose) state_ = State::Done;
  if (state_ != State::Done) {
    Fail("Connection closed by peer before the answer was complete");
  }
}

void HttpResponseParser::OnStatusLine() {
  const std::string& line = line_;
  if (line.empty()) {
    // Tolerate stray line ends before a status line (seen after interim answers).
    if (++leadingEmptyLines_ > 4) Fail("Malformed status line in the answer");
    return;
  }
  // Requires "HTTP/d.d " and a three-digit code that does not start with 0, followed by the line
  // end or a space. "HTTP/1.1 404 Not Found" gives 404, and a bare "HTTP/1.1 404" is accepted too.
  bool wellFormed = line.size() >= 12 && line.compare(0, 5, "HTTP/") == 0 && IsDigit(line[5]) &&
                    line[6] == '.' && IsDigit(line[7]) && line[8] == ' ' && IsDigit(line[9]) &&
                    line[9] != '0' && IsDigit(line[10]) && IsDigit(line[11]) &&
                    (line.size() == 12 || line[12] == ' ') && !HasControlChar(line);
  if (!wellFormed) Fail("Malformed status line in the answer");
  statusCode_ = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  statusLine_ = line;
  headers_.clear();
  state_ = State::HeaderLines;
}

void HttpResponseParser::OnHeaderLine() {
  if (line_.empty()) {
    OnHeadEnd();
    return;
  }
  if (HasControlChar(line_)) Fail("Malformed header line in the answer");
  if (line_.front() == ' ' || line_.front() == '\t') {
    // An obsolete folded continuation of the previous field.
    if (headers_.empty()) Fail("Malformed header line in the answer");
    std::string_view more = TrimBlanks(line_);
    std::string& value = headers_.back().second;
    if (!more.empty()) {
      // Joins a continuation to the previous value with one space: "a" then "  b" gives "a b".
      if (!value.empty()) value += ' ';
      value += more;
    }
    return;
  }
  std::size_t colon = line_.find(':');
  if (colon == std::string::npos || colon == 0) Fail("Malformed header line in the answer");
  std::string_view name(line_.data(), colon);
  if (!std::all_of(name.begin(), name.end(), IsTokenChar)) {
    Fail("Malformed header line in the answer");
  }
  std::string_view value = TrimBlanks(std::string_view(line_).substr(colon + 1));
  headers_.emplace_back(std::string(name), std::string(value));
}

void HttpResponseParser::OnHeadEnd() {
  if (statusCode_ < 200) {
    if (statusCode_ == 101) Fail("Unexpected protocol switch in the answer");
    // An interim answer (100 Continue and the like): the real one follows.
    statusLine_.clear();
    headers_.clear();
    // headBytes_ is not reset, so interim heads use up the same budget as the final one.
    leadingEmptyLines_ = 0;
    state_ = State::StatusLine;
    return;
  }
  headComplete_ = true;
  // A 204 or 304 answer carries no body, whatever its fields say.
  if (statusCode_ == 204 || statusCode_ == 304) {
    state_ = State::Done;
    return;
  }

  // Transfer-Encoding wins over Content-Length. Only the last coding of the last field counts, so
  // "gzip, chunked" reads chunks.
  std::vector<std::string> codings = HeaderValues("Transfer-Encoding");
  if (!codings.empty()) {
    std::string_view last = codings.back();
    std::size_t comma = last.rfind(',');
    if (comma != std::string_view::npos) last.remove_prefix(comma + 1);
    // Any other final coding leaves the body to run until the close.
    state_ = EqualsIgnoringCase(TrimBlanks(last), "chunked") ? State::ChunkSize : State::UntilClose;
    return;
  }

  std::optional<std::uint64_t> length;
  for (const std::string& field : HeaderValues("Content-Length")) {
    std::string_view rest(field);
    while (true) {
      std::size_t comma = rest.find(',');
      std::string_view item = TrimBlanks(rest.substr(0, comma));
      // At most 18 digits keeps the value below 10^18, which fits both uint64 and the int64 of
      // contentLength_.
      if (item.empty() || item.size() > 18 || !std::all_of(item.begin(), item.end(), IsDigit)) {
        Fail("Malformed Content-Length in the answer");
      }
      std::uint64_t value = 0;
      for (char c : item) value = value * 10 + static_cast<std::uint64_t>(c - '0');
      // Every listed value must agree: "42, 42" gives 42, while "42, 43" fails.
      if (length && *length != value) Fail("Conflicting Content-Length values in the answer");
      length = value;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (!length) {
    state_ = State::UntilClose;
    return;
  }
  // Checked before the reserve, so an announced size never allocates beyond the limit.
  if (*length > limits_.maxBodyBytes) Fail("The answer's body is too large");
  contentLength_ = static_cast<std::int64_t>(*length);
  remaining_ = *length;
  body_.reserve(static_cast<std::size_t>(*length));
  state_ = remaining_ == 0 ? State::Done : State::FixedBody;
}

void HttpResponseParser::OnChunkSizeLine() {
  std::string_view line(line_);
  std::size_t digits = 0;
  std::uint64_t size = 0;
  while (digits < line.size() && HexValue(line[digits]) >= 0) {
    size = size * 16 + static_cast<std::uint64_t>(HexValue(line[digits]));
    // Checked on every digit, so the value never gets near an overflow.
    if (size > limits_.maxBodyBytes) Fail("The answer's body is too large");
    ++digits;
  }
  if (digits == 0) Fail("Malformed chunk size in the answer");
  std::string_view rest = TrimBlanks(line.substr(digits));
  // Blanks and then a ';' may follow the digits; the extension after the ';' is ignored, so
  // "1a;x=y" is a 26-byte chunk.
  if (!rest.empty() && rest.front() != ';') Fail("Malformed chunk size in the answer");
  // Refuses a chunk before its data arrives when it would push the body past the limit.
  if (body_.size() + size > limits_.maxBodyBytes) Fail("The answer's body is too large");
  if (size == 0) {
    // A zero size marks the last chunk; trailer lines and an empty line follow.
    state_ = State::Trailers;
  } else {
    remaining_ = size;
    state_ = State::ChunkData;
  }
}

void HttpResponseParser::OnTrailerLine() {
  if (line_.empty()) {
    state_ = State::Done;
    return;
  }
  // Trailer fields are read and dropped; they carry nothing we use.
  if (HasControlChar(line_) || (line_.front() != ' ' && line_.front() != '\t' &&
                                line_.find(':') == std::string::npos)) {
    Fail("Malformed trailer line in the answer");
  }
}

// Copies at most count bytes, and no more than data holds. remaining_ drops only in the counted
// states; UntilClose passes all of data.
void HttpResponseParser::AppendBody(std::string_view& data, std::size_t count) {
  std::size_t take = std::min(count, data.size());
  if (body_.size() + take > limits_.maxBodyBytes) Fail("The answer's body is too large");
  body_.append(data.substr(0, take));
  data.remove_prefix(take);
  if (state_ == State::FixedBody || state_ == State::ChunkData) remaining_ -= take;
}

}  // namespace tk
