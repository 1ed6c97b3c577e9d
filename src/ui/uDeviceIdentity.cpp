#include "uDeviceIdentity.h"

#include <algorithm>

#include "CaselessStringList.h"

bool IsSameDevice(const TZarnDevice& a, const TZarnDevice& b) {
  if (!a.MacAddress.empty() && !b.MacAddress.empty())
    return tk::SameTextIgnoringCase(a.MacAddress, b.MacAddress);
  return !a.IPv4Address.empty() && a.IPv4Address == b.IPv4Address;
}

bool HoldsSameDevice(const TZarnDeviceArray& devices, const TZarnDevice& device) {
  return std::any_of(devices.begin(), devices.end(),
                     [&](const TZarnDevice& listed) { return IsSameDevice(listed, device); });
}
