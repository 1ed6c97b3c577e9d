#include "Timer.h"

#include "MainLoop.h"

namespace tk {

Timer::Timer() : peer_(backend::CreatePeer(*this)) {}

Timer::~Timer() {
  if (destroyed_) *destroyed_ = true;
}

void Timer::SetInterval(int milliseconds) {
  interval_ = milliseconds;
  peer_->Changed();
}

void Timer::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  peer_->Changed();
}

bool Timer::DoTimer() {
  if (!enabled_ || !OnTimer || running_) return false;
  // The error box of an error that escapes the handler belongs to this tick:
  // a system timer that ticks inside the box's loop would otherwise open one
  // box inside the other for as long as every tick fails.
  bool destroyed = false;
  running_ = true;
  destroyed_ = &destroyed;
  RunGuarded([this] { OnTimer(*this); });
  if (destroyed) return true;  // the handler ended its own timer
  destroyed_ = nullptr;
  running_ = false;
  return true;
}

}  // namespace tk
