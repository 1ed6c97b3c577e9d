/*
 * Connects model controls to native windows and supplies the helpers that each peer uses.
 * WidgetPeer::Create makes a window and records it in a handle-to-peer map; windows of this
 * backend's classes get their peer through the create parameters in WindowProc, and system
 * controls are subclassed so ControlProc sees their messages first. A message goes to the peer's
 * Handle and, in WindowProc, then to RouteContainerMessage, which passes commands, notifications
 * and colour requests from a child window to that child's peer. Brushes, fonts and bitmaps are
 * cached in process-wide maps and never released. Painted controls draw off screen, over the
 * painted siblings created before them.
 */
#include "win32/Win32Support.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <map>
#include <tuple>
#include <unordered_map>

#include "Application.h"
#include "Form.h"
#include "ImageList.h"
#include "MainLoop.h"
#include "WideText.h"

namespace tk::win32 {
namespace {

// The peer of each window this backend made, for the windows that messages
// name (a child that notifies or commands its parent). Looked up on every
// such message, so kept in the process: under Wine a window property read is
// a round trip to its server. Main thread only, like the windows.
std::unordered_map<HWND, WidgetPeer*>& PeersByHandle() {
  // Built on first use; Attach adds entries and ForgetPeer removes them.
  static std::unordered_map<HWND, WidgetPeer*> peers;
  return peers;
}

// The entry goes with its window, so that a later window given the same
// handle is never taken for this peer.
void ForgetPeer(HWND window, const WidgetPeer* peer) {
  const auto found = PeersByHandle().find(window);
  // Both WM_NCDESTROY and the destructor can call this; the second call finds either nothing or
  // another peer's entry, which it leaves alone.
  if (found != PeersByHandle().end() && found->second == peer) PeersByHandle().erase(found);
}

// Read back through backend::ScreenScale.
double screenScale = 1.0;
// Each window takes the next id, so ids are never reused in the process.
int nextControlId = 1000;  // above IDOK and IDCANCEL, which mean Enter and Escape

bool IsOwnClass(const wchar_t* name) {
  // These are the classes RegisterWindowClasses registers with WindowProc; windows of any other
  // class are subclassed in Create.
  return std::wcscmp(name, FormClass) == 0 || std::wcscmp(name, ContainerClass) == 0 ||
         std::wcscmp(name, PaintedClass) == 0;
}

// The message font and the density it was given for.
struct BaseFont {
  LOGFONTW font{};
  int dpi = 96;
};

const BaseFont& MessageFont() {
  // Computed on the first call and never read again from the system, even if metrics or density
  // change later.
  static const BaseFont base = [] {
    BaseFont b;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
      b.font = metrics.lfMessageFont;
    } else {
      // Used only when the system metrics cannot be read.
      b.font.lfHeight = -12;
      std::wcscpy(b.font.lfFaceName, L"Segoe UI");
    }
    HDC screen = GetDC(nullptr);
    b.dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // A zero or negative density becomes 96, so FontOf never divides by zero.
    if (b.dpi <= 0) b.dpi = 96;
    return b;
  }();
  return base;
}

}  // namespace

// Zero or negative scales become 1.
void SetScreenScale(double scale) { screenScale = scale > 0 ? scale : 1.0; }

COLORREF ToColorRef(Color color) {
  if (color.IsRgb()) return RGB(color.Red(), color.Green(), color.Blue());
  // Theme colours map to the button face colour.
  return GetSysColor(COLOR_BTNFACE);
}

HBRUSH BrushOf(COLORREF color) {
  // One brush per colour, made on first request; the cache never deletes them, so callers must not
  // either.
  static std::map<COLORREF, HBRUSH> brushes;
  auto& brush = brushes[color];
  if (!brush) brush = CreateSolidBrush(color);
  return brush;
}

HBRUSH ControlColors(HDC dc, Color background) {
  // Null for theme colours, so the caller leaves the colour to the system.
  if (!background.IsRgb()) return nullptr;
  COLORREF fill = ToColorRef(background);
  SetBkColor(dc, fill);
  return BrushOf(fill);
}

