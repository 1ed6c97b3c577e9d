// UTF-8 (the widget API's encoding) to and from UTF-16 (the Windows API's).
#pragma once

#include <string>
#include <string_view>

namespace tk::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace tk::win32
