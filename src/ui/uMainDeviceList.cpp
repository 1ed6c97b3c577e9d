// The device list: query reports inserted under their domain headers, the
// status line and legend, and the list's selection rules.
#include <string>

#include "Text.h"
#include "uAddNew.h"
#include "uDeviceIdentity.h"
#include "uDeviceRows.h"
#include "uFirmwareVersion.h"
#include "uMain.h"

namespace {

using namespace device_rows;

std::string HeaderCaption(const TZarnDevice& device) {
  if (device.DomainName.empty()) return "[Unknown Domain]";
  if (IsLocked(device)) return "Domain: " + device.DomainName;
  return DomainWithNodesCaption(device);
}

// A new row, or a listed one shown anew.
void FillDeviceRow(tk::ListItem& row, const TZarnDevice& device, const std::string& error) {
  std::string caption = "    " + device.NodeName;
  if (!error.empty()) caption += " (" + error + ")";
  row.SetCaption(caption);
  row.SetImageIndex(DeviceImage(device, error));
  row.SetSubItem(RoleColumn, device.NodeTypeText);
  row.SetSubItem(AddressColumn, ShownAddress(device));
  row.SetSubItem(FirmwareColumn, device.FirmwareVersion);
  row.SetSubItem(UptimeColumn, device.Uptime);
  row.SetSubItem(SerialColumn, device.SerialNumber);
}

// Right behind the last listed device whose MacAddress or DomainMasterMac is
// the master's, or -1. From the end: a domain's nodes arrive while its block
// is among the last, so the search stays short however long the list is.
int PositionBehindBlock(const TZarnDeviceArray& devices, const std::string& masterMac) {
  for (std::size_t i = devices.size(); i-- > 0;)
    if (devices[i].MacAddress == masterMac || devices[i].DomainMasterMac == masterMac)
      return static_cast<int>(i) + 1;
  return -1;
}

// The row right below the position-th device row (counted from 1), found
// from the end of the list, where `deviceRows` device rows are.
int RowBelowDevice(const tk::ListView& list, int deviceRows, int position) {
  int fromEnd = deviceRows - position;  // device rows below the one wanted
  for (int r = list.Count() - 1; r >= 0; --r) {
    if (!IsDeviceRow(list.Item(r))) continue;
    if (fromEnd-- == 0) return r + 1;
  }
  return list.Count();
}

// The row of the listed-th device (counted from 0), found from the end of the
// list, where `deviceRows` device rows are.
int RowOfDevice(const tk::ListView& list, int deviceRows, int listed) {
  return RowBelowDevice(list, deviceRows, listed + 1) - 1;
}

// The singular text for exactly one, the plural text after the number otherwise.
std::string CountText(int count, const std::string& one, const std::string& more) {
  return count == 1 ? one : std::to_string(count) + more;
}

}  // namespace

