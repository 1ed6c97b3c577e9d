// File names and whole-file writes.
#pragma once

#include <string>
#include <string_view>

namespace tk {

// The file's name without its directory ("/" or "\") and without its last
// extension; a name whose only dot is its first character keeps it.
std::string FileNameWithoutDirAndExt(std::string_view path);

// Creates the file (or empties an existing one), writes the bytes and closes
// it. Throws std::runtime_error naming the file and the system's reason when
// the file cannot be created, written or closed, so that a partly written
// file is never taken for a saved one. The name is UTF-8.
void WriteFileBytes(const std::string& fileName, std::string_view bytes);

}  // namespace tk
