// The main window's side of the add-device dialog: is an address known, and
// the dialog's line in the debug log.
#include "uMain.h"

bool TfrmMain::IsDuplicate(const std::string& Address, std::string& ErrorText) {
  ErrorText.clear();
  if (Address.empty()) return false;

  // Listed addresses are compared exactly: an IPv6 address in another letter
  // case counts as a different entry here.
  for (const TZarnDevice& device : Devices) {
    if (device.IPv4Address == Address || device.IPv6Address == Address) {
      ErrorText = "Error: '" + Address + "' is already in the list of found devices.";
      return true;
    }
  }
  if (ProcessedIPs.Contains(Address)) {
    ErrorText =
        "Error: '" + Address + "' was already processed by this program and cannot be added.";
    return true;
  }
  return false;
}

void TfrmMain::AddLogLine(const std::string& Line) { ListBox1->AddItem(Line); }
