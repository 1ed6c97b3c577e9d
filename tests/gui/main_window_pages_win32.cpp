// The page tour (page_tour.h) on the Win32 backend, run under Wine. The
// screenshots are taken in the process from the screen's device context and
// written as BMP files beside the PNG names the tour asks for (the Windows
// stage converts them). On the way, with real input (SendInput): a click on a
// row of the device list selects it, and Enter in the save dialog saves the
// log with the proposed name. The add-device dialog must carry the
// application icon.
//
// Usage: main_window_pages DIRECTORY
// Writes DIRECTORY/main-window-page-N.bmp (N = page index),
// DIRECTORY/main-window-smallest-page-N.bmp (at the window's smallest size),
// DIRECTORY/device-list-row-clicked.bmp, DIRECTORY/save-dialog.bmp and
// DIRECTORY/add-device-dialog.bmp. Exit code 0 when every check passed.
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Gui.h"
#include "MainLoop.h"
#include "WideText.h"
#include "page_tour.h"
#include "uMain.h"
#include "win32/Win32Support.h"

namespace {

using page_tour::Check;
using Clock = std::chrono::steady_clock;

HWND Handle(const tk::Control* control) { return tk::win32::WidgetPeer::Of(control)->Handle(); }

std::string BmpName(const std::string& png) {
  std::string name = png;
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name + ".bmp";
}

// Writes the whole screen as a 24-bit BMP file; returns how many colours a
// sample of its pixels holds (0 when it could not be written).
int WriteScreen(const std::string& file) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  const int stride = (width * 3 + 3) & ~3;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as BMP files keep rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(stride * height);

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool copied = false;
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    copied = BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY | CAPTUREBLT) != FALSE;
    GdiFlush();
    SelectObject(memory, old);
  }
  int colours = 0;
  if (copied) {
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;  // "BM"
    header.bfOffBits = sizeof header + sizeof info.bmiHeader;
    header.bfSize = header.bfOffBits + info.bmiHeader.biSizeImage;
    HANDLE out = CreateFileW(tk::Widen(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0, total = 0;
    if (out != INVALID_HANDLE_VALUE) {
      WriteFile(out, &header, sizeof header, &written, nullptr);
      total += written;
      WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr);
      total += written;
      WriteFile(out, bits, info.bmiHeader.biSizeImage, &written, nullptr);
      total += written;
      CloseHandle(out);
    }
    if (total == header.bfSize) {
      std::set<std::uint32_t> seen;
      const auto* p = static_cast<const unsigned char*>(bits);
      for (int y = 0; y < height; y += 7)
        for (int x = 0; x < width; x += 7) {
          const unsigned char* px = p + y * stride + x * 3;
          seen.insert(px[0] | px[1] << 8 | static_cast<std::uint32_t>(px[2]) << 16);
        }
      colours = static_cast<int>(seen.size());
    }
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return colours;
}

// Presses and releases a key, or clicks the left button at a screen point,
// as the user's input.
void PressKey(WORD key) {
  INPUT input[2]{};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = key;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
}

void ClickAt(POINT at) {
  INPUT input[3]{};
  for (INPUT& i : input) i.type = INPUT_MOUSE;
  input[0].mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input[0].mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(3, input, sizeof(INPUT));
}

// A thread other than the main one waits for the condition, looking again
// every few milliseconds; false when it did not hold in time.
bool AwaitOnHelper(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const auto end = Clock::now() + bound;
  while (!condition()) {
    if (Clock::now() > end) return false;
    Sleep(20);
  }
  return true;
}

// The main thread serves its windows until the condition holds; false when
// it did not in time.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const auto end = Clock::now() + bound;
  while (!condition()) {
    if (Clock::now() > end) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, 100, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    tk::App().ProcessMessages();
  }
  return true;
}

std::string WindowText(HWND window) {
  std::wstring text(1024, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), 1024)));
  return tk::Narrow(text);
}

