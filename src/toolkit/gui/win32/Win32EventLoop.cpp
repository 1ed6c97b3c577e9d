// The Win32 event loop and its link to the main-thread dispatcher: the wake-up
// hook posts one message to a hidden message-only window, whose handler runs
// the dispatcher's waiting work. Every loop of the thread (modal forms,
// message boxes, common dialogs, menus) dispatches that message, so nested
// loops serve the dispatcher too.
#include <atomic>
#include <chrono>
#include <cwctype>
#include <map>
#include <vector>

#include "Accelerator.h"
#include "Application.h"
#include "Backend.h"
#include "Button.h"
#include "Form.h"
#include "Label.h"
#include "MainLoop.h"
#include "win32/Win32Support.h"

namespace tk::win32 {
namespace {

constexpr wchar_t MessageWindowClass[] = L"TfmMessages";
constexpr UINT WakeMessage = WM_APP + 1;
constexpr UINT NudgeMessage = WM_APP + 2;
constexpr UINT_PTR DeferredWorkTimer = 1;
// Posted messages come before input, painting and timers, so a stream of
// dispatcher work would starve them: while drains follow one another, one of
// them every this many milliseconds waits for what else is pending.
constexpr DWORD YieldMilliseconds = 50;

HWND messageWindow = nullptr;
std::atomic<bool> wakePosted{false};
DWORD lastDrain = 0;
DWORD lastYield = 0;
UINT_PTR nextTimerId = 100;
std::map<UINT_PTR, std::function<void()>>& Timers() {
  static std::map<UINT_PTR, std::function<void()>> timers;
  return timers;
}

void DrainWork() {
  wakePosted.store(false);
  lastDrain = GetTickCount();
  AtEventBoundary([] { ProcessPending(); });
}

LRESULT CALLBACK MessageWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WakeMessage: {
      const DWORD now = GetTickCount();
      const bool busy = now - lastDrain < YieldMilliseconds;
      if (busy && now - lastYield >= YieldMilliseconds &&
          HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT | QS_TIMER)) != 0) {
        lastYield = now;
        SetTimer(window, DeferredWorkTimer, USER_TIMER_MINIMUM, nullptr);
        return 0;
      }
      DrainWork();
      return 0;
    }
    case NudgeMessage:
      return 0;
    case WM_TIMER: {
      if (wParam == DeferredWorkTimer) {
        KillTimer(window, DeferredWorkTimer);
        DrainWork();
        return 0;
      }
      auto it = Timers().find(wParam);
      if (it == Timers().end()) return 0;
      std::function<void()> tick = it->second;  // the tick may stop its own timer
      tick();
      return 0;
    }
    default:
      return DefWindowProcW(window, msg, wParam, lParam);
  }
}

bool IsForm(HWND window) {
  wchar_t name[32] = {};
  GetClassNameW(window, name, 32);
  return std::wcscmp(name, FormClass) == 0;
}

// Alt + a letter: the labels' accelerators move the focus to their focus
// control, the buttons' accelerators click them.
bool RunAccelerator(Control& control, wchar_t typed) {
  if (!control.IsShowing() || !control.IsEnabledInTree()) return false;
  if (auto* label = dynamic_cast<Label*>(&control)) {
    Control* target = label->FocusControl();
    if (label->ShowAccelChar() && target && target->IsShowing() && target->IsEnabledInTree() &&
        static_cast<wchar_t>(static_cast<unsigned char>(AcceleratorKey(label->Caption()))) == typed) {
      AtEventBoundary([&] { target->SetFocus(); });
      return true;
    }
  } else if (auto* button = dynamic_cast<Button*>(&control)) {
    if (static_cast<wchar_t>(static_cast<unsigned char>(AcceleratorKey(button->Caption()))) == typed) {
      if (WidgetPeer* peer = WidgetPeer::Of(button)) ::SetFocus(peer->Handle());
      AtEventBoundary([&] { button->Click(); });
      return true;
    }
  } else if (auto* container = dynamic_cast<Container*>(&control)) {
    std::vector<Control*> children = container->Children();
    for (Control* child : children)
      if (RunAccelerator(*child, typed)) return true;
  }
  return false;
}

