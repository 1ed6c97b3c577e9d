// Small text helpers shared by every layer: the platform line break, string
// lists, trimming and local-time formatting.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

using StringList = std::vector<std::string>;

// Line break of texts the program composes (log entries, error texts, saved log).
#ifdef _WIN32
inline constexpr std::string_view LineBreak = "\r\n";
#else
inline constexpr std::string_view LineBreak = "\n";
#endif

// Removes characters with codes 0 to 32 at both ends.
std::string TrimControl(std::string_view text);

// The lines joined with LineBreak, no break after the last one.
std::string JoinLines(const StringList& lines);

// Splits at LineBreak (a lone LF also splits, so text from either platform works).
StringList SplitLines(std::string_view text);

// The largest position up to `at` (and the text's size) that does not fall
// inside a UTF-8 sequence: where the text may be cut.
std::size_t Utf8Boundary(std::string_view text, std::size_t at);

// The text itself when it has at most maxBytes bytes; otherwise its start,
// cut at a UTF-8 boundary, and "..." to show the cut, within maxBytes.
std::string Shorten(std::string_view text, std::size_t maxBytes);

// Formats a local time with the tokens yyyy, yy, mm, dd, hh, nn, ss, zzz;
// every other character is copied. "hh:nn:ss" gives 14:03:27.
std::string FormatDateTime(std::string_view pattern,
                           std::chrono::system_clock::time_point when);
std::string FormatNow(std::string_view pattern);

}  // namespace tk
