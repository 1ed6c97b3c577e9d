// The Windows program's own resources, read from its file as Windows reads
// them: the firmware images by name, the icon group, the version block and
// the manifest. Usage: program_resources_test PATH_OF_THE_PROGRAM
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "WideText.h"

namespace {

// Loads the program named on the command line as a resource-only module and reads its resources
// the way Windows does. The firmware images are compared byte for byte with the files the build
// names, the icon group's directory is parsed for image sizes and bit depth, and the manifest is
// searched for required fragments. The version block is read through the version API from the file
// itself. main must set gProgram before RUN_ALL_TESTS, because every test's SetUp opens it.
std::wstring gProgram;

class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // These flags map the file for resource lookup only: none of its code runs and its imports are
    // not resolved.
    module_ = LoadLibraryExW(gProgram.c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot open the program: " << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  // Returns an empty string when the resource is absent or cannot be locked, so an expected
  // comparison fails rather than crashing. SizeofResource gives the length, because resource data
  // need not end in a null.
  std::string Resource(const wchar_t* type, const wchar_t* name) const {
    HRSRC info = FindResourceW(module_, name, type);
    if (!info) return {};
    HGLOBAL data = LoadResource(module_, info);
    const auto* bytes = static_cast<const char*>(LockResource(data));
    return bytes ? std::string(bytes, SizeofResource(module_, info)) : std::string();
  }

  HMODULE module_ = nullptr;
};

// Gives an empty string when the path cannot be read; the callers assert non-empty so that a
// missing file never matches a missing resource.
std::string FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ProgramResources, FirmwareImagesAreFoundByTheirVersionNames) {
  const std::string migration = FileBytes(TFM_FW_MIGRATION_FILE);
  const std::string final = FileBytes(TFM_FW_FINAL_FILE);
  ASSERT_FALSE(migration.empty());
  ASSERT_FALSE(final.empty());
  EXPECT_TRUE(Resource(RT_RCDATA, L"7.16.1.16") == migration);
  EXPECT_TRUE(Resource(RT_RCDATA, L"7.16.8.40") == final);
}

TEST_F(ProgramResources, IconGroupHoldsSmallAndLargeImages) {
  const std::string group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
  ASSERT_GE(group.size(), 6u);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(group.data());
  // An icon group is a 6-byte header with a little-endian count at bytes 4 and 5, then one 14-byte
  // entry per image: 5 images make 6 + 70 = 76 bytes. Entry byte 0 is the width (0 means 256) and
  // byte 6 the bits per pixel.
  const int count = bytes[4] | bytes[5] << 8;
  ASSERT_EQ(group.size(), 6u + 14u * count);
  std::vector<int> sides;
  for (int i = 0; i < count; ++i) {
    const int side = bytes[6 + 14 * i];
    sides.push_back(side == 0 ? 256 : side);
    EXPECT_EQ(bytes[6 + 14 * i + 6], 32) << "bits per pixel of image " << i;
  }
  for (int wanted : {16, 24, 32, 48, 256})
    EXPECT_NE(std::find(sides.begin(), sides.end(), wanted), sides.end()) << wanted;
}

TEST_F(ProgramResources, ManifestAsksForCommonControls6PerMonitorDpiAndWindows10) {
  const std::string manifest = Resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  for (const char* part : {
           "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
           "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
           "PerMonitorV2, PerMonitor</dpiAwareness>",
           ">true/pm</dpiAware>",
           "level=\"asInvoker\"",
           "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
       })
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

TEST_F(ProgramResources, VersionBlockNamesTheProductAndCompany) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(gProgram.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(gProgram.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The high word is the major and the low word the minor number, so 0x00010000 reads as 1.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);  // 1.0
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);           // .0.0

  const auto text = [&](const wchar_t* key) {
    wchar_t* value = nullptr;
    UINT count = 0;
    // 040904B0 is US English (0409) with code page 1200 (04B0); strings stored under another
    // language are not found here.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &count) ||
        !value)
      return std::string();
    return tk::Narrow(std::wstring(value));
  };
  EXPECT_EQ(text(L"ProductName"), "Tessarion Firmware Migrator");
  EXPECT_EQ(text(L"CompanyName"), "Tessarion");
  EXPECT_EQ(text(L"FileVersion"), "1.0.0.0");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed its own flags, so only the program path may remain. Exit
  // code 2 marks a usage error, apart from a test failure's 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: program_resources_test PATH_OF_THE_PROGRAM\n");
    return 2;
  }
  gProgram = tk::Widen(argv[1]);
  return RUN_ALL_TESTS();
}
