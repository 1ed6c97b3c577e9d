// Shared parts of the Win32 peers: the window peer base, scaling between
// design and screen pixels, colours, brushes, fonts, pictures, and the
// message routing of the windows that hold controls.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "Application.h"
#include "Backend.h"
#include "Control.h"

namespace tk {
class ImageList;
}

namespace tk::win32 {

// Screen pixels per design pixel changed (the window moved to a monitor of
// another density).
void SetScreenScale(double scale);

// A theme colour (Default, WindowBackground) resolves to the dialog face.
COLORREF ToColorRef(Color color);
// Solid brushes, kept for the program's life.
HBRUSH BrushOf(COLORREF color);
// WM_CTLCOLOR... of a control with its own background colour: sets the fill
// into dc and returns its brush; nullptr when the colour is not set, for the
// default colours.
HBRUSH ControlColors(HDC dc, Color background);
// The whole text of a window.
std::wstring WindowTextOf(HWND window);
// The work area of the monitor the window is on (the primary one for none).
RECT WorkArea(HWND around);
// Where a window of that size is centred on area, kept inside work.
POINT CentredIn(const RECT& area, const RECT& work, int width, int height);
// The system message font with the style's weight, scaled; kept
// for the program's life.
HFONT FontOf(const FontStyle& font);
// The picture at index, size design pixels, as a premultiplied 32-bit
// top-down DIB section the cache keeps; nullptr when there is none.
HBITMAP BitmapOf(const ImageList* images, int index, int size);
ShiftState CurrentShift();

// The hidden message-only window: wake-ups, timers, clipboard ownership.
HWND MessageWindow();
// A timer on the message window; it ticks in every loop, modal ones too.
UINT_PTR StartTimer(UINT milliseconds, std::function<void()> tick);
void StopTimer(UINT_PTR id);
// Runs one message through this backend's keyboard handling (accelerators,
// Tab, Enter and Escape of the forms) and dispatches it.
void DispatchOne(MSG& msg);
// The top-level window of the control's form, or nullptr.
HWND WindowOf(const Control* control);
// Enabled when keyboard accelerator underlines are to be drawn.
bool ShowAccelerators(HWND window);

// Runs a native event's handling at the event boundary; also keeps C++
// exceptions out of the system's frames.
void AtEventBoundary(const std::function<void()>& handling);

// Window classes of this backend (registered by Initialize).
inline constexpr wchar_t FormClass[] = L"TfmForm";
inline constexpr wchar_t ContainerClass[] = L"TfmContainer";
inline constexpr wchar_t PaintedClass[] = L"TfmPainted";
void RegisterWindowClasses();

// The Win32 side of every peer: one window, a child of the parent's client
// area (or top level for forms).
class WidgetPeer {
 public:
  explicit WidgetPeer(Control& owner) : owner_(owner) {}
  virtual ~WidgetPeer();
  WidgetPeer(const WidgetPeer&) = delete;
  WidgetPeer& operator=(const WidgetPeer&) = delete;

  HWND Handle() const { return hwnd_; }
  Control& Owner() const { return owner_; }
  static WidgetPeer* Of(const Control* control);
  static WidgetPeer* OfHandle(HWND window);

  // Containers: the window their children are placed in.
  virtual HWND ClientArea() { return nullptr; }
  // Notifications the parent window receives for this control.
  virtual bool OnCommand(WORD) { return false; }
  virtual bool OnNotify(NMHDR*, LRESULT&) { return false; }
  // WM_CTLCOLOR...: the brush to paint with, nullptr for the parent's.
  virtual HBRUSH OnColor(HDC) { return nullptr; }
  // Controls drawn by this backend: paint the content (without background)
  // into dc, the control's client area at the origin.
  virtual bool IsPainted() const { return false; }
  virtual void PaintContent(HDC, const RECT&) {}
  // The colour children show behind them: the own one, else the parent's.
  COLORREF BackgroundColorRef() const;
  // The parent's colour (the dialog face for a form).
  COLORREF ParentBackgroundColorRef() const;
  // Applies bounds, font and pictures again after a density change.
  virtual void Rescale();
  // Places the window where its owner's bounds say (the page control
  // re-places its pages when their area moves).
  virtual void ApplyBounds();

  // Messages of the window. Sets handled to stop the default handling.
  virtual LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  // Window procedure of this backend's own window classes.
  static LRESULT CALLBACK WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  // Creates the window as a child of the parent's client area at the owner's
  // bounds, in creation order, and applies the common state. Windows of the
  // system's classes are subclassed.
  void Create(const wchar_t* className, DWORD style, DWORD exStyle);
  // Takes a window made elsewhere (forms).
  void Attach(HWND window);
  void ApplyCommon(backend::Property what);
  virtual void ApplyVisible();
  virtual void ApplyBackground();
  virtual void ApplyFont();
  virtual void ApplyCaption();
  // The text's extent in the control's font, design pixels; wrapWidth > 0
  // wraps at that width; prefix: "&" marks an accelerator.
  Size TextSize(const std::string& text, int wrapWidth, bool prefix) const;
  void SetStyle(DWORD bit, bool on);
  // WM_SIZE of a container: tells the widget layer its new client size.
  void ReportClientSize(LPARAM lParam);
  // Has the system measure and draw the non-client edge again after a style
  // change.
  void FrameChanged();
  void GrabFocus();
  void RepaintNow();
  // Fills with the parent's colour and paints the painted siblings below
  // this control (created earlier), so it seems to have no background.
  void PaintBeneath(HDC dc, const RECT& client);

  Control& owner_;
  HWND hwnd_ = nullptr;
  // List views report left and right mouse releases through notifications.
  bool mouseUpByNotify_ = false;

 private:
  static LRESULT CALLBACK ControlProc(HWND, UINT, WPARAM, LPARAM);
  // Hands the window back to its class's procedure.
  void Unsubclass();
  void PlaceInCreationOrder();
  WNDPROC systemProc_ = nullptr;  // set while a system control is subclassed
};

// Joins a backend interface with the Win32 peer base; concrete peers override
// Apply for their own properties and call ApplyCommon for the rest.
template <class Interface>
class Peer : public Interface, public WidgetPeer {
 public:
  explicit Peer(Control& owner) : WidgetPeer(owner) {}
  void Changed(backend::Property what) override { Apply(what); }
  Size PreferredSize(int wrapWidth) override {
    Size text = TextSize(owner_.Caption(), wrapWidth, true);
    return Size{text.width + 12, text.height + 8};
  }
  void SetFocus() override { GrabFocus(); }
  void Repaint() override { RepaintNow(); }

 protected:
  virtual void Apply(backend::Property what) { ApplyCommon(what); }
};

// What the windows that hold controls (forms, panels, pages) do for their
// children: notifications, colours and the background. Returns true when the
// message was handled.
bool RouteContainerMessage(WidgetPeer& container, UINT msg, WPARAM wParam, LPARAM lParam,
                           LRESULT& result);

// Tells every control of the form that the screen density changed.
void RescaleTree(Control& control);

}  // namespace tk::win32
