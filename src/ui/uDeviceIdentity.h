// Which device records stand for the same device. A device is listed once per
// discovery run and migrated by one upload at a time, however many reports of
// it arrive (from its own query, through its domain master, a manual add, a
// query of an earlier run).
#pragma once

#include "uZarnDevice.h"

// The same MAC address; when either record has none, the same IPv4 address.
bool IsSameDevice(const TZarnDevice& a, const TZarnDevice& b);

// Whether a record of the list stands for the device.
bool HoldsSameDevice(const TZarnDeviceArray& devices, const TZarnDevice& device);
