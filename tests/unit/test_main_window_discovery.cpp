// Discovery control of the main window: the run's start and stop, the hints of
// the timer ticks, errors of a query cycle, the datagrams of the discovery
// server and the start of query threads. Discovery goes to the recording
// stand-in; query threads reach only loopback.

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "DeviceSim.h"
#include "DnsAnswerBuilder.h"
#include "DnsMessage.h"
#include "MainLoop.h"
#include "MainWindowLog.h"
#include "MainWindowTest.h"
#include "uAddressNormalize.h"
#include "uBuildTimestamp.h"
#include "uDNSResponse.h"

namespace {

using namespace tk;
using namespace mainwindowtest;
using namespace testdns;
namespace hl = tk::headless;
using Access = TfrmMainTestAccess;
using tfmtest::Log;

const TIPAddress Eth0{"eth0", 0, "192.0.2.10", tk::IPVersion::IPv4};
const TIPAddress Eth0LinkLocal{"eth0", 2, "FE80:0:0:0:200:FF:FE00:5301", tk::IPVersion::IPv6};

const UdpBinding V4Binding{"192.0.2.10", 0, IPVersion::IPv4};
const UdpBinding V6Binding{"::", 0, IPVersion::IPv6};

// A device's answer: a TXT record of a supported model (or not) and an A record
// when an address is given.
Bytes Answer(const std::string& ipv4, bool supportedModel = true) {
  AnswerBuilder b;
  const std::string instance =
      std::string(supportedModel ? "Tessarion LAN 4TE 123456" : "Printer 9000") +
      "._http._tcp.local";
  b.Record(Name(instance), tk::DnsType::TXT, TxtData({"SN=123456", "MT=1234567", "domain=Office"}));
  if (!ipv4.empty()) b.Record(Name("tessarion-123456.local"), tk::DnsType::A, AData(ipv4));
  return b.Build();
}

// "[yyyy-mm-dd hh:nn:ss] rest" gives "rest"; anything else stays as it is.
std::string WithoutTimeStamp(const std::string& line) {
  static const std::regex stamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )");
  return std::regex_replace(line, stamp, "", std::regex_constants::format_first_only);
}

class MainWindowDiscovery : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    SetMDNSAddressEnumeratorForTesting([this](tk::StringList*) { return addresses; });
  }

  void Show() {
    CreateAndShow();
    f = frmMain;
  }

  std::vector<std::string> SenderLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : Log())
      if (line.find("[mDNS] Sender: ") != std::string::npos)
        lines.push_back(WithoutTimeStamp(line));
    return lines;
  }

  std::size_t Sends() const {
    return static_cast<std::size_t>(
        std::count_if(server->calls.begin(), server->calls.end(),
                      [](const std::string& call) { return call.starts_with("SendTo"); }));
  }

  void Receive(const std::string& address, std::uint16_t port, const Bytes& data,
               const UdpBinding& binding = V4Binding) {
    ASSERT_TRUE(server->OnRead);
    server->OnRead(data, binding, UdpPeer{address, port});
  }

  // Lets the started query threads report; they only reach loopback.
  void AwaitReports(std::size_t devices) {
    ASSERT_TRUE(RunUntil([&] { return Devices.size() >= devices; }, std::chrono::seconds(20)));
  }

  TIPAddressArray addresses;
  TfrmMain* f = nullptr;
};

// ------------------------------------------------------------ start and stop

