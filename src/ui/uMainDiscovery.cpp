// Discovery control: the run's start and stop, the query cycle of each timer
// tick, the discovery server's three events and the start of query threads.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "MainLoop.h"
#include "Text.h"
#include "uAddNew.h"
#include "uAddressNormalize.h"
#include "uBuildTimestamp.h"
#include "uDNSResponse.h"
#include "uDeviceRows.h"
#include "uFirmwareVersion.h"
#include "uMDNS.h"
#include "uMain.h"

namespace {

#ifdef _WIN32
constexpr char OperatingSystemName[] = "Win64";
#else
constexpr char OperatingSystemName[] = "Linux";
#endif
// The network library version that the discovery-start line names.
constexpr char NetworkLibraryVersion[] = "10.6.3.11";

std::string TimeStamp() { return tk::FormatNow("yyyy-mm-dd hh:nn:ss"); }

std::string DiscoveryStartLine() {
  const TBuildTimestamp built = BuildTimestamp();
  char date[32];
  std::snprintf(date, sizeof date, "%d-%02d-%02d", built.Year, built.Month, built.Day);
  return "[" + TimeStamp() + "] Discovery start. OS: " + OperatingSystemName +
         ", Library version: " + NetworkLibraryVersion + ", Compile timestamp: " + date + " " +
         built.Time;
}

// One query cycle into the debug log. Its errors go on to the caller; the
// lines written before them are shown either way.
bool SendQueryCycle(tk::ListBox& log) {
  try {
    const bool sent = SendMDNSQuery(log.Items());
    log.ItemsChanged();
    return sent;
  } catch (...) {
    log.ItemsChanged();
    throw;
  }
}

// Parses an answer without writing its records to the log; false when it
// cannot be parsed.
bool ParseQuietly(const std::vector<std::uint8_t>& data, TDeviceAnnouncement& announced,
                  bool& supported) {
  tk::StringList unlogged;
  try {
    supported = ParseDNSResponse(SupportedModelPrefixes, data, announced, unlogged);
    return true;
  } catch (const tk::DnsParseError&) {
    return false;
  }
}

}  // namespace

void TfrmMain::StartDiscovery() {
  if (Timer1.Enabled() || FAddingNodes) return;

  ProgressBar1->SetStyle(tk::ProgressStyle::Marquee);
  ProgressBar2->SetStyle(tk::ProgressStyle::Marquee);
  lblDiscoveryStatus->SetCaption("Scanning for more devices ...");
  lblLocked->SetCaption("");
  lblCanUpdate->SetCaption("");
  lblNoUpdate->SetCaption("");
  btnPassword->SetEnabled(false);
  btnUpdate->SetEnabled(false);
  PageControl1->SetActivePageIndex(PageScanning);
#ifdef _WIN32
  // The emptied list keeps its column widths until a device fills them again.
  for (int subItem : {device_rows::RoleColumn, device_rows::FirmwareColumn,
                      device_rows::SerialColumn})
    ListView1->SetColumnAutoSize(device_rows::ListColumnOf(subItem), false);
#endif
  ListView1->ClearSelection();
  ListView1->Clear();
  Devices.clear();
  ProcessedIPs.Clear();
  FUnsupportedSenders.Clear();
  FSendersForgotten = false;

  ListBox1->AddItem(DiscoveryStartLine());
  // A first cycle that fails is shown like any handler's error, and the timer
  // still starts, so that the next tick tries again: with the timer off the
  // Scanning page would wait for ever.
  bool sent = true;
  tk::RunGuarded([&] { sent = SendQueryCycle(*ListBox1); });
  if (!sent) Label4->Show();
  Timer1.SetEnabled(true);
}

void TfrmMain::StopDiscovery() {
  Timer1.SetEnabled(false);
  ProgressBar1->SetStyle(tk::ProgressStyle::Normal);
  ProgressBar2->SetStyle(tk::ProgressStyle::Normal);
  StopMDNS();
  Label4->Hide();
  Label16->Hide();
  btnSaveLog1->Hide();
  btnAdd1->Hide();
}

void TfrmMain::Timer1Timer() {
  if (FAddingNodes) return;
  if (!SendQueryCycle(*ListBox1)) return;
  if (Label4->Visible()) {
    Label4->Hide();
  } else {
    Label16->Show();
    btnSaveLog1->Show();
    btnAdd1->Show();
  }
}

void TfrmMain::btnDiscoveryClick() { StartDiscovery(); }

void TfrmMain::MDNSServerAfterBind(tk::UdpServer& Sender) {
  ListBox1->AddItem("[" + TimeStamp() + "] [I] [mDNS] The UDP server is now active with " +
                    std::to_string(Sender.BindingCount()) + " bindings");
}