void TfrmMain::QueryResult(TZarnDevice Device, std::string ErrorMessage, std::int32_t Index,
                           std::int32_t Count, bool ManualAdd) {
  // A manual add's report reaches the dialog only in the showing that started
  // the query, not in one opened again since.
  const bool dialogOpen = frmAddNew != nullptr && frmAddNew->Visible() &&
                          (FReportOpening == 0 || FReportOpening == frmAddNew->Opening());

  // Progress of adding a domain's regular nodes, one report at a time.
  auto showNodeProgress = [&] {
    if (!FAddingNodes) {
      FAddingNodes = true;
      ProgressBar2->SetStyle(tk::ProgressStyle::Normal);
      ProgressBar2->SetSmooth(true);
      ProgressBar2->SetMax(Count);
      btnPassword->SetEnabled(false);
      btnUpdate->SetEnabled(false);
      btnAdd2->SetEnabled(false);
    }
    lblDiscoveryStatus->SetCaption("Please wait. Adding " + std::to_string(Index) + " of " +
                                   std::to_string(Count) + " regular nodes of domain '" +
                                   Device.DomainName + "'.");
    ProgressBar2->SetPosition(Index);
    if (Index == Count) {
      ProgressBar2->SetStyle(tk::ProgressStyle::Marquee);
      ProgressBar2->SetSmooth(false);
      ProgressBar2->SetPosition(0);
      FAddingNodes = false;
      btnAdd2->SetEnabled(!FPasswordCheck);
      ListView1SelectItem(nullptr, ListView1->Selected(), false);
    }
  };

  // Manual-add outcome: a failure goes to the log and the dialog, not the list.
  if (ManualAdd) {
    if (!ErrorMessage.empty()) {
      ListBox1->AddItem("[E] [AddDevice] IPv4: " + Device.IPv4Address +
                        ", IPv6: " + Device.IPv6Address + ", Error: " + ErrorMessage);
      if (dialogOpen) {
        const std::string shown = ErrorMessage.starts_with("HTTP error ")
                                      ? "This is not a Tessarion device."
                                      : ErrorMessage;
        frmAddNew->ShowError("Error: " + shown + std::string(tk::LineBreak) +
                                           Device.IPv4Address + " " + Device.IPv6Address);
      }
      if (Count >= 2) {
        showNodeProgress();
        // The last node ended the node-adding state: the status line shows
        // discovery again.
        if (!FAddingNodes) UpdateDeviceCounts();
      }
      return;
    }
    if (dialogOpen) frmAddNew->Close();
  }

  if (Count >= 2) showNodeProgress();

  // Discovery has handled this node's address in this run already.
  if (Count >= 1 && ProcessedIPs.Contains(Device.IPv4Address)) {
    UpdateDeviceCounts();
    return;
  }

  if (AutoMode) {
    AutoUpdateDevice(ErrorMessage, Device);
    return;
  }

  // One row per device: a device listed already (found by itself after its
  // master, added by hand, or reported late by a query of the previous run)
  // keeps its row. A row that shows a failed read takes the device's first
  // good report instead, so that a node its master could not reach becomes
  // usable once it answers by itself.
  if (const int listed = IndexOfSameDevice(Devices, Device); listed >= 0) {
    tk::ListItem& row =
        ListView1->Item(RowOfDevice(*ListView1, static_cast<int>(Devices.size()), listed));
    if (ErrorMessage.empty() && row.ImageIndex() == ImageFailed) {
      Devices[static_cast<std::size_t>(listed)] = Device;
      ListView1->BeginUpdate();
      FillDeviceRow(row, Device, ErrorMessage);
#ifdef _WIN32
      FollowFilledColumns(*ListView1, Device);
#endif
      ListView1->EndUpdate();
    }
    UpdateDeviceCounts();
    return;
  }

  // Right behind the last listed device of the same domain master; the device
  // a thread was started for always opens a block of its own.
  const int position = Count >= 1 && !Device.DomainMasterMac.empty()
                           ? PositionBehindBlock(Devices, Device.DomainMasterMac)
                           : -1;

  ListView1->BeginUpdate();
  tk::ListItem* row = nullptr;
  if (position >= 0 && position < static_cast<int>(Devices.size())) {
    const int rowIndex = RowBelowDevice(*ListView1, static_cast<int>(Devices.size()), position);
    Devices.insert(Devices.begin() + position, Device);
    row = &ListView1->InsertItem(rowIndex);
  } else {
    Devices.push_back(Device);
    if (position == -1) {
      tk::ListItem& header = ListView1->AddItem();
      header.SetCaption(HeaderCaption(Device));
      header.SetImageIndex(ImageHeader);
    }
    row = &ListView1->AddItem();
  }
  FillDeviceRow(*row, Device, ErrorMessage);
#ifdef _WIN32
  FollowFilledColumns(*ListView1, Device);
#endif
  ListView1->EndUpdate();

  UpdateDeviceCounts();
  if (PageControl1->ActivePageIndex() == PageScanning && !Devices.empty())
    PageControl1->SetActivePageIndex(PageSelectDevice);
}

void TfrmMain::UpdateDeviceCounts() {
  int locked = 0, canUpdate = 0, migrated = 0;
  for (const TZarnDevice& device : Devices) {
    if (IsLocked(device)) ++locked;
    if (IsSupportedFirmware(device.FirmwareVersion)) ++canUpdate;
    if (device.FirmwareVersion == FinalFirmwareVersion) ++migrated;
  }

  // The status line says what is going on while nodes are added or a
  // password is checked.
  if (!FAddingNodes && !FPasswordCheck) {
    const int found = static_cast<int>(Devices.size());
    if (Timer1.Enabled()) {
      lblDiscoveryStatus->SetCaption(CountText(found, "1 device found.", " devices found.") +
                                     " Scanning for more devices ...");
    } else {
      ProgressBar2->SetStyle(tk::ProgressStyle::Normal);
      lblDiscoveryStatus->SetCaption(CountText(found, "1 device found.", " devices found.") +
                                     " Discovery finished.");
    }
  }

  lblLocked->SetCaption(CountText(locked,
                                  "1 device cannot be accessed because of password protection",
                                  " devices cannot be accessed because of password protection"));
  lblCanUpdate->SetCaption(
      CountText(canUpdate, "1 device can be updated", " devices can be updated"));
  lblNoUpdate->SetCaption(
      CountText(migrated, "1 device is already migrated", " devices are already migrated"));
}