TEST_F(MainWindowDiscovery, StartEmptiesTheListAndLogsTheStartLine) {
  addresses = {Eth0};
  Show();
  f->QueryResult(TZarnDevice{}, "", 0, 0, false);
  ProcessedIPs.Add("192.0.2.50");
  f->StopDiscovery();
  f->PageControl1->SetActivePageIndex(TfrmMain::PageFirmwareUpdate);
  f->btnPassword->SetEnabled(true);
  f->lblLocked->SetCaption("x");
  const std::size_t before = Log().size();

  f->btnDiscoveryClick();  // after an update: a new run

  EXPECT_EQ(f->PageControl1->ActivePageIndex(), TfrmMain::PageScanning);
  EXPECT_EQ(f->ProgressBar1->Style(), ProgressStyle::Marquee);
  EXPECT_EQ(f->ProgressBar2->Style(), ProgressStyle::Marquee);
  EXPECT_EQ(f->lblDiscoveryStatus->Caption(), "Scanning for more devices ...");
  EXPECT_EQ(f->lblLocked->Caption(), "");
  EXPECT_FALSE(f->btnPassword->Enabled());
  EXPECT_FALSE(f->btnUpdate->Enabled());
  EXPECT_EQ(f->ListView1->Count(), 0);
  EXPECT_TRUE(Devices.empty());
  EXPECT_TRUE(ProcessedIPs.Empty());
  EXPECT_TRUE(f->Timer1.Enabled());
  EXPECT_FALSE(f->Label4->Visible());

  ASSERT_GT(Log().size(), before);
  const TBuildTimestamp built = BuildTimestamp();
  char date[16];
  std::snprintf(date, sizeof date, "%d-%02d-%02d", built.Year, built.Month, built.Day);
#ifdef _WIN32
  const std::string system = "Win64";
#else
  const std::string system = "Linux";
#endif
  EXPECT_EQ(WithoutTimeStamp(Log()[before]),
            "Discovery start. OS: " + system +
                ", Library version: 10.6.3.11, Compile timestamp: " + std::string(date) + " " +
                built.Time);
  EXPECT_NE(WithoutTimeStamp(Log()[before]), Log()[before]);
  EXPECT_TRUE(std::regex_match(built.Time, std::regex(R"(\d\d:\d\d:\d\d)")));
  EXPECT_GE(built.Month, 1);
  EXPECT_LE(built.Month, 12);
  EXPECT_GE(built.Day, 1);
  EXPECT_LE(built.Day, 31);
  EXPECT_GE(built.Year, 2024);
  // The first cycle followed, with the server's after-bind line.
  EXPECT_NE(std::find(Log().begin() + static_cast<std::ptrdiff_t>(before), Log().end(),
                      "[I] [mDNS] Adding UDP binding to 192.0.2.10 (IPv4)"),
            Log().end());
  EXPECT_GT(Sends(), 0u);
}

TEST_F(MainWindowDiscovery, AfterBindLineNamesTheNumberOfBindings) {
  addresses = {Eth0, Eth0LinkLocal};
  Show();
  const auto line = std::find_if(Log().begin(), Log().end(), [](const std::string& l) {
    return l.find("The UDP server is now active") != std::string::npos;
  });
  ASSERT_NE(line, Log().end());
  EXPECT_EQ(WithoutTimeStamp(*line), "[I] [mDNS] The UDP server is now active with 2 bindings");
  EXPECT_NE(WithoutTimeStamp(*line), *line);
}

TEST_F(MainWindowDiscovery, StopEndsTheRunAndKeepsTheList) {
  addresses = {Eth0};
  Show();
  f->QueryResult(TZarnDevice{}, "", 0, 0, false);
  ProcessedIPs.Add("192.0.2.50");
  f->Label16->Show();
  f->btnSaveLog1->Show();
  f->btnAdd1->Show();
  f->Label4->Show();
  server->calls.clear();

  f->StopDiscovery();

  EXPECT_FALSE(f->Timer1.Enabled());
  EXPECT_EQ(f->ProgressBar1->Style(), ProgressStyle::Normal);
  EXPECT_EQ(f->ProgressBar2->Style(), ProgressStyle::Normal);
  EXPECT_EQ(server->calls, (std::vector<std::string>{"Deactivate"}));
  for (Control* c : std::vector<Control*>{f->Label4, f->Label16, f->btnSaveLog1, f->btnAdd1})
    EXPECT_FALSE(c->Visible()) << c->Name();
  EXPECT_EQ(Devices.size(), 1u);
  EXPECT_EQ(ProcessedIPs.Count(), 1);
}