std::wstring WindowTextOf(HWND window) {
  int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  // The buffer has room for the terminating NUL; the string is then cut to the count
  // GetWindowTextW actually copied, which is 0 on failure.
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

RECT WorkArea(HWND around) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR monitor = around ? MonitorFromWindow(around, MONITOR_DEFAULTTOPRIMARY)
                            : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  GetMonitorInfoW(monitor, &info);
  return info.rcWork;
}

POINT CentredIn(const RECT& area, const RECT& work, int width, int height) {
  int left = area.left + (area.right - area.left - width) / 2;
  int top = area.top + (area.bottom - area.top - height) / 2;
  // Centres, then clamps into the work area: area 0 to 1000 with width 400 gives left 300, and a
  // work area ending at 600 moves it to 200. A window wider than the work area keeps its left edge
  // at work.left.
  left = std::max<int>(work.left, std::min<int>(left, work.right - width));
  top = std::max<int>(work.top, std::min<int>(top, work.bottom - height));
  return POINT{left, top};
}

HFONT FontOf(const FontStyle& style) {
  const BaseFont& base = MessageFont();
  // Converts the base height to 96 dots per inch and applies the application's scale: -16 at 120
  // with a factor of 1.25 gives -16 × 96 / 120 × 1.25 = -16.
  int height = static_cast<int>(std::lround(base.font.lfHeight * 96.0 / base.dpi * App().ScaleFactor()));
  // Keyed by weight and height only; the face and other attributes always come from the message
  // font.
  static std::map<std::tuple<bool, int>, HFONT> fonts;
  auto& font = fonts[std::make_tuple(style.bold, height)];
  if (!font) {
    LOGFONTW description = base.font;
    description.lfHeight = height;
    // A width of 0 lets GDI pick the width that matches the height.
    description.lfWidth = 0;
    description.lfWeight = style.bold ? FW_BOLD : FW_NORMAL;
    font = CreateFontIndirectW(&description);
  }
  return font;
}

HBITMAP BitmapOf(const ImageList* images, int index, int size) {
  // A missing list or an index out of range returns null and caches nothing.
  if (!images || index < 0 || index >= images->Count()) return nullptr;
  // The key uses the size in screen pixels, so a new scale builds new bitmaps.
  int pixels = std::max(1, ToScreen(size));
  static std::map<std::tuple<const ImageList*, int, int>, HBITMAP> cache;
  auto key = std::make_tuple(images, index, pixels);
  // Cached bitmaps are never deleted; callers must not delete them.
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const RgbaImage& picture = images->Picture(index, pixels);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // A failure is not cached and is tried again on the next call.
  if (!bitmap) return nullptr;
  auto* target = static_cast<std::uint8_t*>(bits);
  const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* rgba = &picture.pixels[i * 4];
    unsigned alpha = rgba[3];
    // Blue, green, red, alpha; premultiplied as AlphaBlend and image lists take it.
    target[i * 4 + 0] = static_cast<std::uint8_t>(rgba[2] * alpha / 255);
    target[i * 4 + 1] = static_cast<std::uint8_t>(rgba[1] * alpha / 255);
    target[i * 4 + 2] = static_cast<std::uint8_t>(rgba[0] * alpha / 255);
    target[i * 4 + 3] = static_cast<std::uint8_t>(alpha);
  }
  GdiFlush();
  cache[key] = bitmap;
  return bitmap;
}

ShiftState CurrentShift() {
  // A negative GetKeyState value means the key was down when the current message was posted.
  return ShiftState{GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0};
}

HWND WindowOf(const Control* control) {
  if (!control) return nullptr;
  // The handle is the form's window, or null when the form has no peer.
  Form* form = const_cast<Control*>(control)->ParentForm();
  WidgetPeer* peer = WidgetPeer::Of(form);
  return peer ? peer->Handle() : nullptr;
}

bool ShowAccelerators(HWND window) {
  // True unless the window's UI state hides accelerator underlines.
  return !(SendMessageW(window, WM_QUERYUISTATE, 0, 0) & UISF_HIDEACCEL);
}

// Every call into the model from this backend goes through here.
void AtEventBoundary(const std::function<void()>& handling) { RunGuarded(handling); }

