// The two action buttons of the device list: password entry and update start.
#include "uMain.h"

#include <optional>

#include "uDeviceIdentity.h"
#include "uDeviceRows.h"
#include "uFirmwareVersion.h"

namespace {

using namespace device_rows;

// The entry of Devices that stands for the device, or -1. A device that names
// neither a MAC nor an IPv4 address is known by its IPv6 address.
int ListedIndexOf(const TZarnDevice& device) {
  if (!device.MacAddress.empty() || !device.IPv4Address.empty())
    return IndexOfSameDevice(Devices, device);
  for (std::size_t i = 0; i < Devices.size(); ++i)
    if (!device.IPv6Address.empty() && Devices[i].IPv6Address == device.IPv6Address)
      return static_cast<int>(i);
  return -1;
}

// The row that shows the listed-th entry of Devices, or -1.
int RowOfListed(const tk::ListView& list, int listed) {
  for (int row = 0; row < list.Count(); ++row)
    if (IsDeviceRow(list.Item(row)) && listed-- == 0) return row;
  return -1;
}

}  // namespace

void TfrmMain::btnPasswordClick() {
  if (FPasswordCheck) return;  // one check at a time
  const tk::ListItem* first = ListView1->Selected();
  if (!first) return;
  int row = first->Index();
  if (!IsDeviceRow(*first)) ++row;  // a header stands for its first device
  if (row >= ListView1->Count()) return;
  const std::int32_t index = DeviceIndexOfRow(row);
  if (index < 0 || index >= static_cast<std::int32_t>(Devices.size())) return;

  // A copy: reports of running queries are served while the box is open and
  // may insert rows and devices above this one. The device is found again by
  // its identity, never by a row or an entry kept across the box.
  const TZarnDevice asked = Devices[static_cast<std::size_t>(index)];
  const std::optional<std::string> entered =
      tk::PasswordBox("Password protected device",
                      "Please enter the web interface password of the device '" + asked.NodeName +
                          "' (IP address " + ShownAddress(asked) + "):");
  const std::string password = entered.value_or("");
  if (password.empty()) return;

  StopDiscovery();
  const int listed = ListedIndexOf(asked);
  if (listed < 0) return;
  StartPasswordCheck(Devices[static_cast<std::size_t>(listed)], password);
}

void TfrmMain::StartPasswordCheck(const TZarnDevice& Device, const std::string& Password) {
  // The check runs on a copy while the window serves its events; the listed
  // entry takes the result only once the login and its logout succeeded.
  auto check = std::make_unique<TPasswordCheckThread>(Device, Password);
  check->OnTerminate = [this](tk::Thread*) {
    tk::PostWindowMessage(MessageHandle(), LM_PASSWORDCHECKED, 0, 0);
  };
  check->Start();
  FPasswordCheck = std::move(check);
  // Whatever could start another check, an update or a manual add waits.
  for (tk::Button* button : {btnPassword, btnUpdate, btnAdd1, btnAdd2}) button->SetEnabled(false);
  lblDiscoveryStatus->SetCaption("Checking the password of '" + Device.NodeName + "' (" +
                                 ShownAddress(Device) + ") ...");
}

void TfrmMain::LMPasswordChecked(const tk::Message&) {
  // A check cut by the window's close is waited for and freed there.
  if (!FPasswordCheck || !FPasswordCheck->Finished() || FPasswordCheck->Terminated()) return;
  const std::unique_ptr<TPasswordCheckThread> check = std::move(FPasswordCheck);
  check->WaitFor();
  PasswordChecked(*check);
}

void TfrmMain::PasswordChecked(const TPasswordCheckThread& Check) {
  btnAdd1->SetEnabled(true);
  btnAdd2->SetEnabled(!FAddingNodes);
  if (!Check.Notes().empty())
    ListBox1->AddItem("[I] [Query] " + ShownAddress(Check.Asked()) + ": " + Check.Notes());

  // Reports served during the check may have moved the entry, or removed it.
  const int listed = Check.LoggedIn() ? ListedIndexOf(Check.Asked()) : -1;
  const int row = RowOfListed(*ListView1, listed);
  if (listed < 0 || row < 0) {
    UpdateDeviceCounts();
    ListView1SelectItem(nullptr, ListView1->Selected(), false);
    if (!Check.LoggedIn())
      tk::ShowMessageBox(tk::MessageKind::Error, "Login error", Check.ErrorText(),
                         tk::MessageButtons::Ok);
    return;
  }

  TZarnDevice& device = Devices[static_cast<std::size_t>(listed)];
  device = Check.Device();  // with the password and the data read after the login
  if (ListView1->SelectedCount() > 1 && !device.NodeAddresses.empty()) ListView1->ClearSelection();

  tk::ListItem& item = ListView1->Item(row);
  ListView1->BeginUpdate();
  item.SetImageIndex(DeviceImage(device, ""));  // the password is known now
  if (row > 0 && !IsDeviceRow(ListView1->Item(row - 1)))
    ListView1->Item(row - 1).SetCaption(DomainWithNodesCaption(device));
  item.SetSubItem(RoleColumn, device.NodeTypeText);
  item.SetSubItem(FirmwareColumn, device.FirmwareVersion);
  item.SetSubItem(UptimeColumn, device.Uptime);
  item.SetSubItem(SerialColumn, device.SerialNumber);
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
  StartQueryThread(AnnouncementOf(device), {.Password = device.Password, .ReuseListed = true});
}

void TfrmMain::btnUpdateClick() {
  if (FPasswordCheck || ListView1->SelectedCount() == 0) return;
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
