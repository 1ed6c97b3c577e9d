// Automatic update mode: the decision per queried device, one upload thread
// per device, and the Auto Mode page's count, indicator and upload lines.
#include <algorithm>
#include <string>

#include "MainLoop.h"
#include "Text.h"
#include "uDeviceIdentity.h"
#include "uFirmwareVersion.h"
#include "uMDNS.h"
#include "uMain.h"

namespace {

// The one model that automatic mode updates.
constexpr char AutoUpdateArticle[] = "6917";

constexpr int UploadBarWidth = 150;
constexpr int UploadBarHeight = 16;

bool ShouldAutoUpdate(const TZarnDevice& device) {
  return device.IsFactoryDefault && device.ProductClass == AutoUpdateArticle &&
         IsSupportedFirmware(device.FirmwareVersion);
}

std::intptr_t TagOf(tk::ThreadId id) { return static_cast<std::intptr_t>(id); }

}  // namespace

void TfrmMain::StartAutoMode() {
  PageControl1->SetActivePageIndex(PageAutoMode);
  // A first cycle that fails is shown like any handler's error, but the timer
  // still starts: nobody is there to restart discovery, and each tick retries.
  tk::RunGuarded([this] { SendMDNSQuery(ListBox1->Items()); });
  ListBox1->ItemsChanged();
  Timer1.SetEnabled(true);
}

void TfrmMain::AutoUpdateDevice(std::string ErrorText, TZarnDevice Device) {
  // One upload at a time per device: two uploads to one device at once
  // would risk its firmware.
  const bool uploading =
      std::any_of(FUploadThreads.begin(), FUploadThreads.end(), [&](const auto& thread) {
        return !thread->Finished() && HoldsSameDevice(thread->DeviceList(), Device);
      });
  const bool update = ShouldAutoUpdate(Device) && !uploading;
  if (update) {
    auto thread =
        std::make_unique<TUploadThread>(true, TZarnDeviceArray{Device}, FUploadWorkHandlers);
    TUploadThread* started = thread.get();
    thread->OnStatus = [this, started](TUploadStatus status) {
      const bool failed =
          status.Stage == TUploadStage::RunEnded && !status.FailedDevices.empty();
      UploadStatus(std::move(status));
      if (failed) KeepFailedUploadLine(started->ThreadID());
    };
    thread->OnTerminate = [this](tk::Thread* sender) { UploadThreadTerminated(sender); };
    thread->Start();
    const tk::ThreadId id = thread->ThreadID();
    FUploadThreads.push_back(std::move(thread));
    ListBox1->AddItem("UploadThread created " + std::to_string(id));
    UpdateActiveUploads();
    AddUploadControls(id, Device.SerialNumber);
  }
  ListBox1->AddItem("[" + tk::FormatNow("hh:nn:ss") + "] " + (update ? "UPDATE" : "IGNORE") +
                    ": " + Device.IPv4Address + ", " + Device.NodeName +
                    " (MT: " + Device.ProductClass + "), Firmware: " + Device.FirmwareVersion +
                    ", SN: " + Device.SerialNumber + ", Error: " + ErrorText);
}

void TfrmMain::UpdateActiveUploads() {
  const std::size_t count = FUploadThreads.size();
  Label6->SetCaption("Active uploads: " + std::to_string(count));
  Shape1->SetBrushColor(count != 0 ? tk::colors::Red : tk::colors::Green);
}

void TfrmMain::AddUploadControls(tk::ThreadId ThreadID, const std::string& Caption) {
  auto& label = Panel1->Add<tk::Label>();
  label.SetShowAccelChar(false);  // the serial number comes from the device
  label.SetTag(TagOf(ThreadID));
  label.SetCaption(Caption);
  auto& bar = Panel1->Add<tk::ProgressBar>();
  bar.SetBounds(0, 0, UploadBarWidth, UploadBarHeight);
  bar.SetTag(TagOf(ThreadID));
  bar.SetSmooth(true);
}

void TfrmMain::SetUploadProgress(tk::ThreadId ThreadID, std::int32_t Position,
                                 std::int64_t Maximum) {
  for (tk::Control* child : Panel1->Children()) {
    if (child->Tag() != TagOf(ThreadID)) continue;
    auto* bar = dynamic_cast<tk::ProgressBar*>(child);
    if (!bar) continue;
    if (Maximum > 0) bar->SetMax(static_cast<std::int32_t>(Maximum));
    bar->SetPosition(Position);
  }
}

void TfrmMain::KeepFailedUploadLine(tk::ThreadId ThreadID) {
  // Untagged, the line outlives its thread's clean-up: an unattended run
  // must still show at the end which device was not updated.
  for (tk::Control* child : Panel1->Children()) {
    if (child->Tag() != TagOf(ThreadID)) continue;
    child->SetTag(0);
    if (auto* bar = dynamic_cast<tk::ProgressBar*>(child))
      bar->SetPosition(0);
    else
      child->SetCaption(child->Caption() + ": not updated");
  }
}

void TfrmMain::RemoveUploadControls(tk::ThreadId ThreadID) {
  // From the last child: Destroy takes the control out of the list.
  const auto& children = Panel1->Children();
  for (std::size_t i = children.size(); i-- > 0;)
    if (children[i]->Tag() == TagOf(ThreadID)) children[i]->Destroy();
}
