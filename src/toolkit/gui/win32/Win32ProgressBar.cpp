// Progress bar: the common control; the marquee style is its own animation.
#include "ProgressBar.h"
#include "win32/Win32Support.h"

namespace tk::backend {
namespace {

using namespace tk::win32;

constexpr WPARAM MarqueeMilliseconds = 30;

class ProgressBarPeer final : public Peer<ControlPeer> {
 public:
  explicit ProgressBarPeer(ProgressBar& bar) : Peer(bar), bar_(bar) {
    Create(PROGRESS_CLASSW, 0, 0);
    // BarStyle in Normal style also sends range and position, so the new control starts showing
    // the model's values.
    Apply(Property::Smooth);
    Apply(Property::BarStyle);
  }

 protected:
  void Apply(Property what) override {
    switch (what) {
      case Property::Range:
        // Range and position are ignored in marquee style and sent again by ShowPosition when the
        // style returns to Normal.
        if (bar_.Style() == ProgressStyle::Normal) ShowPosition();
        break;
      case Property::BarPosition:  // the range is set already
        if (bar_.Style() == ProgressStyle::Normal)
          SendMessageW(hwnd_, PBM_SETPOS, static_cast<WPARAM>(bar_.Position()), 0);
        break;
      case Property::BarStyle:
        if (bar_.Style() == ProgressStyle::Marquee) {
          SetStyle(PBS_MARQUEE, true);
          // The style bit is set before the animation starts; turning it off runs in the reverse
          // order.
          SendMessageW(hwnd_, PBM_SETMARQUEE, TRUE, MarqueeMilliseconds);
        } else {
          SendMessageW(hwnd_, PBM_SETMARQUEE, FALSE, 0);
          SetStyle(PBS_MARQUEE, false);
          ShowPosition();
        }
        break;
      case Property::Smooth:
        SetStyle(PBS_SMOOTH, bar_.Smooth());
        break;
      default:
        ApplyCommon(what);
    }
  }

 private:
  void ShowPosition() {
    // The minimum is always 0. The position is sent after the range so the control places it
    // within the new range.
    SendMessageW(hwnd_, PBM_SETRANGE32, 0, static_cast<LPARAM>(bar_.Max()));
    SendMessageW(hwnd_, PBM_SETPOS, static_cast<WPARAM>(bar_.Position()), 0);
  }

  ProgressBar& bar_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(ProgressBar& bar) {
  return std::make_unique<ProgressBarPeer>(bar);
}

}  // namespace tk::backend