TEST_F(MainWindowDiscovery, RestartWhileARunGoesOnDoesNothing) {
  addresses = {Eth0};
  Show();
  f->QueryResult(TZarnDevice{}, "", 0, 0, false);
  ProcessedIPs.Add("192.0.2.50");
  const StringList log = Log();
  const std::size_t sends = Sends();

  f->btnDiscoveryClick();

  EXPECT_EQ(Log(), log);
  EXPECT_EQ(Sends(), sends);
  EXPECT_EQ(Devices.size(), 1u);
  EXPECT_EQ(ProcessedIPs.Count(), 1);
  EXPECT_EQ(f->PageControl1->ActivePageIndex(), TfrmMain::PageSelectDevice);
}

// ------------------------------------------------------------ ticks and hints

TEST_F(MainWindowDiscovery, NoNetworkHintUntilACycleGoesOutThenTheNoDevicesHint) {
  Show();  // no address: the first cycle does not go out
  EXPECT_TRUE(f->Timer1.Enabled());
  EXPECT_TRUE(f->Label4->Visible());

  EXPECT_TRUE(hl::FireTimer(f->Timer1));  // still no network
  EXPECT_TRUE(f->Label4->Visible());
  EXPECT_FALSE(f->Label16->Visible());

  addresses = {Eth0};
  EXPECT_TRUE(hl::FireTimer(f->Timer1));  // the first good cycle hides the hint
  EXPECT_FALSE(f->Label4->Visible());
  EXPECT_FALSE(f->Label16->Visible());
  EXPECT_FALSE(f->btnSaveLog1->Visible());
  EXPECT_FALSE(f->btnAdd1->Visible());

  EXPECT_TRUE(hl::FireTimer(f->Timer1));  // the next one shows the other
  EXPECT_FALSE(f->Label4->Visible());
  EXPECT_TRUE(f->Label16->Visible());
  EXPECT_TRUE(f->btnSaveLog1->Visible());
  EXPECT_TRUE(f->btnAdd1->Visible());
  EXPECT_TRUE(hl::MessageBoxes().empty());
}

TEST_F(MainWindowDiscovery, FailedCycleAfterTheStartTouchesNoHint) {
  addresses = {Eth0};
  Show();
  EXPECT_FALSE(f->Label4->Visible());
  addresses = {Eth0, Eth0LinkLocal};  // the count changes: this cycle sends nothing
  const std::size_t sends = Sends();
  EXPECT_TRUE(hl::FireTimer(f->Timer1));
  EXPECT_EQ(Sends(), sends);
  EXPECT_FALSE(f->Label4->Visible());
  EXPECT_FALSE(f->Label16->Visible());
}

// As in a tick, the error shows and the timer goes on: the next tick tries
// again and the Scanning page comes to life.
TEST_F(MainWindowDiscovery, FirstCycleErrorReachesTheErrorBoxAndTheTimerGoesOn) {
  addresses = {Eth0};
  server->failingActivations = 1;
  CreateForms();
  f = frmMain;

  App().Run();  // shows the main window at the event boundary

  EXPECT_TRUE(f->Visible());
  ASSERT_EQ(hl::MessageBoxes().size(), 1u);
  EXPECT_EQ(hl::MessageBoxes()[0].kind, MessageKind::Error);
  EXPECT_EQ(hl::MessageBoxes()[0].text, server->activationError);
  EXPECT_TRUE(f->Timer1.Enabled());
  EXPECT_FALSE(f->Label4->Visible());
  EXPECT_NE(
      std::find(Log().begin(), Log().end(), "[I] [mDNS] Adding UDP binding to 192.0.2.10 (IPv4)"),
      Log().end());

  EXPECT_TRUE(hl::FireTimer(f->Timer1));  // binds and sends
  EXPECT_GT(Sends(), 0u);
  EXPECT_TRUE(f->Label16->Visible());
  EXPECT_TRUE(f->btnSaveLog1->Visible());
  EXPECT_TRUE(f->btnAdd1->Visible());
  EXPECT_EQ(hl::MessageBoxes().size(), 1u);
}

