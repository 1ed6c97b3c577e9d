// Reads a running program's window from outside, as the Windows test
// scenarios need it where no accessibility interface is offered (Wine): finds
// the visible top-level window with the given title and prints, as one JSON
// object, its child windows in tree order with class, visibility, enabled
// state and text; for a report list view its column captions and widths and
// every row's cells, picture index, selection, focus and screen box; for a
// list box its lines;
// for a progress bar its position and maximum. With --dialog, the dialog or
// message box with that title instead (they may carry the main window's).
// With --wait, it prints {"waiting": true} once it looks for the window (so
// that a caller can start the program after it), waits until one of the
// window's controls shows a text that begins with TEXT and prints
// {"seconds": S}, S counted from the moment the window was first found
// showing: it polls in this one process, so that a timing does not include a
// reader's start under Wine.
//
// Texts of other processes' windows come by WM_GETTEXT and LB_GETTEXT, which
// the system carries across processes. List view messages carry pointers, so
// their structures and buffers are placed in the target process.
//
// Usage: window_text.exe [--dialog] TITLE
//        window_text.exe --wait SECONDS TEXT TITLE
// Exit status 0 with the JSON on standard output, 1 when no such window is
// showing or it cannot be read (or, waiting, the window or the text did not
// show within SECONDS, counted from the start), 2 on a usage error.
#include <windows.h>
#include <commctrl.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "JsonQuote.h"
#include "WideText.h"

namespace {

constexpr UINT ReplyTimeoutMs = 5000;  // a hung program must not hang the reader
constexpr int TextChars = 1024;

std::string Json(const std::wstring& text) { return tfmtest::JsonQuote(tk::Narrow(text)); }

bool Send(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, msg, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK, ReplyTimeoutMs, &answer))
    return false;
  result = static_cast<LRESULT>(answer);
  return true;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

std::wstring TextOf(HWND window) {
  std::vector<wchar_t> text(TextChars, L'\0');
  LRESULT length = 0;
  if (!Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), length)) return {};
  return std::wstring(text.data(), static_cast<std::size_t>(length));
}

// Memory inside the target process, for messages that carry pointers.
class RemoteBuffer {
 public:
  RemoteBuffer(HANDLE process, std::size_t size)
      : process_(process), size_(size),
        address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
  ~RemoteBuffer() {
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
  }
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;

  bool Valid() const { return address_ != nullptr; }
  char* At(std::size_t offset) const { return static_cast<char*>(address_) + offset; }
  bool Write(std::size_t offset, const void* data, std::size_t size) const {
    return offset + size <= size_ && WriteProcessMemory(process_, At(offset), data, size, nullptr);
  }
  bool Read(std::size_t offset, void* data, std::size_t size) const {
    return offset + size <= size_ && ReadProcessMemory(process_, At(offset), data, size, nullptr);
  }
  // Places data at the start and sends msg with its address there.
  template <typename T>
  bool SendWith(HWND window, UINT msg, WPARAM wParam, const T& data, LRESULT& result) const {
    return Write(0, &data, sizeof data) && Send(window, msg, wParam, reinterpret_cast<LPARAM>(At(0)), result);
  }

 private:
  HANDLE process_;
  std::size_t size_;
  void* address_;
};

// The remote layout: the structure first, its text buffer after it.
constexpr std::size_t TextOffset = 256;
constexpr std::size_t RemoteSize = TextOffset + TextChars * sizeof(wchar_t);

std::wstring RemoteText(const RemoteBuffer& remote) {
  std::vector<wchar_t> text(TextChars, L'\0');
  if (!remote.Read(TextOffset, text.data(), text.size() * sizeof(wchar_t))) return {};
  text.back() = L'\0';
  return text.data();
}

