// Form: a top-level window of this backend's form class; its client area
// holds the child controls. Enter and Escape reach it from the dialog
// keyboard handling as IDOK and IDCANCEL.
#include <algorithm>

#include "Form.h"
#include "win32/Win32Support.h"

namespace tk::backend {
namespace {

using namespace tk::win32;

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

class FormPeer final : public Peer<ControlPeer> {
 public:
  explicit FormPeer(Form& form) : Peer(form), form_(form) {
    // The peer is passed to the window as creation data, cast to its WidgetPeer base; Attach then
    // binds the created handle.
    HWND window = CreateWindowExW(ExStyle(), FormClass, L"", Style(), CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), static_cast<WidgetPeer*>(this));
    Attach(window);
    for (auto what : {Property::Caption, Property::ClientSize})
      Apply(what);
  }

  HWND ClientArea() override { return hwnd_; }

  Size PreferredSize(int) override { return form_.ClientSize(); }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
    switch (msg) {
      case WM_SIZE:
        // A minimised form reports a client size of zero, which would otherwise be recorded as the
        // form's size.
        if (wParam != SIZE_MINIMIZED) ReportClientSize(lParam);
        break;
      case WM_CLOSE:
        AtEventBoundary([&] { form_.DoCloseRequest(); });
        // Returning here keeps the default close handling, which destroys the window, from
        // running.
        handled = true;  // the form hides itself when it closes
        return 0;
      case WM_COMMAND:
        // Only commands with no control handle are taken, so a button whose ID happens to be IDOK
        // or IDCANCEL still reports its own click.
        if (lParam == 0 && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
          if (LOWORD(wParam) == IDOK)
            AtEventBoundary([&] { form_.DoDefaultKey(); });
          else
            AtEventBoundary([&] { form_.DoCancelKey(); });
          handled = true;
          return 0;
        }
        break;
      case DM_GETDEFID:
        handled = true;  // none: Enter arrives as IDOK
        return 0;
      case WM_GETMINMAXINFO: {
        Size min = form_.SmallestClientSize();
        // The smallest client size is scaled to screen pixels (at least 1) and grown by the frame,
        // e.g. 200×100 at scale 1.5 becomes 300×150 plus borders; the system's minimum is only
        // ever raised.
        RECT r = WindowRectFor(std::max(1, ToScreen(min.width)), std::max(1, ToScreen(min.height)));
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, r.right - r.left);
        info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, r.bottom - r.top);
        handled = true;
        return 0;
      }
      case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
          HWND focus = GetFocus();
          // Focus is remembered only when it is on one of the form's own children, so reactivation
          // can restore it.
          if (focus && IsChild(hwnd_, focus)) lastFocus_ = focus;
        } else if (HWND target = FocusTarget()) {
          ::SetFocus(target);
          // Only when a target exists is default activation skipped; otherwise it picks the focus
          // itself.
          handled = true;
          return 0;
        }
        break;
      case WM_DPICHANGED: {
        // The new DPI is in the low word, 96 being scale 1 (144 gives 1.5); the scale is set
        // before the move and the children's rescale so both use it.
        SetScreenScale(LOWORD(wParam) / 96.0);
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        for (Control* child : form_.Children()) RescaleTree(*child);
        handled = true;
        return 0;
      }
      default:
        break;
    }
    return WidgetPeer::Handle(msg, wParam, lParam, handled);
  }

 protected:
  void Apply(Property what) override {
    switch (what) {
      case Property::Bounds:
      case Property::ClientSize:
        ApplySize();
        break;
      case Property::MinClientSize:
        break;  // asked for by WM_GETMINMAXINFO
      case Property::BorderStyle:
        // Style() never includes WS_VISIBLE, so the current visibility is carried over; the frame
        // then changes, and the same client size needs a new window size.
        SetWindowLongPtrW(hwnd_, GWL_STYLE, Style() | (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_VISIBLE));
        SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, ExStyle());
        FrameChanged();
        ApplySize();
        break;
      case Property::Visible:
        if (form_.Visible())
          Present();
        else
          ShowWindow(hwnd_, SW_HIDE);
        break;
      case Property::Font:
        break;  // children take their own fonts
      default:
        ApplyCommon(what);
    }
  }

 private:
  DWORD Style() const {
    // A dialog border has a caption and system menu but no sizing frame or minimise and maximise
    // boxes.
    if (form_.Border() == BorderStyle::Dialog)
      return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    return WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  }

  DWORD ExStyle() const {
    // WS_EX_CONTROLPARENT lets the dialog keyboard handling tab into the controls of nested
    // containers.
    DWORD ex = WS_EX_CONTROLPARENT;
    if (form_.Border() == BorderStyle::Dialog) ex |= WS_EX_DLGMODALFRAME;
    return ex;
  }

  RECT WindowRectFor(int clientWidth, int clientHeight) const {
    RECT r{0, 0, clientWidth, clientHeight};
    // The window's current styles are read, so the result matches after a BorderStyle change;
    // FALSE means no menu bar.
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
    return r;
  }

  void ApplySize() {
    const Rect& b = form_.Bounds();
    RECT r = WindowRectFor(std::max(1, ToScreen(b.width)), std::max(1, ToScreen(b.height)));
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    // Forms not placed as designed keep their position here; Present centres them when shown.
    if (form_.Placement() != FormPlacement::Designed) flags |= SWP_NOMOVE;
    SetWindowPos(hwnd_, nullptr, ToScreen(b.left), ToScreen(b.top), r.right - r.left, r.bottom - r.top,
                 flags);
  }

  // The active control wins if its window is visible and enabled, then the last focused child if
  // it still exists; null leaves focus to default handling.
  HWND FocusTarget() const {
    if (WidgetPeer* active = WidgetPeer::Of(form_.ActiveControl()))
      if (IsWindowVisible(active->Handle()) && IsWindowEnabled(active->Handle())) return active->Handle();
    if (lastFocus_ && IsWindow(lastFocus_) && IsChild(hwnd_, lastFocus_)) return lastFocus_;
    return nullptr;
  }

  void Present() {
    const Form* owner = form_.OwnerWhenShown();
    HWND ownerWindow = owner ? WindowOf(owner) : nullptr;
    // For a top-level window this sets its owner, keeping it above that form; a null owner clears
    // it.
    SetWindowLongPtrW(hwnd_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(ownerWindow));

    if (form_.Placement() != FormPlacement::Designed) {
      RECT window;
      GetWindowRect(hwnd_, &window);
      const RECT work = WorkArea(ownerWindow);
      RECT area = work;
      // Centring on the owner only applies while the owner is visible; otherwise the work area is
      // the frame.
      if (form_.Placement() == FormPlacement::MainFormCenter && ownerWindow &&
          IsWindowVisible(ownerWindow))
        GetWindowRect(ownerWindow, &area);
      POINT at = CentredIn(area, work, window.right - window.left, window.bottom - window.top);
      SetWindowPos(hwnd_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    if (HWND target = FocusTarget()) ::SetFocus(target);
  }

  Form& form_;
  HWND lastFocus_ = nullptr;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(Form& form) { return std::make_unique<FormPeer>(form); }

}  // namespace tk::backend