TEST_F(MainWindowDiscovery, TickErrorReachesTheErrorBoxAndTheTimerGoesOn) {
  Show();  // no address yet
  ASSERT_TRUE(f->Label4->Visible());
  addresses = {Eth0};
  server->failingActivations = 1;

  EXPECT_TRUE(hl::FireTimer(f->Timer1));
  ASSERT_EQ(hl::MessageBoxes().size(), 1u);
  EXPECT_EQ(hl::MessageBoxes()[0].text, server->activationError);
  EXPECT_TRUE(f->Timer1.Enabled());
  EXPECT_TRUE(f->Label4->Visible());

  EXPECT_TRUE(hl::FireTimer(f->Timer1));  // the next tick binds and sends
  EXPECT_EQ(hl::MessageBoxes().size(), 1u);
  EXPECT_GT(Sends(), 0u);
  EXPECT_FALSE(f->Label4->Visible());
}

// With every cycle failing, the timer ticks on inside the error box (as the
// Windows timer does in a box's loop): those ticks are skipped, so there is
// one box at a time, and the tick after the box tries again.
TEST_F(MainWindowDiscovery, FailingTicksShowOneErrorBoxAtATime) {
  Show();  // no address yet
  addresses = {Eth0};
  server->failingActivations = 1000;
  int ticksInBox = 0;
  int boxesOpen = 0;
  hl::SetMessageBoxResponder([&](const MessageBoxRequest&) {
    if (++boxesOpen == 1)
      for (int i = 0; i < 3; ++i) ticksInBox += hl::FireTimer(f->Timer1) ? 1 : 0;
    --boxesOpen;
    return DialogResult::Ok;
  });

  EXPECT_TRUE(hl::FireTimer(f->Timer1));
  EXPECT_EQ(hl::MessageBoxes().size(), 1u);
  EXPECT_EQ(ticksInBox, 0);
  EXPECT_TRUE(f->Timer1.Enabled());

  EXPECT_TRUE(hl::FireTimer(f->Timer1));
  EXPECT_EQ(hl::MessageBoxes().size(), 2u);
  EXPECT_EQ(ticksInBox, 0);
}

TEST_F(MainWindowDiscovery, WhileNodesAreAddedTicksSendNothingAndDatagramsAreDropped) {
  addresses = {Eth0};
  Show();
  TZarnDevice node;
  node.DomainName = "Office";
  node.IPv4Address = "198.51.100.1";
  f->QueryResult(node, "", 1, 2, false);
  ASSERT_TRUE(Access::AddingNodes(*f));
  const std::size_t sends = Sends();
  const std::size_t lines = Log().size();

  EXPECT_TRUE(hl::FireTimer(f->Timer1));
  EXPECT_TRUE(hl::FireTimer(f->Timer1));
  Receive("192.0.2.20", MDNSPort, Answer("", false));

  EXPECT_EQ(Sends(), sends);
  EXPECT_EQ(Log().size(), lines);
  EXPECT_FALSE(f->Label16->Visible());
  EXPECT_FALSE(f->btnAdd1->Visible());
  EXPECT_FALSE(ProcessedIPs.Contains("192.0.2.20"));

  // A start is ignored as well.
  f->StopDiscovery();
  f->btnDiscoveryClick();
  EXPECT_FALSE(f->Timer1.Enabled());
  EXPECT_EQ(Devices.size(), 1u);

  node.IPv4Address = "198.51.100.2";
  f->QueryResult(node, "", 2, 2, false);
  ASSERT_FALSE(Access::AddingNodes(*f));
  f->btnDiscoveryClick();
  EXPECT_TRUE(f->Timer1.Enabled());
  Receive("192.0.2.20", MDNSPort, Answer(""));
  EXPECT_EQ(SenderLines().size(), 1u);
  EXPECT_TRUE(ProcessedIPs.Contains("192.0.2.20"));
}