std::string ListViewJson(HWND list, HANDLE process) {
  RemoteBuffer remote(process, RemoteSize);
  if (!remote.Valid()) return ", \"error\": \"no memory in the target process\"";
  auto* text = reinterpret_cast<LPWSTR>(remote.At(TextOffset));

  std::string out = ", \"columns\": [";
  LRESULT header = 0, columns = 0;
  if (Send(list, LVM_GETHEADER, 0, 0, header) && header)
    Send(reinterpret_cast<HWND>(header), HDM_GETITEMCOUNT, 0, 0, columns);
  for (int c = 0; c < columns; ++c) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = TextChars;
    LRESULT ok = 0;
    std::wstring caption;
    if (remote.SendWith(list, LVM_GETCOLUMNW, static_cast<WPARAM>(c), column, ok) && ok)
      caption = RemoteText(remote);
    out += (c ? ", " : "") + Json(caption);
  }
  out += "], \"widths\": [";
  for (int c = 0; c < columns; ++c) {
    LRESULT width = 0;
    Send(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0, width);
    out += (c ? ", " : "") + std::to_string(width);
  }
  out += "], \"rows\": [";

  LRESULT rows = 0;
  Send(list, LVM_GETITEMCOUNT, 0, 0, rows);
  for (int r = 0; r < rows; ++r) {
    out += r ? ", {\"cells\": [" : "{\"cells\": [";
    for (int c = 0; c < std::max<LRESULT>(columns, 1); ++c) {
      LVITEMW cell{};
      cell.iSubItem = c;
      cell.pszText = text;
      cell.cchTextMax = TextChars;
      LRESULT length = 0;
      std::wstring value;
      if (remote.SendWith(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(r), cell, length))
        value = RemoteText(remote);
      out += (c ? ", " : "") + Json(value);
    }
    LVITEMW item{};
    item.mask = LVIF_IMAGE | LVIF_STATE;
    item.iItem = r;
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    LRESULT ok = 0;
    int image = -1;
    bool selected = false, focused = false;
    if (remote.SendWith(list, LVM_GETITEMW, 0, item, ok) && ok &&
        remote.Read(0, &item, sizeof item)) {
      image = item.iImage;
      selected = (item.state & LVIS_SELECTED) != 0;
      focused = (item.state & LVIS_FOCUSED) != 0;
    }
    RECT box{};
    box.left = LVIR_BOUNDS;
    POINT corner{};
    if (remote.SendWith(list, LVM_GETITEMRECT, static_cast<WPARAM>(r), box, ok) && ok &&
        remote.Read(0, &box, sizeof box)) {
      corner = POINT{box.left, box.top};
      ClientToScreen(list, &corner);
    }
    out += "], \"image\": " + std::to_string(image) + ", \"selected\": " + (selected ? "true" : "false") +
           ", \"focused\": " + (focused ? "true" : "false") +
           ", \"box\": [" + std::to_string(corner.x) + ", " + std::to_string(corner.y) + ", " +
           std::to_string(box.right - box.left) + ", " + std::to_string(box.bottom - box.top) + "]}";
  }
  return out + "]";
}

std::string ListBoxJson(HWND box) {
  std::string out = ", \"lines\": [";
  LRESULT count = 0;
  Send(box, LB_GETCOUNT, 0, 0, count);
  for (int i = 0; i < count; ++i) {
    LRESULT length = 0;
    std::wstring line;
    if (Send(box, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0, length) && length >= 0) {
      std::vector<wchar_t> text(static_cast<std::size_t>(length) + 1, L'\0');
      if (Send(box, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()), length) &&
          length >= 0)
        line.assign(text.data(), static_cast<std::size_t>(length));
    }
    out += (i ? ", " : "") + Json(line);
  }
  return out + "]";
}

std::string ProgressJson(HWND bar) {
  LRESULT position = 0, maximum = 0;
  Send(bar, PBM_GETPOS, 0, 0, position);
  Send(bar, PBM_GETRANGE, FALSE, 0, maximum);
  return ", \"position\": " + std::to_string(position) + ", \"maximum\": " + std::to_string(maximum);
}

struct Search {
  std::wstring title;
  bool dialog = false;
  HWND found = nullptr;
};

