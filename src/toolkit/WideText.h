// UTF-8 (the program's encoding) to and from UTF-16 (the Windows API's).
// Windows build only.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace tk {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The system's message text for a Windows error code, without the line
// break at its end.
std::string SystemErrorMessage(unsigned long code);

}  // namespace tk

#endif  // _WIN32