void RegisterWindowClasses() {
  static bool registered = false;
  // Later calls do nothing; registration failures are not checked.
  if (registered) return;
  registered = true;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const wchar_t* name : {FormClass, ContainerClass, PaintedClass}) {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    // Painted windows are redrawn whole on any resize, since their picture depends on the client
    // size; only forms receive double clicks.
    c.style = std::wcscmp(name, PaintedClass) == 0 ? CS_HREDRAW | CS_VREDRAW : 0;
    if (std::wcscmp(name, FormClass) == 0) c.style |= CS_DBLCLKS;
    c.lpfnWndProc = &WidgetPeer::WindowProc;
    c.hInstance = instance;
    c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    c.lpszClassName = name;
    if (std::wcscmp(name, FormClass) == 0) {
      // The program's icon resource (id 1) when the program carries one.
      c.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
      c.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), 0));
    }
    RegisterClassExW(&c);
  }
}

WidgetPeer* WidgetPeer::Of(const Control* control) {
  // Null for a null control or a peer that is not a WidgetPeer.
  return control ? dynamic_cast<WidgetPeer*>(control->Peer()) : nullptr;
}

WidgetPeer* WidgetPeer::OfHandle(HWND window) {
  if (!window) return nullptr;
  const auto found = PeersByHandle().find(window);
  return found == PeersByHandle().end() ? nullptr : found->second;
}

WidgetPeer::~WidgetPeer() {
  // A peer that never attached a window has nothing to release.
  if (!hwnd_) return;
  ForgetPeer(hwnd_, this);
  // The window's last messages go to the system's procedure, not to a peer
  // half destroyed.
  if (systemProc_) Unsubclass();
  else SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  DestroyWindow(hwnd_);
}

LRESULT CALLBACK WidgetPeer::WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The peer is stored and hwnd_ set during WM_NCCREATE, so messages sent while CreateWindowExW
  // runs already reach Handle; messages before it have no user data and go straight to
  // DefWindowProcW.
  if (msg == WM_NCCREATE) {
    auto* peer = static_cast<WidgetPeer*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(peer));
    if (peer) peer->hwnd_ = window;
  }
  auto* peer = reinterpret_cast<WidgetPeer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // The map entry goes on WM_NCDESTROY, but the peer still handles that message below.
  if (peer && msg == WM_NCDESTROY) ForgetPeer(window, peer);
  if (peer) {
    bool handled = false;
    LRESULT result = peer->Handle(msg, wParam, lParam, handled);
    if (handled) return result;
    // Messages Handle leaves unhandled go to container routing and then to DefWindowProcW.
    if (RouteContainerMessage(*peer, msg, wParam, lParam, result)) return result;
  }
  return DefWindowProcW(window, msg, wParam, lParam);
}

// Controls of the system's classes: the peer sees each message first. The
// peer is found in the window's user data, which costs no window server
// round trip (the common controls' subclass list is a window property).
LRESULT CALLBACK WidgetPeer::ControlProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* peer = reinterpret_cast<WidgetPeer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  bool handled = false;
  LRESULT result = peer->Handle(msg, wParam, lParam, handled);
  if (handled) return result;
  // Copied before Unsubclass clears systemProc_, so the final WM_NCDESTROY still reaches the
  // system's procedure.
  const WNDPROC systemProc = peer->systemProc_;
  if (msg == WM_NCDESTROY) {
    ForgetPeer(window, peer);
    peer->Unsubclass();
  }
  return CallWindowProcW(systemProc, window, msg, wParam, lParam);
}

void WidgetPeer::Unsubclass() {
  // The user data is cleared too, so later messages find no peer.
  SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(systemProc_));
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  systemProc_ = nullptr;
}

