#include "Timer.h"

namespace tk {

Timer::Timer() : peer_(backend::CreatePeer(*this)) {}

Timer::~Timer() = default;

void Timer::SetInterval(int milliseconds) {
  interval_ = milliseconds;
  peer_->Changed();
}

void Timer::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  peer_->Changed();
}

void Timer::DoTimer() {
  if (enabled_ && OnTimer) OnTimer(*this);
}

}  // namespace tk
