/*
 * Checks a string list that keeps entries in the order they were added, duplicates included, and
 * finds whole strings with only ASCII letter case ignored, plus SameTextIgnoringCase, which also
 * folds only ASCII letters.
 */
#include <gtest/gtest.h>

#include "CaselessStringList.h"

TEST(CaselessStringList, LooksUpIgnoringLetterCaseAndKeepsTheOrderOfAdding) {
  tk::CaselessStringList list;
  EXPECT_EQ(list.IndexOf("x"), -1);
  list.Add("fe80::1A");
  list.Add("192.0.2.1");
  // A case variant is still added as a third entry, yet IndexOf returns the first match.
  list.Add("FE80::1a");
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(), (tk::StringList{"fe80::1A", "192.0.2.1", "FE80::1a"}));
  EXPECT_EQ(list.IndexOf("FE80::1A"), 0);
  EXPECT_EQ(list.IndexOf("192.0.2.1"), 1);
  EXPECT_TRUE(list.Contains("fe80::1a"));
  EXPECT_FALSE(list.Contains("192.0.2.10"));
  EXPECT_FALSE(list.Contains("192.0.2."));
  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_FALSE(list.Contains("192.0.2.1"));
}

TEST(CaselessStringList, OnlyAsciiLettersFoldTheirCase) {
  EXPECT_TRUE(tk::SameTextIgnoringCase("AbC-1", "aBc-1"));
  EXPECT_FALSE(tk::SameTextIgnoringCase("\xC3\x84", "\xC3\xA4"));  // Ä and ä stay apart
  // Bracket and brace differ only in the ASCII case bit, yet they must not match.
  EXPECT_FALSE(tk::SameTextIgnoringCase("[", "{"));
  EXPECT_FALSE(tk::SameTextIgnoringCase("a", "ab"));
}
