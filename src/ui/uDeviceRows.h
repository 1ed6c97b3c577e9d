// How the main window's device list shows a device: the pictures of the
// rows, device rows and domain headers, and the texts both the list and its
// action buttons use.
#pragma once

#include <string>

#include "ListView.h"
#include "uProgramImages.h"
#include "uZarnDevice.h"

namespace device_rows {

// Sub-item columns of a device row.
constexpr int RoleColumn = 0;
constexpr int AddressColumn = 1;
constexpr int FirmwareColumn = 2;
constexpr int UptimeColumn = 3;
constexpr int SerialColumn = 4;

// The list column that shows a sub-item: the row's caption has the first.
constexpr int ListColumnOf(int subItem) { return subItem + 1; }

// Header rows carry no sub-items; device rows carry five.
inline bool IsDeviceRow(const tk::ListItem& row) { return row.SubItemCount() > 0; }

// Protected, and no password known for it.
inline bool IsLocked(const TZarnDevice& device) { return device.AuthRequired && device.Password.empty(); }

// The address a row and the questions show: IPv4 when known.
inline const std::string& ShownAddress(const TZarnDevice& device) {
  return device.IPv4Address.empty() ? device.IPv6Address : device.IPv4Address;
}

// The picture of a device row (an image index of uProgramImages.h); error is
// the failed query's message.
int DeviceImage(const TZarnDevice& device, const std::string& error);

// "Domain: NAME (N nodes)", counting the device itself.
std::string DomainWithNodesCaption(const TZarnDevice& device);

#ifdef _WIN32
// The Windows build's discovery start fixes the widths of the "Role",
// "Firmware version" and "Serial number" columns; each follows its content
// again once a row shows a text for it.
void FollowFilledColumns(tk::ListView& list, const TZarnDevice& device);
#endif

}  // namespace device_rows
