/*
 * Converts text between UTF-8 and UTF-16 through the Windows API and fetches the system's text for
 * an error code; it is compiled only on Windows.
 */
#ifdef _WIN32

#include "WideText.h"

#include <windows.h>

#include "Text.h"

namespace tk {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // The first call has no output buffer and only measures the UTF-16 length, so the second call
  // writes into a string of exactly that size.
  int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), count);
  return text;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  int count = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), count, nullptr, nullptr);
  return text;
}

std::string SystemErrorMessage(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer
  // through the address passed, hence the cast; a length of 0 selects the fallback text with the
  // code in decimal.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message = length ? TrimControl(Narrow({buffer, length}))
                               : "System error " + std::to_string(code);
  // The buffer was allocated by the system, so it is released with LocalFree, after Narrow has
  // copied the text.
  if (buffer) LocalFree(buffer);
  return message;
}

}  // namespace tk

#endif  // _WIN32
