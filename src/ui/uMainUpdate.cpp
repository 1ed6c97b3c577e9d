// The two action buttons of the device list: password entry and update start.
#include "uMain.h"

#include <optional>

#include "uDeviceData.h"
#include "uDeviceRows.h"
#include "uFirmwareVersion.h"

namespace {

using namespace device_rows;

// The entry of Devices that a device row shows: the number of device rows
// above it.
std::int32_t ListedIndexOfRow(const tk::ListView& list, int row) {
  std::int32_t index = 0;
  for (int i = 0; i < row; ++i)
    if (IsDeviceRow(list.Item(i))) ++index;
  return index;
}

}  // namespace

void TfrmMain::btnPasswordClick() {
  tk::ListItem* first = ListView1->Selected();
  if (!first) return;
  int row = first->Index();
  if (!IsDeviceRow(*first)) ++row;  // a header stands for its first device
  if (row >= ListView1->Count()) return;
  const std::int32_t index = DeviceIndexOfRow(row);
  if (index < 0 || index >= static_cast<std::int32_t>(Devices.size())) return;

  // Reports of running queries are served while the box is open and below, and
  // may insert rows and devices above this one: follow the row, not the number.
  tk::ListItem* item = &ListView1->Item(row);
  const TZarnDevice& asked = Devices[static_cast<std::size_t>(index)];
  const std::optional<std::string> entered =
      tk::PasswordBox("Password protected device",
                      "Please enter the web interface password of the device '" + asked.NodeName +
                          "' (IP address " + ShownAddress(asked) + "):");
  const std::string password = entered.value_or("");
  if (password.empty()) return;

  StopDiscovery();
  tk::App().ProcessMessages();
  // The entry the row shows now, or null when the row has gone.
  const auto listedEntry = [&]() -> TZarnDevice* {
    row = ListView1->IndexOf(item);
    if (row < 0) return nullptr;
    const std::int32_t listed = ListedIndexOfRow(*ListView1, row);
    if (listed >= static_cast<std::int32_t>(Devices.size())) return nullptr;
    return &Devices[static_cast<std::size_t>(listed)];
  };
  TZarnDevice* entry = listedEntry();
  if (!entry) return;

  std::string error;
  bool loggedIn;
  {
    const TDataNotesScope notes;
    loggedIn = CheckPassword(*entry, password, error);
    if (!notes.Notes().empty())
      ListBox1->AddItem("[I] [Query] " + ShownAddress(*entry) + ": " + notes.Text());
  }
  // A close asked for while the check blocked the window is served first;
  // the window then only winds down. Reports served meanwhile may move rows.
  tk::App().ProcessMessages();
  if (tk::App().Terminated()) return;
  entry = listedEntry();
  if (!entry) return;
  TZarnDevice& device = *entry;

  if (!loggedIn) {
    UpdateDeviceCounts();
    tk::ShowMessageBox(tk::MessageKind::Error, "Login error", error, tk::MessageButtons::Ok);
    return;
  }

  if (ListView1->SelectedCount() > 1 && !device.NodeAddresses.empty()) ListView1->ClearSelection();

  ListView1->BeginUpdate();
  item->SetImageIndex(DeviceImage(device, ""));  // the password is known now
  if (row > 0 && !IsDeviceRow(ListView1->Item(row - 1)))
    ListView1->Item(row - 1).SetCaption(DomainWithNodesCaption(device));
  item->SetSubItem(RoleColumn, device.NodeTypeText);
  item->SetSubItem(FirmwareColumn, device.FirmwareVersion);
  item->SetSubItem(UptimeColumn, device.Uptime);
  item->SetSubItem(SerialColumn, device.SerialNumber);
#ifdef _WIN32
  FollowFilledColumns(*ListView1, device);
#endif
  ListView1->EndUpdate();

  if (device.NodeAddresses.empty()) {
    UpdateDeviceCounts();
    ListView1SelectItem(nullptr, ListView1->Selected(), true);
    return;
  }

  // The nodes become known only now; a query thread adds them to the block.
  btnPassword->SetEnabled(false);
  btnUpdate->SetEnabled(false);
  StartQueryThread(AnnouncementOf(device), {.Password = password, .ReuseListed = true});
}

void TfrmMain::btnUpdateClick() {
  if (ListView1->SelectedCount() == 0) return;
  StopDiscovery();
  UpdateDeviceCounts();

  TZarnDeviceArray others, masters;
  int skipped = 0;
  std::size_t listed = 0;
  for (int row = 0; row < ListView1->Count(); ++row) {
    const tk::ListItem& item = ListView1->Item(row);
    if (!IsDeviceRow(item)) continue;
    const std::size_t index = listed++;
    if (!item.Selected() || index >= Devices.size()) continue;
    const TZarnDevice& device = Devices[index];
    // A locked device is skipped, as the notice says: without its password
    // the upload could only fail.
    if (IsLocked(device))
      ++skipped;
    else if (IsSupportedFirmware(device.FirmwareVersion))
      (device.IsDomainMaster ? masters : others).push_back(device);
  }
  // Masters last: their nodes are reached through them.
  TZarnDeviceArray list = std::move(others);
  list.insert(list.end(), masters.begin(), masters.end());

  if (list.empty()) {
    std::string text = "No device is selected that can be updated.";
    if (skipped > 0)
      text += " But " + std::to_string(skipped) +
              " devices cannot be accessed because of unknown passwords.";
    tk::ShowMessageBox(tk::MessageKind::Warning, Caption(), text, tk::MessageButtons::Ok);
    return;
  }

  std::string question;
  if (list.size() == 1)
    question = "Do you want to update the firmware of the device '" + list.front().NodeName +
               "' (IP address " + ShownAddress(list.front()) + ") now?";
  else
    question = "Update " + std::to_string(list.size()) + " selected devices now?";

  const std::string paragraph = std::string(tk::LineBreak) + std::string(tk::LineBreak);
  if (skipped == 1)
    question =
        "Notice: One selected device is password protected and cannot be updated. It "
        "will be skipped." +
        paragraph + question;
  else if (skipped > 1)
    question = "Notice: " + std::to_string(skipped) +
               " selected devices are password protected and cannot be updated. They will be "
               "skipped." +
               paragraph + question;

  if (tk::ShowMessageBox(tk::MessageKind::Information, Caption(), question,
                         tk::MessageButtons::YesNo) == tk::DialogResult::Yes)
    StartUpload(std::move(list));
}

void TfrmMain::StartUpload(TZarnDeviceArray List) {
  if (FUploadThread && !FUploadThread->Finished()) return;
  FUploadThread.reset();

  const int count = static_cast<int>(List.size());
  if (count >= 2) {
    Label2->SetCaption("0 of " + std::to_string(count) + " devices are done");
    Label2->Show();
    ProgressBar6->SetMax(count);
    ProgressBar6->SetPosition(0);
    ProgressBar6->Show();
  } else {
    Label2->Hide();
    ProgressBar6->Hide();
  }
  PageControl1->SetActivePageIndex(PageFirmwareUpdate);
  btnUpdate->SetEnabled(false);

  // Kept only once started: a thread that never ran would block every later start.
  auto thread = std::make_unique<TUploadThread>(true, List, FUploadWorkHandlers);
  thread->OnStatus = [this](TUploadStatus Status) { UploadStatus(std::move(Status)); };
  thread->Start();
  FUploadThread = std::move(thread);
  // Only a started run gives "&Restart discovery" back (its final report):
  // when the system refuses the thread, the error shows and the way back stays.
  btnDiscovery->SetEnabled(false);
}