// Keeps other windows of the program from input while a modal form runs.
class DisabledOthers {
 public:
  explicit DisabledOthers(HWND modal) : modal_(modal) {
    EnumThreadWindows(GetCurrentThreadId(), &Visit, reinterpret_cast<LPARAM>(this));
  }
  ~DisabledOthers() {
    for (auto it = disabled_.rbegin(); it != disabled_.rend(); ++it)
      if (IsWindow(*it)) EnableWindow(*it, TRUE);
  }
  DisabledOthers(const DisabledOthers&) = delete;
  DisabledOthers& operator=(const DisabledOthers&) = delete;

 private:
  static BOOL CALLBACK Visit(HWND window, LPARAM data) {
    auto* self = reinterpret_cast<DisabledOthers*>(data);
    if (window != self->modal_ && IsForm(window) && IsWindowVisible(window) && IsWindowEnabled(window)) {
      EnableWindow(window, FALSE);
      self->disabled_.push_back(window);
    }
    return TRUE;
  }
  HWND modal_;
  std::vector<HWND> disabled_;
};

}  // namespace

HWND MessageWindow() { return messageWindow; }

UINT_PTR StartTimer(UINT milliseconds, std::function<void()> tick) {
  UINT_PTR id = nextTimerId++;
  Timers()[id] = std::move(tick);
  SetTimer(messageWindow, id, milliseconds, nullptr);
  return id;
}

void StopTimer(UINT_PTR id) {
  if (!id) return;
  KillTimer(messageWindow, id);
  Timers().erase(id);
}

void DispatchOne(MSG& msg) {
  if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root && IsForm(root)) {
      if (msg.message == WM_SYSCHAR) {
        WidgetPeer* form = WidgetPeer::OfHandle(root);
        auto typed = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(msg.wParam)));
        if (form && RunAccelerator(form->Owner(), typed)) return;
      }
      if (IsDialogMessageW(root, &msg)) return;
    }
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

}  // namespace tk::win32

namespace tk::backend {

using namespace tk::win32;

void Initialize() {
  if (messageWindow) return;
  // Entry points newer than the declarations are looked up.
  const HMODULE user = GetModuleHandleW(L"user32.dll");
  // Per-monitor scaling, when the manifest has not already asked for it.
  if (user) {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    if (auto set = reinterpret_cast<SetContext>(
            reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext"))))
      set(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)));  // per monitor, version 2
    else
      SetProcessDPIAware();
  }
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES |
                                                     ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES |
                                                     ICC_TAB_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  // The file dialog hosts shell parts that need a single-threaded apartment.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  (void)com;

  UINT dpi = 0;
  if (user) {
    using GetDpi = UINT(WINAPI*)();
    if (auto get = reinterpret_cast<GetDpi>(reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForSystem"))))
      dpi = get();
  }
  if (dpi == 0) {
    HDC screen = GetDC(nullptr);
    dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
  }
  SetScreenScale(dpi > 0 ? dpi / 96.0 : 1.0);

  RegisterWindowClasses();
  WNDCLASSEXW c{};
  c.cbSize = sizeof c;
  c.lpfnWndProc = &MessageWindowProc;
  c.hInstance = GetModuleHandleW(nullptr);
  c.lpszClassName = MessageWindowClass;
  RegisterClassExW(&c);
  messageWindow = CreateWindowExW(0, MessageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
  SetWakeupHook([] {
    if (!wakePosted.exchange(true)) PostMessageW(messageWindow, WakeMessage, 0, 0);
  });
  wakePosted.store(true);
  PostMessageW(messageWindow, WakeMessage, 0, 0);  // work queued before the loop runs
}

void RunLoop(const std::function<bool()>& done) {
  MSG msg;
  while (!done()) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {  // WM_QUIT: the session ends
      App().Terminate();
      return;
    }
    if (got < 0) return;
    DispatchOne(msg);
  }
}

void ProcessEvents() {
  const auto end = std::chrono::steady_clock::now() + ProcessEventsTimeLimit;
  MSG msg;
  while (std::chrono::steady_clock::now() < end && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the outermost loop
      return;
    }
    DispatchOne(msg);
  }
}

void RunModalLoop(Form& form, const std::function<bool()>& done) {
  DisabledOthers others(WindowOf(&form));
  MSG msg;
  while (!done() && form.Visible()) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      App().Terminate();
      return;
    }
    if (got < 0) return;
    DispatchOne(msg);
  }
}

void WakeLoop() {
  if (messageWindow) PostMessageW(messageWindow, NudgeMessage, 0, 0);
}

void Shutdown() {}

}  // namespace tk::backend
