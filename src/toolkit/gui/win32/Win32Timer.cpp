// Timer: a system timer on the hidden message window, so it also ticks
// inside modal loops, message boxes and dialogs.
#include "Timer.h"
#include "win32/Win32Support.h"

namespace tk::backend {
namespace {

class Win32TimerPeer final : public TimerPeer {
 public:
  explicit Win32TimerPeer(Timer& timer) : timer_(timer) {}
  ~Win32TimerPeer() override { win32::StopTimer(id_); }

  void Changed() override {
    win32::StopTimer(id_);
    id_ = 0;
    if (timer_.Enabled() && timer_.Interval() > 0)
      id_ = win32::StartTimer(static_cast<UINT>(timer_.Interval()),
                              [this] { win32::AtEventBoundary([this] { timer_.DoTimer(); }); });
  }

 private:
  Timer& timer_;
  UINT_PTR id_ = 0;
};

}  // namespace

std::unique_ptr<TimerPeer> CreatePeer(Timer& timer) { return std::make_unique<Win32TimerPeer>(timer); }

}  // namespace tk::backend
