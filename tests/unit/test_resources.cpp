/*
 * Checks the raw-resource registry: a name registered with a byte array can be found,
 * unregistering hides it, and registering it again brings it back. A parameterized suite checks
 * that each firmware image the build embeds is found under its version name and matches its file
 * on disk byte for byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "Resources.h"

TEST(Resources, AnUnregisteredNameIsUnknownUntilRegisteredAgain) {
  // Static, because the registry hands back a view of these very bytes, so they must outlive the
  // registration.
  static const std::uint8_t bytes[] = {1, 2, 3};
  tk::RegisterRawResource("test.resource", bytes);
  ASSERT_TRUE(tk::FindRawResource("test.resource"));
  tk::UnregisterRawResource("test.resource");
  EXPECT_FALSE(tk::FindRawResource("test.resource"));
  tk::RegisterRawResource("test.resource", bytes);
  auto found = tk::FindRawResource("test.resource");
  ASSERT_TRUE(found);
  // This compares pointers, not contents: the found view must point at the registered array
  // itself.
  EXPECT_EQ(found->data(), bytes);
  EXPECT_EQ(found->size(), 3u);
}

// Each firmware image is found under its version name and holds, byte for
// byte, the file the build embedded under that name.
class EmbeddedFirmware
    : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(EmbeddedFirmware, IsFoundByNameWithTheBytesOfItsFile) {
  const auto [name, file] = GetParam();
  // The paths come from the build's TFM_FW_* macros; if the open fails, the path is printed.
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in.is_open()) << file;
  const std::string expected{std::istreambuf_iterator<char>(in),
                             std::istreambuf_iterator<char>()};
  // An empty file would make the size check and the byte comparison pass on nothing.
  ASSERT_FALSE(expected.empty());

  auto found = tk::FindRawResource(name);
  ASSERT_TRUE(found) << name;
  ASSERT_EQ(found->size(), expected.size()) << name;
  // The sizes are already known to be equal, so std::equal over the found range cannot read past
  // the end of expected.
  EXPECT_TRUE(std::equal(found->begin(), found->end(),
                         reinterpret_cast<const std::uint8_t*>(expected.data())))
      << name;
}

INSTANTIATE_TEST_SUITE_P(
    Images, EmbeddedFirmware,
    testing::Values(std::pair{"7.16.1.16", TFM_FW_MIGRATION_FILE},
                    std::pair{"7.16.8.40", TFM_FW_FINAL_FILE}),
    [](const auto& info) {
      std::string name = info.param.first;
      std::replace(name.begin(), name.end(), '.', '_');
      return "Version_" + name;
    });