// ------------------------------------------------------------ datagrams

struct Datagram {
  std::string address;
  std::uint16_t port;
  Bytes data;
  UdpBinding binding = V4Binding;
};

struct DatagramCase {
  const char* name;
  std::vector<Datagram> datagrams;
  std::vector<std::string> senderLines;  // without time stamps
  std::vector<std::string> processed;
  std::size_t threads;
};

TEST_F(MainWindowDiscovery, DatagramsMarkTheirSendersAndNewDevices) {
  const Bytes plain = Answer("", false);
  const Bytes device = Answer("127.0.0.1");
  auto line = [](const std::string& sender, const std::string& receiver, const Bytes& data) {
    return "[I] [mDNS] Sender: " + sender + ", Receiver: " + receiver +
           " (Len: " + std::to_string(data.size()) + ")";
  };
  const DatagramCase cases[] = {
      {"a second datagram of a handled sender is silent",
       {{"192.0.2.20", MDNSPort, device}, {"192.0.2.20", MDNSPort, plain}},
       {line("192.0.2.20", "192.0.2.10", device)},
       {"127.0.0.1", "192.0.2.20"},
       1},
      {"a sender that named no supported model is still read, without a second line",
       {{"192.0.2.20", MDNSPort, plain}, {"192.0.2.20", MDNSPort, plain},
        {"192.0.2.20", MDNSPort, {0x00, 0x01, 0x84}}, {"192.0.2.20", MDNSPort, device},
        {"192.0.2.20", MDNSPort, device}},
       {line("192.0.2.20", "192.0.2.10", plain)},
       {"127.0.0.1", "192.0.2.20"},
       1},
      {"another source port is ignored",
       {{"192.0.2.20", 5354, device}, {"192.0.2.21", 80, plain}},
       {},
       {},
       0},
      {"a link-local sender with an A record marks both, in local-address form",
       {{"fe80::a:b%eth0", MDNSPort, device, V6Binding},
        {"FE80::A:B", MDNSPort, device, V6Binding},
        {"fe80:0:0:0:0:0:a:b", MDNSPort, plain, V6Binding}},
       {line("FE80:0:0:0:0:0:A:B", "::", device)},
       {"127.0.0.1", "FE80:0:0:0:0:0:A:B"},
       1},
      {"an A record equal to the sender marks it once",
       {{"127.0.0.1", MDNSPort, device}},
       {line("127.0.0.1", "192.0.2.10", device)},
       {"127.0.0.1"},
       1},
      {"a device answering from a second address is not queried again",
       {{"192.0.2.20", MDNSPort, device}, {"192.0.2.30", MDNSPort, device}},
       {line("192.0.2.20", "192.0.2.10", device), line("192.0.2.30", "192.0.2.10", device)},
       {"127.0.0.1", "192.0.2.20", "192.0.2.30"},
       1},
      {"an unsupported model or no address starts no query",
       {{"192.0.2.20", MDNSPort, Answer("127.0.0.1", false)}, {"192.0.2.21", MDNSPort, Answer("")}},
       {line("192.0.2.20", "192.0.2.10", Answer("127.0.0.1", false)),
        line("192.0.2.21", "192.0.2.10", Answer(""))},
       {"192.0.2.21"},
       0},
  };
  Show();
  for (const DatagramCase& c : cases) {
    SCOPED_TRACE(c.name);
    f->StopDiscovery();
    f->StartDiscovery();
    const std::size_t threadsBefore = Access::QueryThreads(*f).size();
    const std::size_t linesBefore = SenderLines().size();
    for (const Datagram& d : c.datagrams) Receive(d.address, d.port, d.data, d.binding);

    const std::vector<std::string> senderLines = SenderLines();
    EXPECT_EQ(
        std::vector<std::string>(senderLines.begin() + static_cast<std::ptrdiff_t>(linesBefore),
                                 senderLines.end()),
        c.senderLines);
    EXPECT_EQ(ProcessedIPs.Items(), c.processed);
    ASSERT_EQ(Access::QueryThreads(*f).size() - threadsBefore, c.threads);
    if (c.threads > 0) {
      const TQueryThread& thread = *Access::QueryThreads(*f).back();
      EXPECT_NE(std::find(Log().begin(), Log().end(),
                          "QueryThread created " + std::to_string(thread.StartNumber())),
                Log().end());
      // The device is queried at its IPv4 address (nothing answers there).
      AwaitReports(1);
      EXPECT_EQ(Devices[0].IPv4Address, "127.0.0.1");
      EXPECT_EQ(Devices[0].SerialNumber, "123456");
      EXPECT_EQ(Devices[0].DomainName, "Office");
    }
  }
}

