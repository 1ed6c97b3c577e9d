/*
 * Matches device records by MAC address, or by IPv4 when either record lacks a MAC, and finds the
 * first matching record of a list by linear search.
 */
#include "uDeviceIdentity.h"

#include <algorithm>

#include "CaselessStringList.h"

bool IsSameDevice(const TZarnDevice& a, const TZarnDevice& b) {
  if (!a.MacAddress.empty() && !b.MacAddress.empty())
    return tk::SameTextIgnoringCase(a.MacAddress, b.MacAddress);
  // Two records without an IPv4 address never match here.
  return !a.IPv4Address.empty() && a.IPv4Address == b.IPv4Address;
}

int IndexOfSameDevice(const TZarnDeviceArray& devices, const TZarnDevice& device) {
  const auto listed = std::find_if(devices.begin(), devices.end(), [&](const TZarnDevice& other) {
    return IsSameDevice(other, device);
  });
  return listed == devices.end() ? -1 : static_cast<int>(listed - devices.begin());
}
