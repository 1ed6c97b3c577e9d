/*
 * Chooses a device row's picture, captions a domain header, and on Windows lets filled columns
 * size themselves again.
 */
#include "uDeviceRows.h"

#include "uFirmwareVersion.h"

namespace device_rows {

int DeviceImage(const TZarnDevice& device, const std::string& error) {
  if (!error.empty()) return ImageFailed;
  // Checks run in priority order: an error outranks locking, and locking outranks the firmware
  // version.
  if (IsLocked(device)) return ImageLocked;
  if (device.FirmwareVersion == FinalFirmwareVersion) return ImageFinal;
  if (IsSupportedFirmware(device.FirmwareVersion)) return ImageCanUpdate;
  return ImageUnsupported;
}

std::string DomainWithNodesCaption(const TZarnDevice& device) {
  if (device.NodeAddresses.empty()) return "Domain: " + device.DomainName + " (1 node)";
  // The device itself counts: two node addresses give "(3 nodes)".
  return "Domain: " + device.DomainName + " (" + std::to_string(device.NodeAddresses.size() + 1) +
         " nodes)";
}

#ifdef _WIN32
void FollowFilledColumns(tk::ListView& list, const TZarnDevice& device) {
  if (!device.NodeTypeText.empty()) list.SetColumnAutoSize(ListColumnOf(RoleColumn), true);
  if (!device.FirmwareVersion.empty()) list.SetColumnAutoSize(ListColumnOf(FirmwareColumn), true);
  if (!device.SerialNumber.empty()) list.SetColumnAutoSize(ListColumnOf(SerialColumn), true);
}
#endif

}  // namespace device_rows