TEST_F(MainWindowDiscovery, SenderLineFollowsAnEmptyLineAndPrecedesTheRecords) {
  Show();
  const std::size_t before = Log().size();
  Receive("192.0.2.20", MDNSPort, Answer("", false));
  ASSERT_GE(Log().size(), before + 4);
  EXPECT_EQ(Log()[before], "");
  EXPECT_EQ(WithoutTimeStamp(Log()[before + 1]).rfind("[I] [mDNS] Sender: 192.0.2.20", 0), 0u);
  EXPECT_NE(WithoutTimeStamp(Log()[before + 1]), Log()[before + 1]);
  EXPECT_EQ(Log()[before + 2], "1. [TXT] Printer 9000._http._tcp.local");
}

TEST_F(MainWindowDiscovery, AnswerThatCannotBeParsedLeavesItsSenderUnmarked) {
  Show();
  const Bytes broken = {0x00, 0x01, 0x84};
  EXPECT_THROW(Receive("192.0.2.20", MDNSPort, broken), tk::DnsParseError);
  EXPECT_EQ(
      SenderLines(),
      (std::vector<std::string>{"[I] [mDNS] Sender: 192.0.2.20, Receiver: 192.0.2.10 (Len: 3)"}));
  EXPECT_FALSE(ProcessedIPs.Contains("192.0.2.20"));

  ASSERT_TRUE(server->OnException);
  server->OnException(V4Binding, "Message too short", "EDNSParseError");
  EXPECT_EQ(Log().back(), "[E] [mDNS] UDP server exception: Message too short");

  Receive("192.0.2.20", MDNSPort, Answer(""));
  EXPECT_EQ(SenderLines().size(), 2u);
  EXPECT_TRUE(ProcessedIPs.Contains("192.0.2.20"));
}

// One answer that names no supported model (another service of the device,
// or another host answering in its name) hid the device for the whole run.
// Such a sender is logged once; its later answers are still read, and one
// that names a supported model starts the query. Until then its address is
// not a handled one: the user may add it by hand.
TEST_F(MainWindowDiscovery, AnAnswerWithoutASupportedModelDoesNotHideItsSender) {
  Show();
  std::string duplicate;
  Receive("127.0.0.1", MDNSPort, Answer("127.0.0.1", false));
  const std::size_t lines = Log().size();
  Receive("127.0.0.1", MDNSPort, Answer("127.0.0.1", false));
  Receive("127.0.0.1", MDNSPort, {0x00, 0x01, 0x84});  // cannot be parsed: dropped
  EXPECT_EQ(Log().size(), lines);
  EXPECT_FALSE(f->IsDuplicate("127.0.0.1", duplicate));
  EXPECT_TRUE(Access::QueryThreads(*f).empty());

  Receive("127.0.0.1", MDNSPort, Answer("127.0.0.1"));
  ASSERT_EQ(Access::QueryThreads(*f).size(), 1u);
  EXPECT_EQ(Log().back(),
            "QueryThread created " + std::to_string(Access::QueryThreads(*f)[0]->StartNumber()));
  EXPECT_EQ(SenderLines().size(), 1u);
  EXPECT_TRUE(f->IsDuplicate("127.0.0.1", duplicate));
  // From now on handled as any sender whose answer started a query.
  Receive("127.0.0.1", MDNSPort, Answer("127.0.0.1"));
  EXPECT_EQ(Access::QueryThreads(*f).size(), 1u);
  EXPECT_EQ(SenderLines().size(), 1u);
}

