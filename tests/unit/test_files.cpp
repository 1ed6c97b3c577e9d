/*
 * Checks two helpers from Files.h: cutting a path down to a bare program name, and writing a byte
 * string to a file. Each write test gets a fresh directory under the system temp directory. Files
 * are read back in binary mode so that no byte is translated. Failures are expected as
 * std::runtime_error whose message starts with a fixed prefix quoting the path.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "Files.h"

namespace fs = std::filesystem;

// Either slash kind separates, only the text after the last dot is dropped, and a name made only
// of a leading dot and text keeps it whole.
TEST(Files, FileNameWithoutDirAndExt) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/usr/bin/tessarion-migrator", "tessarion-migrator"},
      {"C:\\Programs\\tessarion-migrator.exe", "tessarion-migrator"},
      {"tessarion-migrator", "tessarion-migrator"},
      {"/opt/tool.v2.bin", "tool.v2"},
      {"/home/u/.hidden", ".hidden"},
      {"dir.d/plain", "plain"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tk::FileNameWithoutDirAndExt(c.path), c.name) << c.path;
}

class FilesWrite : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() /
                 ("tfm-files-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(FilesWrite, WritesTheBytesAndReplacesAnOlderFile) {
  fs::path file = dir / "log \xC3\xA4.txt";
  // The length argument keeps the embedded NUL that a C string would cut off, and the CR LF must
  // come back unchanged.
  tk::WriteFileBytes(file.string(), std::string("a\r\nb\0c", 6));
  EXPECT_EQ(Read(file), std::string("a\r\nb\0c", 6));
  // An empty write over an older file must leave an existing, empty file.
  tk::WriteFileBytes(file.string(), "");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(Read(file), "");
}

TEST_F(FilesWrite, AFileThatCannotBeCreatedThrowsWithItsName) {
  const std::string file = (dir / "missing" / "log.txt").string();
  try {
    tk::WriteFileBytes(file, "x");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unable to create file \"" + file + "\": ", 0), 0u)
        << e.what();
  }
}

#ifndef _WIN32
TEST_F(FilesWrite, AFullDiskThrowsInsteadOfReportingSuccess) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  try {
    tk::WriteFileBytes("/dev/full", std::string(100000, 'x'));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unable to write file \"/dev/full\": ", 0), 0u)
        << e.what();
  }
}
#endif