LRESULT WidgetPeer::Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  switch (msg) {
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      // With mouseUpByNotify_ set, left and right releases are not reported from here; middle
      // releases always are.
      if (mouseUpByNotify_ && msg != WM_MBUTTONUP) break;
      MouseButton button = msg == WM_RBUTTONUP   ? MouseButton::Right
                           : msg == WM_MBUTTONUP ? MouseButton::Middle
                                                 : MouseButton::Left;
      // Alt is not in wParam, so it is read from the keyboard state.
      ShiftState shift{(wParam & MK_SHIFT) != 0, (wParam & MK_CONTROL) != 0, GetKeyState(VK_MENU) < 0};
      // GET_X_LPARAM keeps the sign, so positions left of or above the window stay negative.
      int x = ToDesign(GET_X_LPARAM(lParam)), y = ToDesign(GET_Y_LPARAM(lParam));
      AtEventBoundary([&] { owner_.DoMouseUp(button, shift, x, y); });
      break;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      auto key = static_cast<std::uint16_t>(wParam);
      std::uint16_t after = key;
      AtEventBoundary([&] { after = owner_.DoKeyDown(key, CurrentShift()); });
      // For example, a handler that returns 0 for a key marks the message handled, and the
      // system's procedure never sees the key.
      if (after != key) {  // a changed key stops the original one
        handled = true;
        return 0;
      }
      break;
    }
    case WM_SETFOCUS:
      AtEventBoundary([&] { owner_.DoFocusIn(); });
      break;
    case WM_ERASEBKGND:
      // Returning 1 tells the system the background is erased; WM_PAINT fills the whole area
      // itself.
      if (IsPainted()) {
        handled = true;
        return 1;
      }
      break;
    case WM_PAINT:
      if (IsPainted()) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd_, &paint);
        RECT client;
        GetClientRect(hwnd_, &client);
        // Drawn off screen first: no flicker when the picture changes.
        HDC memory = CreateCompatibleDC(dc);
        // At least 1 by 1, so a collapsed window still gets a bitmap to select.
        HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max(1L, client.right), std::max(1L, client.bottom));
        HGDIOBJ old = SelectObject(memory, bitmap);
        // The background and earlier painted siblings first, then this control's own picture.
        PaintBeneath(memory, client);
        PaintContent(memory, client);
        BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        EndPaint(hwnd_, &paint);
        handled = true;
        return 0;
      }
      break;
    default:
      break;
  }
  return 0;
}

void WidgetPeer::Create(const wchar_t* className, DWORD style, DWORD exStyle) {
  WidgetPeer* parent = Of(owner_.Parent());
  // Without a parent peer, or when the parent has no client area, the window is created under the
  // message window.
  HWND parentWindow = parent && parent->ClientArea() ? parent->ClientArea() : MessageWindow();
  const Rect& r = owner_.Bounds();
  style |= WS_CHILD | WS_CLIPSIBLINGS;
  if (owner_.Visible()) style |= WS_VISIBLE;
  bool own = IsOwnClass(className);
  // Width and height are differences of converted edges, so controls sharing an edge in design
  // units share it on screen too.
  HWND window = CreateWindowExW(exStyle, className, L"", style, ToScreen(r.left), ToScreen(r.top),
                                ToScreen(r.Right()) - ToScreen(r.left),
                                ToScreen(r.Bottom()) - ToScreen(r.top), parentWindow,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(nextControlId++)),
                                GetModuleHandleW(nullptr), own ? this : nullptr);
  // For this backend's classes hwnd_ is already set during WM_NCCREATE; Attach adds the map entry.
  Attach(window);
  if (!own) {
    // The user data is set before the procedure is replaced, so ControlProc never reads an empty
    // slot.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    systemProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlProc)));
  }
  // Z-order first; then font, enabled state and background, which each control starts with.
  PlaceInCreationOrder();
  for (auto what : {backend::Property::Font, backend::Property::Enabled,
                    backend::Property::BackgroundColor})
    ApplyCommon(what);
}

void WidgetPeer::Attach(HWND window) {
  hwnd_ = window;
  // Overwrites any entry left for a reused handle.
  PeersByHandle()[hwnd_] = this;
}

