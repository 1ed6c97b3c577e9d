#include "uQueryThread.h"

#include "HttpStopScope.h"
#include "uDeviceData.h"

TQueryThread::TQueryThread(bool /*CreateSuspended*/, const TZarnDevice& Device,
                           const std::string& Password, bool ManualAdd)
    : FDevice(Device), FPassword(Password), FManualAdd(ManualAdd) {}

void TQueryThread::DoDeviceReady() {
  if (OnLog && !FNotes.empty()) {
    const std::string& address =
        FDevice.IPv4Address.empty() ? FDevice.IPv6Address : FDevice.IPv4Address;
    OnLog("[I] [Query] " + address + ": " + FNotes);
  }
  if (OnDeviceReady) OnDeviceReady(FDevice, FErrorMessage, FIndex, FCount, FManualAdd);
}

TZarnDevice TQueryThread::Read(const TDeviceAnnouncement& announced) {
  const TDataNotesScope notes;
  TZarnDevice device = QueryDevice(announced, FPassword, FErrorMessage);
  FNotes = notes.Text();
  return device;
}

void TQueryThread::Execute() {
  const tk::HttpStopScope stopScope(FStop.get_token());
  // The password-entry road starts from a listed master whose login already
  // filled its node addresses: only the nodes are read then.
  if (FPassword.empty() || FManualAdd) {
    FErrorMessage.clear();
    FDevice = Read(AnnouncementOf(FDevice));
    Synchronize([this] { DoDeviceReady(); });
  }

  if (!FDevice.IsDomainMaster || FDevice.NodeAddresses.empty()) return;
  const TZarnDevice master = FDevice;
  FCount = static_cast<std::int32_t>(master.NodeAddresses.size());
  for (std::int32_t i = 1; i <= FCount; ++i) {
    if (Terminated()) return;
    FErrorMessage.clear();
    FDevice = Read({.IPv4Address = master.NodeAddresses[i - 1]});
    FDevice.DomainMasterMac = master.MacAddress;
    FDevice.DomainName = master.DomainName;
    FIndex = i;
    if (Terminated()) return;
    Synchronize([this] { DoDeviceReady(); });
  }
}

void TQueryThread::Abort() {
  Terminate();
  FStop.request_stop();
}
