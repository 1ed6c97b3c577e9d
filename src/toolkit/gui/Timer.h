// Timer on the main thread's event loop: OnTimer runs every Interval
// milliseconds while Enabled. Changing either restarts the count. OnTimer
// never runs inside itself: a tick that comes while an earlier one is still
// running (in a modal loop, a message box or the error box of its escaping
// error) is skipped.
#pragma once

#include <functional>
#include <memory>

#include "Backend.h"

namespace tk {

class Timer {
 public:
  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  int Interval() const { return interval_; }
  void SetInterval(int milliseconds);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);

  std::function<void(Timer& sender)> OnTimer;

  // Backend entry point: the interval has passed. Runs OnTimer at the event
  // boundary (an escaping error is shown before this returns). Returns
  // whether it ran.
  bool DoTimer();

 private:
  int interval_ = 1000;
  bool enabled_ = false;
  bool running_ = false;
  bool* destroyed_ = nullptr;  // set while OnTimer runs, so it may end this timer
  std::unique_ptr<backend::TimerPeer> peer_;
};

}  // namespace tk
