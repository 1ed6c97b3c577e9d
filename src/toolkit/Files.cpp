/*
 * Strips file names and writes whole files. Paths are built through std::u8string so the name's
 * bytes are taken as UTF-8. Failures are reported with the text for errno, or "unknown error" when
 * errno was left at zero.
 */
#include "Files.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace tk {
namespace {

std::filesystem::path PathFromUtf8(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string Reason(int error) {
  // A zero errno gives "unknown error", because streams need not set errno on failure.
  return error ? std::generic_category().message(error) : std::string("unknown error");
}

}  // namespace

std::string FileNameWithoutDirAndExt(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  // The dot > 0 test keeps ".profile" whole; "a.tar.gz" becomes "a.tar".
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

void WriteFileBytes(const std::string& fileName, std::string_view bytes) {
  // errno is cleared first so that a value left from earlier calls is not reported.
  errno = 0;
  std::ofstream out(PathFromUtf8(fileName), std::ios::binary | std::ios::trunc);
  if (!out.is_open())
    throw std::runtime_error("Unable to create file \"" + fileName + "\": " + Reason(errno));
  errno = 0;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();  // flushes: a full disk shows here
  // The check comes after close, so failures of the write and of the final flush both land here.
  if (out.fail())
    throw std::runtime_error("Unable to write file \"" + fileName + "\": " + Reason(errno));
}

}  // namespace tk