BOOL CALLBACK FindTopLevel(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  // Dialogs and message boxes have a class of their own.
  if (IsWindowVisible(window) && (ClassOf(window) == L"#32770") == search->dialog &&
      TextOf(window) == search->title) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

struct Walk {
  HWND top;
  HANDLE process;
  std::string json;
  int count = 0;
};

int Depth(HWND window, HWND top) {
  int depth = 0;
  for (HWND w = GetParent(window); w && w != top; w = GetParent(w)) ++depth;
  return depth;
}

BOOL CALLBACK DescribeChild(HWND window, LPARAM context) {
  auto* walk = reinterpret_cast<Walk*>(context);
  std::wstring kind = ClassOf(window);
  RECT r{};
  GetWindowRect(window, &r);
  std::string entry = std::string(walk->count++ ? ",\n  " : "\n  ") + "{\"handle\": " +
                      std::to_string(reinterpret_cast<std::uintptr_t>(window)) +
                      ", \"parent\": " + std::to_string(reinterpret_cast<std::uintptr_t>(GetParent(window))) +
                      ", \"depth\": " + std::to_string(Depth(window, walk->top)) + ", \"class\": " + Json(kind) +
                      ", \"visible\": " + (IsWindowVisible(window) ? "true" : "false") +
                      ", \"enabled\": " + (IsWindowEnabled(window) ? "true" : "false") +
                      ", \"text\": " + Json(TextOf(window)) + ", \"rect\": [" + std::to_string(r.left) + ", " +
                      std::to_string(r.top) + ", " + std::to_string(r.right - r.left) + ", " +
                      std::to_string(r.bottom - r.top) + "]";
  if (_wcsicmp(kind.c_str(), WC_LISTVIEWW) == 0) entry += ListViewJson(window, walk->process);
  if (_wcsicmp(kind.c_str(), L"ListBox") == 0) entry += ListBoxJson(window);
  if (_wcsicmp(kind.c_str(), PROGRESS_CLASSW) == 0) entry += ProgressJson(window);
  walk->json += entry + "}";
  return TRUE;
}

struct TextSearch {
  std::wstring prefix;
  bool found = false;
};

BOOL CALLBACK FindText(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<TextSearch*>(context);
  search->found = TextOf(window).starts_with(search->prefix);
  return search->found ? FALSE : TRUE;
}

int Wait(const std::wstring& title, const std::wstring& text, double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::puts("{\"waiting\": true}");
  std::fflush(stdout);
  Search window{title, false};
  while (EnumWindows(&FindTopLevel, reinterpret_cast<LPARAM>(&window)), !window.found) {
    if (Clock::now() >= end) {
      std::fprintf(stderr, "window_text: no visible window titled \"%s\"\n", tk::Narrow(title).c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto shown = Clock::now();
  TextSearch search{text};
  while (EnumChildWindows(window.found, &FindText, reinterpret_cast<LPARAM>(&search)), !search.found) {
    if (!IsWindow(window.found) || Clock::now() >= end) {
      std::fprintf(stderr, "window_text: no text beginning with \"%s\" within %g s%s\n", tk::Narrow(text).c_str(),
                   seconds, IsWindow(window.found) ? "" : " (the window went)");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double took = std::chrono::duration<double>(Clock::now() - shown).count();
  std::printf("{\"seconds\": %.3f}\n", took);
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  bool dialog = argc == 3 && std::wcscmp(argv[1], L"--dialog") == 0;
  bool wait = argc == 5 && std::wcscmp(argv[1], L"--wait") == 0;
  if (!argv || (argc != 2 + (dialog ? 1 : 0) && !wait)) {
    std::fputs("usage: window_text.exe [--dialog] TITLE\n       window_text.exe --wait SECONDS TEXT TITLE\n", stderr);
    return 2;
  }
  _setmode(_fileno(stdout), _O_BINARY);  // JSON lines end in LF only
  if (wait) {
    const double seconds = std::wcstod(argv[2], nullptr);
    if (seconds <= 0) {
      std::fputs("window_text: SECONDS must be a positive number\n", stderr);
      return 2;
    }
    return Wait(argv[4], argv[3], seconds);
  }

  Search search{argv[argc - 1], dialog};
  EnumWindows(&FindTopLevel, reinterpret_cast<LPARAM>(&search));
  if (!search.found) {
    std::fprintf(stderr, "window_text: no visible window titled \"%s\"\n", tk::Narrow(search.title).c_str());
    return 1;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(search.found, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) {
    std::fprintf(stderr, "window_text: cannot open process %lu (error %lu)\n", pid, GetLastError());
    return 1;
  }
  Walk walk{search.found, process, {}};
  RECT r{};
  GetWindowRect(search.found, &r);
  std::string out = "{\"title\": " + Json(search.title) + ", \"class\": " + Json(ClassOf(search.found)) +
                    ", \"pid\": " + std::to_string(pid) + ", \"rect\": [" + std::to_string(r.left) + ", " +
                    std::to_string(r.top) + ", " + std::to_string(r.right - r.left) + ", " +
                    std::to_string(r.bottom - r.top) + "], \"children\": [";
  EnumChildWindows(search.found, &DescribeChild, reinterpret_cast<LPARAM>(&walk));
  out += walk.json + "\n]}\n";
  CloseHandle(process);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
