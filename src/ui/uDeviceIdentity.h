// Which device records stand for the same device. A device is listed once per
// discovery run and migrated by one upload at a time, however many reports of
// it arrive (from its own query, through its domain master, a manual add, a
// query of an earlier run).
#pragma once

#include "uZarnDevice.h"

// The same MAC address; when either record has none, the same IPv4 address.
bool IsSameDevice(const TZarnDevice& a, const TZarnDevice& b);

// The index of the first record of the list that stands for the device, or -1.
int IndexOfSameDevice(const TZarnDeviceArray& devices, const TZarnDevice& device);

// Whether a record of the list stands for the device.
inline bool HoldsSameDevice(const TZarnDeviceArray& devices, const TZarnDevice& device) {
  return IndexOfSameDevice(devices, device) >= 0;
}
