#include <gtest/gtest.h>

#include <cstdint>

#include "Resources.h"

TEST(Resources, AnUnregisteredNameIsUnknownUntilRegisteredAgain) {
  static const std::uint8_t bytes[] = {1, 2, 3};
  tk::RegisterRawResource("test.resource", bytes);
  ASSERT_TRUE(tk::FindRawResource("test.resource"));
  tk::UnregisterRawResource("test.resource");
  EXPECT_FALSE(tk::FindRawResource("test.resource"));
  tk::RegisterRawResource("test.resource", bytes);
  auto found = tk::FindRawResource("test.resource");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->data(), bytes);
  EXPECT_EQ(found->size(), 3u);
}
