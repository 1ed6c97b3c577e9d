/*
 * Checks the firmware classifiers: each version string is a migration source, a final source or
 * neither, and supported means one of the first two. The cases require a leading blank or letter
 * to reject a version, and "7.14.0." to count where "7.14.0" does not.
 */
#include <gtest/gtest.h>

#include "uFirmwareVersion.h"

TEST(FirmwareVersion, SortsVersionsIntoMigrationFinalAndUnsupported) {
  struct Case {
    const char* version;
    bool migration, final;
  } cases[] = {
      {"", false, false},
      {"7.14.0.3 (2023-01-10)", true, false},
      {"7.16.0.5 (2023-06-01)", true, false},
      {"7.14.0.", true, false},
      {"7.14.0", false, false},
      {"7.16.1.16 (2024-01-10)", false, true},
      {"7.16.5.1 (2025-02-01)", false, true},
      {"7.16.8.40 (2026-05-12)", false, false},
      {"7.16.6.1", false, false},
      {"7.15.0.1", false, false},
      {"7.16.10.2", false, false},
      {"7.16.50.1", false, false},
      {" 7.16.1.16", false, false},
      {"V7.16.1.16", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(IsMigrationSource(c.version), c.migration);
    EXPECT_EQ(IsFinalSource(c.version), c.final);
    EXPECT_EQ(IsSupportedFirmware(c.version), c.migration || c.final);
  }
  EXPECT_EQ(std::string(FinalFirmwareVersion), "7.16.8.40 (2026-05-12)");
}

TEST(FirmwareVersion, StartsWithAnyEdgeCases) {
  // An empty prefix never matches, not even an empty text.
  EXPECT_FALSE(StartsWithAny({"a", ""}, ""));
  EXPECT_FALSE(StartsWithAny({""}, "abc"));
  EXPECT_TRUE(StartsWithAny({"x", "ab"}, "abc"));
}

TEST(FirmwareVersion, ModelPrefixesKeepTheirBlanks) {
  ASSERT_EQ(SupportedModelPrefixes.size(), 5u);
  // Exact lengths pin each prefix, inner blanks included, so a trimmed prefix fails here.
  size_t lengths[] = {24, 13, 18, 19, 18};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(SupportedModelPrefixes[i].size(), lengths[i]);
  // One blank fewer in the model name must not match.
  EXPECT_TRUE(StartsWithAny(SupportedModelPrefixes, "Zarn  LAN DINrail 4TE"));
  EXPECT_FALSE(StartsWithAny(SupportedModelPrefixes, "Zarn LAN DINrail 4TE"));
}