std::int32_t TfrmMain::DeviceIndexOfRow(std::int32_t Row) {
  const int selected = ListView1->SelectedCount();
  if (selected != 1 && selected != 2) return -1;
  if (selected == 2) {
    const int first = ListView1->Selected()->Index();
    if (first + 1 >= ListView1->Count() || !ListView1->Item(first + 1).Selected()) return -1;
  }
  if (Row < 0 || Row >= ListView1->Count()) return -1;

  std::int32_t count = -1;
  for (int r = 0; r <= Row; ++r) {
    const tk::ListItem& row = ListView1->Item(r);
    if (!IsDeviceRow(row)) continue;
    ++count;
    if (row.Selected()) return count;
  }
  // A header stands for the first device of its block.
  return IsDeviceRow(ListView1->Item(Row)) ? count : count + 1;
}

void TfrmMain::ListView1SelectItem(tk::ListView*, tk::ListItem* Item, bool Selected) {
  if (Item != nullptr && Selected) {
    const int image = Item->ImageIndex();
    if (image != ImageLocked && image != ImageHeader && image != ImageCanUpdate)
      Item->SetSelected(false);
  }

  // The entry a row stands for, or null.
  auto deviceOf = [this](const tk::ListItem* row) -> const TZarnDevice* {
    if (row == nullptr) return nullptr;
    const std::int32_t index = DeviceIndexOfRow(row->Index());
    if (index < 0 || index >= static_cast<std::int32_t>(Devices.size())) return nullptr;
    return &Devices[static_cast<std::size_t>(index)];
  };
  auto anySelectedCanUpdate = [this] {
    for (int r = 0; r < ListView1->Count(); ++r)
      if (ListView1->Item(r).Selected() && ListView1->Item(r).ImageIndex() == ImageCanUpdate)
        return true;
    return false;
  };

  const int selected = ListView1->SelectedCount();
  bool password = false, update = false;
  if (!FAddingNodes && !FPasswordCheck && selected > 0) {
    const tk::ListItem* first = ListView1->Selected();
    // With three or more rows selected no row stands for a device.
    const TZarnDevice* device = deviceOf(first);
    password = device != nullptr && IsLocked(*device);
    update = selected == 1 ? IsDeviceRow(*first) && device != nullptr &&
                                 IsSupportedFirmware(device->FirmwareVersion)
                           : anySelectedCanUpdate();
  }
  btnPassword->SetEnabled(password);
  btnUpdate->SetEnabled(update);
}

void TfrmMain::SelectDomainNodes(tk::ListItem* Item) {
  if (Item == nullptr || !Item->Selected() || !Item->Focused() || IsDeviceRow(*Item)) return;
  for (int r = Item->Index() + 1; r < ListView1->Count(); ++r) {
    tk::ListItem& row = ListView1->Item(r);
    if (!IsDeviceRow(row)) break;
    if (row.ImageIndex() == ImageLocked || row.ImageIndex() == ImageCanUpdate)
      row.SetSelected(true);
  }
}

void TfrmMain::ListView1Change(tk::ListItem* Item, tk::ItemChange Change) {
  if (Change == tk::ItemChange::State) SelectDomainNodes(Item);
}

void TfrmMain::ListView1KeyDown(std::uint16_t& Key, tk::ShiftState Shift) {
#ifndef _WIN32
  // Ctrl+Space would toggle the focused row past the selection rules.
  if (Shift.ctrl && Key == tk::keys::Space) Key = tk::keys::Select;
#else
  (void)Key;
  (void)Shift;
#endif
}

void TfrmMain::ListView1MouseUp(tk::MouseButton, tk::ShiftState, int, int) {
  // A click on a header that is selected already changes no state, so only
  // the release selects its block's devices.
  SelectDomainNodes(ListView1->Selected());
}
