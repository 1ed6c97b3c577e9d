#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "Text.h"

TEST(Text, TrimControlRemovesCodesUpTo32AtBothEnds) {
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
  EXPECT_EQ(tk::SplitLines("x\r\ny\nz"), (tk::StringList{"x", "y", "z"}));
}

TEST(Text, FormatDateTimeTokens) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 4;  // May
  tm.tm_mday = 7;
  tm.tm_hour = 14;
  tm.tm_min = 3;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm)) +
              std::chrono::milliseconds(45);
  EXPECT_EQ(tk::FormatDateTime("hh:nn:ss", when), "14:03:09");
  EXPECT_EQ(tk::FormatDateTime("yyyy-mm-dd hh:nn:ss", when), "2026-05-07 14:03:09");
  EXPECT_EQ(tk::FormatDateTime("yyyy-mm-dd_hhnn", when), "2026-05-07_1403");
  EXPECT_EQ(tk::FormatDateTime("mmddyyhhnnsszzz", when), "050726140309045");
}