// Windowed controls keep the creation order (the tab order) above the
// controls this backend paints, which lie below them as if drawn on the
// parent, later ones above earlier ones.
void WidgetPeer::PlaceInCreationOrder() {
  HWND parent = GetParent(hwnd_);
  HWND lowestWindowed = nullptr;
  // Siblings are walked from the top of the z-order down, so lowestWindowed ends as the
  // bottom-most windowed sibling.
  for (HWND sibling = GetWindow(parent, GW_CHILD); sibling; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
    if (sibling == hwnd_) continue;
    WidgetPeer* peer = OfHandle(sibling);
    if (peer && !peer->IsPainted()) lowestWindowed = sibling;
  }
  // Inserting after it puts a windowed control last in the tab order and any control above every
  // earlier painted one; with no windowed sibling it goes to the top.
  SetWindowPos(hwnd_, lowestWindowed ? lowestWindowed : HWND_TOP, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

COLORREF WidgetPeer::BackgroundColorRef() const {
  Color own = owner_.BackgroundColor();
  // A theme colour inherits up the parent chain; a control without a parent peer uses the button
  // face colour.
  return own.IsRgb() ? ToColorRef(own) : ParentBackgroundColorRef();
}

COLORREF WidgetPeer::ParentBackgroundColorRef() const {
  if (WidgetPeer* parent = Of(owner_.Parent())) return parent->BackgroundColorRef();
  return GetSysColor(COLOR_BTNFACE);
}

void WidgetPeer::ReportClientSize(LPARAM lParam) {
  auto* container = dynamic_cast<Container*>(&owner_);
  // Only containers have a client size to report.
  if (!container) return;
  // WM_SIZE carries the client width and height in its low and high words.
  Size client{ToDesign(LOWORD(lParam)), ToDesign(HIWORD(lParam))};
  AtEventBoundary([&] { container->SetClientSizeFromBackend(client); });
}

void WidgetPeer::Rescale() {
  // Bounds first, then the font for the new scale.
  ApplyBounds();
  ApplyFont();
}

void WidgetPeer::ApplyCommon(backend::Property what) {
  switch (what) {
    case backend::Property::Bounds: ApplyBounds(); break;
    case backend::Property::Visible: ApplyVisible(); break;
    case backend::Property::Enabled: EnableWindow(hwnd_, owner_.Enabled()); break;
    case backend::Property::BackgroundColor: ApplyBackground(); break;
    case backend::Property::Font: ApplyFont(); break;
    case backend::Property::Caption: ApplyCaption(); break;
    default: break;
  }
}

void WidgetPeer::ApplyBounds() {
  const Rect& r = owner_.Bounds();
  SetWindowPos(hwnd_, nullptr, ToScreen(r.left), ToScreen(r.top), ToScreen(r.Right()) - ToScreen(r.left),
               ToScreen(r.Bottom()) - ToScreen(r.top), SWP_NOZORDER | SWP_NOACTIVATE);
}

// SW_SHOWNA shows the window without activating it.
void WidgetPeer::ApplyVisible() { ShowWindow(hwnd_, owner_.Visible() ? SW_SHOWNA : SW_HIDE); }

void WidgetPeer::ApplyBackground() { InvalidateRect(hwnd_, nullptr, TRUE); }

void WidgetPeer::ApplyFont() {
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(owner_.Font())), TRUE);
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void WidgetPeer::ApplyCaption() { SetWindowTextW(hwnd_, Widen(owner_.Caption()).c_str()); }

Size WidgetPeer::TextSize(const std::string& text, int wrapWidth, bool prefix) const {
  HDC dc = GetDC(hwnd_);
  HGDIOBJ old = SelectObject(dc, FontOf(owner_.Font()));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  std::wstring wide = Widen(text);
  RECT area{0, 0, wrapWidth > 0 ? ToScreen(wrapWidth) : 0, 0};
  // DT_CALCRECT only measures; without a wrap width the rectangle grows to the longest line.
  UINT flags = DT_CALCRECT | DT_EXPANDTABS | DT_NOCLIP;
  if (wrapWidth > 0) flags |= DT_WORDBREAK;
  // Without prefix handling, '&' is measured as a literal character.
  if (!prefix) flags |= DT_NOPREFIX;
  // Empty text measures 0 wide and one line high.
  int width = 0, height = metrics.tmHeight;
  if (!wide.empty()) {
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &area, flags);
    width = area.right - area.left;
    height = std::max<int>(height, area.bottom - area.top);
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  // Rounds up, so the text fits at any scale.
  return Size{ToDesignCeil(width), ToDesignCeil(height)};
}

void WidgetPeer::SetStyle(DWORD bit, bool on) {
  LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  LONG_PTR changed = on ? (style | bit) : (style & ~static_cast<LONG_PTR>(bit));
  // An unchanged style returns early, skipping the frame recalculation and repaint.
  if (changed == style) return;
  SetWindowLongPtrW(hwnd_, GWL_STYLE, changed);
  // Style bits that change the frame take effect only after SWP_FRAMECHANGED.
  FrameChanged();
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void WidgetPeer::FrameChanged() {
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void WidgetPeer::GrabFocus() {
  // Hidden or disabled windows do not take focus; the call then does nothing.
  if (IsWindowVisible(hwnd_) && IsWindowEnabled(hwnd_)) ::SetFocus(hwnd_);
}

void WidgetPeer::RepaintNow() {
  // Paints at once, children included, instead of waiting for WM_PAINT.
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void WidgetPeer::PaintBeneath(HDC dc, const RECT& client) {
  FillRect(dc, &client, BrushOf(BackgroundColorRef()));
  // An RGB background is opaque, so nothing beneath shows through; without a parent there are no
  // siblings.
  if (owner_.BackgroundColor().IsRgb() || !owner_.Parent()) return;
  RECT self;
  GetWindowRect(hwnd_, &self);
  for (Control* sibling : owner_.Parent()->Children()) {
    if (sibling == &owner_) break;  // only those created earlier lie below
    WidgetPeer* peer = Of(sibling);
    if (!peer || !peer->IsPainted() || !IsWindowVisible(peer->hwnd_)) continue;
    RECT other, overlap;
    GetWindowRect(peer->hwnd_, &other);
    if (!IntersectRect(&overlap, &self, &other)) continue;
    POINT origin;
    // Moves the origin so the sibling draws at its own place: a sibling at screen x 110 over a
    // control at 100 draws from x 10.
    SetViewportOrgEx(dc, other.left - self.left, other.top - self.top, &origin);
    RECT area{0, 0, other.right - other.left, other.bottom - other.top};
    peer->PaintContent(dc, area);
    SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
  }
}

bool RouteContainerMessage(WidgetPeer& container, UINT msg, WPARAM wParam, LPARAM lParam,
                           LRESULT& result) {
  switch (msg) {
    case WM_COMMAND:
      if (WidgetPeer* child = WidgetPeer::OfHandle(reinterpret_cast<HWND>(lParam));
          child && child != &container && child->OnCommand(HIWORD(wParam))) {
        result = 0;
        return true;
      }
      return false;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      WidgetPeer* child = WidgetPeer::OfHandle(header->hwndFrom);
      // Preset to 0, so OnNotify sets it only when it needs another value.
      result = 0;
      return child && child != &container && child->OnNotify(header, result);
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      WidgetPeer* child = WidgetPeer::OfHandle(reinterpret_cast<HWND>(lParam));
      if (HBRUSH brush = child ? child->OnColor(dc) : nullptr) {
        result = reinterpret_cast<LRESULT>(brush);
        return true;
      }
      // With no brush from the child, static and button children take the container's background;
      // edits and list boxes fall through to the default.
      if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN) {
        COLORREF background = container.BackgroundColorRef();
        SetBkColor(dc, background);
        result = reinterpret_cast<LRESULT>(BrushOf(background));
        return true;
      }
      return false;
    }
    case WM_ERASEBKGND:
    case WM_PRINTCLIENT: {
      RECT client;
      GetClientRect(container.Handle(), &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, BrushOf(container.BackgroundColorRef()));
      // 1 tells the system the background is erased.
      result = 1;
      return true;
    }
    default:
      return false;
  }
}

void RescaleTree(Control& control) {
  // Depth first: each control is rescaled before its children.
  if (WidgetPeer* peer = WidgetPeer::Of(&control)) peer->Rescale();
  if (auto* container = dynamic_cast<Container*>(&control))
    for (Control* child : container->Children()) RescaleTree(*child);
}

}  // namespace tk::win32

namespace tk::backend {

double ScreenScale() { return win32::screenScale; }

}  // namespace tk::backend