// A flood of answers from forged senders grew the log and the handled
// addresses without limit (290 MiB from 500 answers of 680 records). Each
// answer now adds a bounded number of lines, the log keeps its newest lines
// with a first line that counts the dropped ones, and senders that name no
// new device stop being remembered at a bound, while devices still are.
TEST_F(MainWindowDiscovery, AFloodFromForgedSendersLeavesTheLogAndTheHandledAddressesBounded) {
  addresses = {Eth0LinkLocal};
  Show();
  AnswerBuilder b;
  for (int i = 0; i < MaxLoggedRecords + 8; ++i)
    b.Record(Name("flood.local"), tk::DnsType::A, AData("203.0.113.9"));
  const Bytes forged = b.Build();  // no supported model: starts nothing
  const Bytes small = Answer("");  // a supported model without an address: starts nothing
  auto sender = [](int i) { return "fe80::f:" + std::to_string(i / 10000) + ":" + std::to_string(i % 10000); };

  // Enough large answers to pass the log's bound, then small ones up to the
  // bound of the handled addresses.
  const int large = static_cast<int>(MaxLogLines / (2 * MaxLoggedRecords)) + 100;
  std::size_t longest = 0;
  for (int i = 0; i < MaxProcessedSenders; ++i) {
    const std::size_t before = Log().size();
    Receive(sender(i), MDNSPort, i < large ? forged : small, V6Binding);
    if (Log().size() > before) longest = std::max(longest, Log().size() - before);
    if (i == large) {
      EXPECT_LE(Log().size(), MaxLogLines);
      EXPECT_TRUE(Log().front().starts_with("[I] [Log] ")) << Log().front();
      EXPECT_NE(Log().front().find(" older lines were dropped"), std::string::npos);
    }
  }
  EXPECT_EQ(longest, 2u + 2u * MaxLoggedRecords + 1u);  // empty line, sender line, records, rest
  // Both kinds of senders count towards the bound.
  EXPECT_EQ(Access::UnsupportedSenders(*f).Count(), large);
  EXPECT_EQ(ProcessedIPs.Count(), MaxProcessedSenders - large);
  EXPECT_LE(Log().size(), MaxLogLines);
  EXPECT_EQ(WithoutTimeStamp(SenderLines().back()),
            "[I] [mDNS] Sender: " + NormalizeAddressText(sender(MaxProcessedSenders - 1)) +
                ", Receiver: :: (Len: " + std::to_string(small.size()) + ")");

  // At the bound: the next new sender is handled but not remembered, which
  // the log says once.
  Receive(sender(MaxProcessedSenders), MDNSPort, forged, V6Binding);
  Receive(sender(MaxProcessedSenders + 1), MDNSPort, small, V6Binding);
  EXPECT_EQ(ProcessedIPs.Count() + Access::UnsupportedSenders(*f).Count(), MaxProcessedSenders);
  EXPECT_EQ(std::count(Log().begin(), Log().end(),
                       "[E] [mDNS] " + std::to_string(MaxProcessedSenders) +
                           " addresses handled in this discovery run: further senders that name "
                           "no new device are not remembered"),
            1);
  // A device is still remembered, and queried once.
  Receive("fe80::d", MDNSPort, Answer("127.0.0.77"), V6Binding);
  Receive("fe80::d", MDNSPort, Answer("127.0.0.77"), V6Binding);
  EXPECT_TRUE(ProcessedIPs.Contains("127.0.0.77"));
  EXPECT_EQ(std::count_if(Log().begin(), Log().end(),
                          [](const std::string& line) { return line.starts_with("QueryThread created"); }),
            1);
  EXPECT_LE(Log().size(), MaxLogLines);

  // A new run forgets the bound with the addresses.
  f->StopDiscovery();
  f->btnDiscoveryClick();
  Receive(sender(0), MDNSPort, forged, V6Binding);
  Receive(sender(1), MDNSPort, small, V6Binding);
  EXPECT_EQ(Access::UnsupportedSenders(*f).Count(), 1);
  EXPECT_EQ(ProcessedIPs.Count(), 1);
}

