/*
 * Checks the text helpers: trimming control codes, joining and splitting lines, shortening at a
 * UTF-8 boundary with a three-byte "..." mark, and date-time format tokens.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "Text.h"

TEST(Text, TrimControlRemovesCodesUpTo32AtBothEnds) {
  // The explicit length 9 keeps the trailing NUL, which the const char* constructor would drop;
  // NUL also counts as a code up to 32.
  EXPECT_EQ(tk::TrimControl(std::string("\x01 \tA B\r\n\0", 9)), "A B");
  EXPECT_EQ(tk::TrimControl(" \r\n"), "");
  EXPECT_EQ(tk::TrimControl("x"), "x");
}

TEST(Text, JoinAndSplitLinesRoundTrip) {
  tk::StringList lines{"a", "", "b c"};
  std::string joined = tk::JoinLines(lines);
  EXPECT_EQ(joined, std::string("a") + std::string(tk::LineBreak) +
                        std::string(tk::LineBreak) + "b c");
  EXPECT_EQ(tk::SplitLines(joined), lines);
  // SplitLines accepts both CRLF and a bare LF as a break.
  EXPECT_EQ(tk::SplitLines("x\r\ny\nz"), (tk::StringList{"x", "y", "z"}));
}

TEST(Text, ShortenCutsLongTextsAtAUtf8BoundaryAndMarksTheCut) {
  const std::string umlauts = "\xC3\xA4\xC3\xB6\xC3\xBC";  // three 2-byte letters
  struct Case {
    std::string text;
    std::size_t max;
    std::string shortened;
  } cases[] = {
      {"short", 5, "short"},
      {"longer", 5, "lo..."},
      {umlauts, 6, umlauts},
      {umlauts, 5, "\xC3\xA4..."},   // not inside the second letter
      {umlauts, 4, "..."},  // no whole letter before the mark
      {"abcdef", 2, "ab"},      // too short for the mark
      {umlauts, 2, "\xC3\xA4"},
  };
  // max counts bytes, and the mark takes 3 of them: with max 5, "longer" keeps 2 bytes ("lo...").
  // If max is below 3, the text is cut without the mark.
  for (const Case& c : cases)
    EXPECT_EQ(tk::Shorten(c.text, c.max), c.shortened) << c.text << " " << c.max;
  // Byte 3 is the second byte of the second letter, so the boundary backs off to 2; a position
  // past the end clamps to the size.
  EXPECT_EQ(tk::Utf8Boundary(umlauts, 3), 2u);
  EXPECT_EQ(tk::Utf8Boundary(umlauts, 100), umlauts.size());
}

TEST(Text, FormatDateTimeTokens) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 4;  // May
  tm.tm_mday = 7;
  tm.tm_hour = 14;
  tm.tm_min = 3;
  tm.tm_sec = 9;
  // With tm_isdst at -1, mktime decides daylight saving itself, so the local time read back is
  // 14:03:09.
  tm.tm_isdst = -1;
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm)) +
              std::chrono::milliseconds(45);
  EXPECT_EQ(tk::FormatDateTime("hh:nn:ss", when), "14:03:09");
  EXPECT_EQ(tk::FormatDateTime("yyyy-mm-dd hh:nn:ss", when), "2026-05-07 14:03:09");
  EXPECT_EQ(tk::FormatDateTime("yyyy-mm-dd_hhnn", when), "2026-05-07_1403");
  // hh, nn and ss are hour, minutes and seconds, yy is a two-digit year, and zzz is milliseconds
  // padded to three digits (45 gives "045").
  EXPECT_EQ(tk::FormatDateTime("mmddyyhhnnsszzz", when), "050726140309045");
}
