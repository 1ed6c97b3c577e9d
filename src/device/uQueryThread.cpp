#include "uQueryThread.h"

#include "HttpStopScope.h"

TQueryThread::TQueryThread(bool CreateSuspended, const TZarnDevice& Device,
                           const std::string& Password, bool ManualAdd)
    : FDevice(Device), FPassword(Password), FManualAdd(ManualAdd) {
  if (!CreateSuspended) Start();
}

void TQueryThread::DoDeviceReady() {
  if (OnDeviceReady) OnDeviceReady(FDevice, FErrorMessage, FIndex, FCount, FManualAdd);
}

void TQueryThread::Execute() {
  const tk::HttpStopScope stopScope(FStop.get_token());
  // The password-entry road starts from a listed master whose login already
  // filled its node addresses: only the nodes are read then.
  if (FPassword.empty() || FManualAdd) {
    FErrorMessage.clear();
    FDevice = QueryDevice(FDevice.IPv4Address, FDevice.IPv6Address, FDevice.NodeName,
                          FDevice.SerialNumber, FDevice.ProductClass, FDevice.DomainName,
                          FPassword, FErrorMessage);
    Synchronize([this] { DoDeviceReady(); });
  }

  if (!FDevice.IsDomainMaster || FDevice.NodeAddresses.empty()) return;
  const TZarnDevice master = FDevice;
  FCount = static_cast<std::int32_t>(master.NodeAddresses.size());
  for (std::int32_t i = 1; i <= FCount; ++i) {
    if (Terminated()) return;
    FErrorMessage.clear();
    FDevice = QueryDevice(master.NodeAddresses[i - 1], "", "", "", "", "", FPassword,
                          FErrorMessage);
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