// ------------------------------------------------------------ query threads

TEST_F(MainWindowDiscovery, ReusingAnAddressThatIsNotListedStartsNothing) {
  Show();
  TZarnDevice listed;
  listed.IPv4Address = "198.51.100.1";
  listed.IPv6Address = "2001:DB8:0:0:0:0:0:1";
  f->QueryResult(listed, "", 0, 0, false);
  const StringList log = Log();

  const std::pair<std::string, std::string> unknown[] = {
      {"198.51.100.2", ""}, {"", "2001:DB8:0:0:0:0:0:2"}, {"", ""}, {"2001:DB8:0:0:0:0:0:1", ""}};
  for (const auto& [ipv4, ipv6] : unknown)
    f->StartQueryThread({.IPv4Address = ipv4,
                         .IPv6Address = ipv6,
                         .NodeName = "n",
                         .SerialNumber = "s",
                         .ProductClass = "p",
                         .DomainName = "d"},
                        {.Password = "secret", .ReuseListed = true});

  EXPECT_TRUE(Access::QueryThreads(*f).empty());
  EXPECT_EQ(Log(), log);
}

TEST_F(MainWindowDiscovery, QueryThreadReportsTheDeviceIntoTheList) {
  tfmtest::DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  Show();

  f->StartQueryThread({.IPv4Address = sim.HostPort(), .NodeName = "dev-1"});
  ASSERT_EQ(Access::QueryThreads(*f).size(), 1u);
  EXPECT_EQ(Log().back(),
            "QueryThread created " + std::to_string(Access::QueryThreads(*f)[0]->StartNumber()));

  AwaitReports(1);
  EXPECT_EQ(Devices[0].IPv4Address, sim.HostPort());
  EXPECT_EQ(Devices[0].NodeName, "dev-1");
  EXPECT_FALSE(Devices[0].SerialNumber.empty());
  EXPECT_EQ(f->ListView1->Item(1).Caption(), "    dev-1");
  EXPECT_EQ(f->PageControl1->ActivePageIndex(), TfrmMain::PageSelectDevice);

  // Reusing the listed record: its copy is queried, the other arguments unused.
  // The first thread may have ended and been freed by now. The device answers
  // with another MAC address, so that its second report is listed too.
  ASSERT_TRUE(sim.SetProfile(R"({"mac":"02:00:00:00:00:99"})"));
  const std::size_t running = Access::QueryThreads(*f).size();
  f->StartQueryThread({.IPv4Address = sim.HostPort(), .NodeName = "other"}, {.ReuseListed = true});
  ASSERT_EQ(Access::QueryThreads(*f).size(), running + 1);
  AwaitReports(2);
  EXPECT_EQ(Devices[1].NodeName, "dev-1");  // the listed copy, not the argument
}

// ------------------------------------------------------------ address form

TEST(AddressNormalize, GivesTheFormOfLocalAddresses) {
  const std::pair<std::string, std::string> cases[] = {
      {"192.0.2.1", "192.0.2.1"},
      {"fe80::1%eth0", "FE80:0:0:0:0:0:0:1"},
      {"fe80::200:ff:fe00:5301%2", "FE80:0:0:0:200:FF:FE00:5301"},
      {"2001:db8::", "2001:DB8:0:0:0:0:0:0"},
      {"FE80:0:0:0:0:0:0:1", "FE80:0:0:0:0:0:0:1"},
      {"::", "0:0:0:0:0:0:0:0"},
      {"not an address", "not an address"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeAddressText(in), out) << in;
}

}  // namespace
