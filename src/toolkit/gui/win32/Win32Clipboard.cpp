// The clipboard's Unicode text.
#include <cstring>

#include "WideText.h"
#include "win32/Win32Support.h"

namespace tk::backend {
namespace {

// Another program may hold the clipboard for a moment.
bool OpenTheClipboard() {
  // Moves text to and from the clipboard as UTF-16. Setting widens the text into movable global
  // memory and hands that memory to the clipboard; reading narrows what the clipboard holds. Both
  // open the clipboard through OpenTheClipboard, which tries 20 times 10 ms apart, about 200 ms in
  // all. On failure they give up quietly: nothing is set, or an empty string is read.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (OpenClipboard(win32::MessageWindow())) return true;
    Sleep(10);
  }
  return false;
}

}  // namespace

void SetClipboardText(const std::string& text) {
  std::wstring wide = Widen(text);
  // The terminating null is copied too, so "ab" takes 3 wide characters, or 6 bytes.
  std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return;
  if (void* target = GlobalLock(memory)) {
    std::memcpy(target, wide.c_str(), bytes);
    GlobalUnlock(memory);
  }
  if (!OpenTheClipboard()) {
    GlobalFree(memory);
    return;
  }
  EmptyClipboard();
  // On success the memory is the clipboard's and must not be freed here.
  if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);  // the system owns it otherwise
  CloseClipboard();
}

std::string ClipboardText() {
  if (!OpenTheClipboard()) return {};
  std::string text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = Narrow(wide);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

}  // namespace tk::backend