void TfrmMain::MDNSServerUDPRead(const std::vector<std::uint8_t>& AData,
                                 const tk::UdpBinding& ABinding, const tk::UdpPeer& APeer) {
  if (APeer.port != MDNSPort) return;
  if (FAddingNodes) return;
  // In the form of local addresses, without the zone of a link-local sender.
  const std::string sender = NormalizeAddressText(APeer.address);
  if (ProcessedIPs.Contains(sender)) return;

  TDeviceAnnouncement announced;
  bool supported = false;
  if (FUnsupportedSenders.Contains(sender)) {
    // Logged once already. Its answers are still read: a device may answer
    // for another service first, or another host may have answered in its
    // name, and one datagram must not hide a device for the whole run.
    if (!ParseQuietly(AData, announced, supported) || !supported) return;
  } else {
    if (ListBox1->Count() > 0) ListBox1->AddItem("");
    ListBox1->AddItem("[" + TimeStamp() + "] [I] [mDNS] Sender: " + sender + ", Receiver: " +
                      ABinding.localAddress + " (Len: " + std::to_string(AData.size()) + ")");
    try {
      supported = ParseDNSResponse(SupportedModelPrefixes, AData, announced, ListBox1->Items());
    } catch (...) {
      // The server reports the error; the sender stays unmarked so that its
      // next answer is tried again.
      ListBox1->ItemsChanged();
      throw;
    }
    ListBox1->ItemsChanged();
  }

  const std::string& ipv4 = announced.IPv4Address;
  const bool queried = supported && !ipv4.empty() && !ProcessedIPs.Contains(ipv4);
  if (queried) {
    if (ipv4 != sender) ProcessedIPs.Add(ipv4);
    StartQueryThread(announced);
  }
  RememberSender(sender, supported, queried);
}

void TfrmMain::RememberSender(const std::string& Sender, bool Supported, bool Queried) {
  // A sender that named a supported model is handled: its further datagrams
  // are dropped. One that named none is only kept quiet.
  const int remembered = ProcessedIPs.Count() + FUnsupportedSenders.Count();
  if (Queried || remembered < MaxProcessedSenders) {
    if (Supported)
      ProcessedIPs.Add(Sender);
    else
      FUnsupportedSenders.Add(Sender);
  } else if (!FSendersForgotten) {
    FSendersForgotten = true;
    ListBox1->AddItem("[E] [mDNS] " + std::to_string(MaxProcessedSenders) +
                      " addresses handled in this discovery run: further senders that name no "
                      "new device are not remembered");
  }
}

void TfrmMain::MDNSServerUDPException(const tk::UdpBinding&, const std::string& AMessage,
                                      const std::string&) {
  ListBox1->AddItem("[E] [mDNS] UDP server exception: " + AMessage);
}

void TfrmMain::StartQueryThread(const TDeviceAnnouncement& Announced,
                                const TQueryOptions& Options) {
  TZarnDevice device;
  if (Options.ReuseListed) {
    const auto listed = std::find_if(Devices.begin(), Devices.end(), [&](const TZarnDevice& d) {
      return (!Announced.IPv4Address.empty() && d.IPv4Address == Announced.IPv4Address) ||
             (!Announced.IPv6Address.empty() && d.IPv6Address == Announced.IPv6Address);
    });
    if (listed == Devices.end()) return;
    device = *listed;
  } else {
    device = DeviceOfAnnouncement(Announced);
  }

  auto thread = std::make_unique<TQueryThread>(true, device, Options.Password, Options.ManualAdd);
  const unsigned opening = Options.ManualAdd && frmAddNew != nullptr ? frmAddNew->Opening() : 0;
  thread->OnDeviceReady = [this, opening](TZarnDevice Device, std::string ErrorMessage,
                                          std::int32_t Index, std::int32_t Count, bool Manual) {
    struct Restore {
      unsigned& field;
      unsigned value;
      ~Restore() { field = value; }
    } restore{FReportOpening, std::exchange(FReportOpening, opening)};
    // The close ends the queries: what they report then is no device.
    if (FClosing) return;
    QueryResult(std::move(Device), std::move(ErrorMessage), Index, Count, Manual);
  };
  thread->OnLog = [this](const std::string& Line) { ListBox1->AddItem(Line); };
  thread->OnTerminate = [this](tk::Thread* Sender) { QueryThreadTerminated(Sender); };
  // On a worker: a start never waits for a system thread to be created.
  thread->Start(FQueryWorkers);
  const std::uint64_t number = thread->StartNumber();
  FQueryThreads.push_back(std::move(thread));
  ListBox1->AddItem("QueryThread created " + std::to_string(number));
}
