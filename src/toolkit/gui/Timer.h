// Timer on the main thread's event loop: OnTimer runs every Interval
// milliseconds while Enabled. Changing either restarts the count.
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

  // Backend entry point: the interval has passed.
  void DoTimer();

 private:
  int interval_ = 1000;
  bool enabled_ = false;
  std::unique_ptr<backend::TimerPeer> peer_;
};

}  // namespace tk
