// Panel: a container window whose non-client edge draws the raised bevel, so
// that its client area is the inside of the bevel.
#include "Panel.h"
#include "win32/Win32Support.h"

namespace tk::backend {
namespace {

using namespace tk::win32;

class PanelPeer final : public Peer<ControlPeer> {
 public:
  explicit PanelPeer(Panel& panel) : Peer(panel), panel_(panel) {
    Create(ContainerClass, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
    FrameChanged();  // WM_NCCALCSIZE leaves the edge to the bevel
  }

  HWND ClientArea() override { return hwnd_; }

  Size PreferredSize(int) override { return Size{panel_.Width(), panel_.Height()}; }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
    switch (msg) {
      case WM_NCCALCSIZE: {
        RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                         : reinterpret_cast<RECT*>(lParam);
        InflateRect(r, -1, -1);
        handled = true;
        return 0;
      }
      case WM_NCPAINT: {
        HDC dc = GetWindowDC(hwnd_);
        RECT r;
        GetWindowRect(hwnd_, &r);
        OffsetRect(&r, -r.left, -r.top);
        DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
        ReleaseDC(hwnd_, dc);
        handled = true;
        return 0;
      }
      case WM_SIZE:
        ReportClientSize(lParam);
        break;
      default:
        break;
    }
    return WidgetPeer::Handle(msg, wParam, lParam, handled);
  }

 protected:
  void Apply(Property what) override {
    if (what != Property::Caption) ApplyCommon(what);
  }

 private:
  Panel& panel_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(Panel& panel) { return std::make_unique<PanelPeer>(panel); }

}  // namespace tk::backend
