// Restores the device time-outs that a test shortens when the test's scope
// ends, also when a failed assertion leaves it early; a later test would
// otherwise run with them.
#pragma once

#include "uZarnDevice.h"

namespace tfmtest {

class ScopedDeviceTimeouts {
 public:
  ScopedDeviceTimeouts() : saved_(DeviceTimeouts()) {}
  ~ScopedDeviceTimeouts() { DeviceTimeouts() = saved_; }
  ScopedDeviceTimeouts(const ScopedDeviceTimeouts&) = delete;
  ScopedDeviceTimeouts& operator=(const ScopedDeviceTimeouts&) = delete;

  // The live settings, to shorten.
  TDeviceTimeouts* operator->() { return &DeviceTimeouts(); }

 private:
  TDeviceTimeouts saved_;
};

}  // namespace tfmtest