class Win32Shell : public page_tour::Shell {
 public:
  // Runs what is queued, paints what is invalid, then lets the loop find the
  // queue empty: Wine hands the windows' pictures to the X server then.
  void Settle() override {
    tk::App().ProcessMessages();
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM) -> BOOL {
          if (IsWindowVisible(window))
            RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
          return TRUE;
        },
        0);
    tk::App().ProcessMessages();
    GdiFlush();
  }

  void Screenshot(const std::string& file) override {
    Settle();
    int colours = WriteScreen(BmpName(file));
    Check(colours >= 16, file + " (" + std::to_string(colours) + " colours)");
  }

  // A click on a row selects it (a locked device: the list keeps only rows
  // that can be acted on selected).
  void CheckDeviceList(const std::string& dir, std::function<void()> done) override {
    tk::ListView& list = *frmMain->ListView1;
    const int row = 2;
    RECT cell{};
    cell.top = 2;  // the subitem (column 2)
    cell.left = LVIR_BOUNDS;
    SendMessageW(Handle(&list), LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell));
    POINT at{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
    ClientToScreen(Handle(&list), &at);
    ClickAt(at);
    bool selected = PumpUntil([&] { return list.Item(row).Selected() && list.SelectedCount() == 1; },
                              std::chrono::seconds(10));
    Check(selected, "a click selects the row under the pointer");
    Screenshot(dir + "/device-list-row-clicked.png");
    tk::PostToMainThread(std::move(done));
  }

  void AnswerSaveDialog(const std::string& screenshot) override {
    std::string file = BmpName(screenshot);
    helper_.Start([this, file] {
      HWND box = nullptr;
      bool shown = AwaitOnHelper(
          [&] {
            box = FindWindowW(L"#32770", L"Save log file as");
            return box && IsWindowVisible(box) && IsWindowEnabled(box);
          },
          std::chrono::seconds(30));
      if (!shown) return answered_ = false;
      int nameBox = GetDlgItem(box, cmb13) ? cmb13 : edt1;
      proposed_ = WindowText(GetDlgItem(box, nameBox));
      // Painted before the picture (a sent paint waits for the dialog's thread).
      RedrawWindow(box, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
      SetForegroundWindow(box);
      AwaitOnHelper([&] { return GetForegroundWindow() == box; }, std::chrono::seconds(10));
      shotColours_ = WriteScreen(file);
      PressKey(VK_RETURN);
      answered_ = AwaitOnHelper([&] { return !IsWindow(box) || !IsWindowVisible(box); },
                                std::chrono::seconds(10));
      return answered_;
    });
    shotName_ = screenshot;
  }

  void SaveDialogAnswered() override {
    helper_.Join();
    Check(answered_, "the save dialog shows and takes Enter");
    Check(shotColours_ >= 16, shotName_ + " (" + std::to_string(shotColours_) + " colours)");
    Check(proposed_.rfind("main_window_pages_", 0) == 0 && proposed_.size() > 4 &&
              proposed_.substr(proposed_.size() - 4) == ".txt",
          "the save dialog proposes the program's name, the time and .txt (" + proposed_ + ")");
  }

  std::string SavedLineEnd() const override { return "\r\n"; }

  void Shrink(tk::Form& form) override {
    SetWindowPos(Handle(&form), nullptr, 0, 0, 1, 1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Settle();
  }

  void CheckAddDeviceDialog(tk::Form& dialog) override {
    HWND window = Handle(&dialog);
    HICON own = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    auto big = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0));
    if (!big) big = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON));
    Check(own && big == own, "the add-device dialog carries the application icon");
  }

 private:
  page_tour::Helper helper_;
  std::string proposed_;
  std::string shotName_;
  int shotColours_ = 0;
  bool answered_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Win32Shell shell;
  return page_tour::Run(argc, argv, shell, 120000);
}
