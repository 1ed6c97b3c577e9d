/*
 * Plain helpers over std::string_view that never modify their input. SplitLines accepts both CRLF
 * and lone LF line ends, while JoinLines writes the platform's LineBreak. Shorten cuts only at
 * positions that Utf8Boundary allows. FormatDateTime converts to local time and substitutes fixed
 * letter tokens.
 */
#include "Text.h"

#include <cstdio>
#include <ctime>

namespace tk {

// The unsigned cast keeps UTF-8 bytes (0x80 and above) from counting as control characters.
std::string TrimControl(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string JoinLines(const StringList& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += LineBreak;
    out += lines[i];
  }
  return out;
}

// "a\r\nb\n" gives "a", "b" and a final "", and empty text gives one empty line.
StringList SplitLines(std::string_view text) {
  StringList lines;
  size_t start = 0;
  while (true) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    size_t end = lf;
    // The end > start check turns a line that is only "\r" into an empty line.
    if (end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

// A position at or past the end returns the size, and position 0 is always a boundary.
std::size_t Utf8Boundary(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  // Continuation bytes read 10xxxxxx.
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

std::string Shorten(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  constexpr std::string_view mark = "...";
  // Below three bytes there is no room for the mark: for "abcdef" with maxBytes 2 the result is
  // "ab".
  if (maxBytes < mark.size()) return std::string(text.substr(0, Utf8Boundary(text, maxBytes)));
  // For "abcdefgh" with maxBytes 6 the result is "abc...", exactly 6 bytes.
  return std::string(text.substr(0, Utf8Boundary(text, maxBytes - mark.size()))) +
         std::string(mark);
}

std::string FormatDateTime(std::string_view pattern,
                           std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  std::time_t t = system_clock::to_time_t(when);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  // For times before 1970 the remainder is negative; adding 1000 brings it into 0 to 999.
  int ms = static_cast<int>(
      duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000);
  if (ms < 0) ms += 1000;

  std::string out;
  char buf[16];
  // "%0*d" pads to the given width: put(7, 2) appends "07".
  auto put = [&](int value, int width) {
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    out += buf;
  };
  for (size_t i = 0; i < pattern.size();) {
    std::string_view rest = pattern.substr(i);
    // "yyyy" is tried before "yy" so that a four-digit year is not read as two two-digit ones;
    // "mm" is the month and "nn" the minute.
    if (rest.starts_with("yyyy")) { put(tm.tm_year + 1900, 4); i += 4; }
    else if (rest.starts_with("yy")) { put((tm.tm_year + 1900) % 100, 2); i += 2; }
    else if (rest.starts_with("zzz")) { put(ms, 3); i += 3; }
    else if (rest.starts_with("mm")) { put(tm.tm_mon + 1, 2); i += 2; }
    else if (rest.starts_with("dd")) { put(tm.tm_mday, 2); i += 2; }
    else if (rest.starts_with("hh")) { put(tm.tm_hour, 2); i += 2; }
    else if (rest.starts_with("nn")) { put(tm.tm_min, 2); i += 2; }
    else if (rest.starts_with("ss")) { put(tm.tm_sec, 2); i += 2; }
    else { out += pattern[i]; ++i; }
  }
  return out;
}

std::string FormatNow(std::string_view pattern) {
  return FormatDateTime(pattern, std::chrono::system_clock::now());
}

}  // namespace tk
