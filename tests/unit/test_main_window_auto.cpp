// Automatic update mode of the main window: its start, the decision per
// queried device, the count and indicator, and one line per running upload
// whose bar only its own thread's transfer messages move.

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceSim.h"
#include "MainLoop.h"
#include "MainWindowLog.h"
#include "MainWindowTest.h"
#include "uFirmwareVersion.h"

namespace {

using namespace tk;
using namespace mainwindowtest;
using Access = TfrmMainTestAccess;
using tfmtest::Log;
using std::chrono::seconds;

class MainWindowAuto : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    CreateForms(true);
    UploadInProgress = false;
  }

  void TearDown() override {
    EndUploads();
    MainWindowTest::TearDown();
  }

  TfrmMain& f() { return *frmMain; }
  std::vector<std::unique_ptr<TUploadThread>>& Uploads() { return Access::UploadThreads(f()); }

  // Ends every automatic upload and lets the window clean them up.
  void EndUploads() {
    if (!frmMain) return;
    for (auto& t : Uploads()) t->Abort();
    ASSERT_TRUE(RunUntil([&] { return Uploads().empty(); }, seconds(30)));
  }

  // Starts an automatic upload, with the program's wait shortened unless the
  // test needs the upload to stay in its wait until EndUploads. The thread
  // waits for the main thread at its first report, so the change is seen.
  TUploadThread& Decide(const TZarnDevice& device, bool shortWaits = true) {
    const std::size_t before = Uploads().size();
    f().AutoUpdateDevice("", device);
    EXPECT_EQ(Uploads().size(), before + 1);
    TUploadThread& thread = *Uploads().back();
    if (shortWaits)
      thread.Sleep = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    return thread;
  }

  std::vector<Control*> ControlsOf(ThreadId id) {
    std::vector<Control*> found;
    for (Control* c : f().Panel1->Children())
      if (c->Tag() == static_cast<std::intptr_t>(id)) found.push_back(c);
    return found;
  }

  ProgressBar* BarOf(ThreadId id) {
    for (Control* c : ControlsOf(id))
      if (auto* bar = dynamic_cast<ProgressBar*>(c)) return bar;
    return nullptr;
  }

  void Post(std::uint32_t msg, ThreadId id, std::intptr_t lParam) {
    PostWindowMessage(f().MessageHandle(), msg, static_cast<std::intptr_t>(id), lParam);
    ProcessPending();
  }
};

// A device record that passes the decision; its address is a closed port,
// so an upload started for it fails at once.
TZarnDevice CandidateRecord(const std::string& mac = "02:00:00:70:00:01") {
  TZarnDevice d;
  d.MacAddress = mac;
  d.SerialNumber = "7000001";
  d.ProductClass = "6917";
  d.FirmwareVersion = "7.14.0.3 (2023-01-10)";
  d.NodeName = "Zarn-7000001";
  d.IPv4Address = "127.0.0.1:1";
  d.DataUrl = "http://127.0.0.1:1/assets/data.cfl";
  d.BaseUrl = "http://127.0.0.1:1/";
  d.IsFactoryDefault = true;
  return d;
}

TEST_F(MainWindowAuto, ShowingTheWindowOpensTheAutoModePageAndStartsTheTimerWithoutADiscoveryRun) {
  ProcessedIPs.Add("192.0.2.7");
  f().Show();
  EXPECT_EQ(f().PageControl1->ActivePageIndex(), TfrmMain::PageAutoMode);
  EXPECT_FALSE(f().PageControl1->ShowTabs());
  EXPECT_TRUE(f().Timer1.Enabled());
  EXPECT_EQ(ProcessedIPs.Count(), 1);  // not emptied: no discovery run starts
  EXPECT_EQ(f().Label6->Caption(), "Active uploads: 0");
  EXPECT_EQ(f().Shape1->BrushColor(), colors::White);
  EXPECT_TRUE(headless::MessageBoxes().empty());
}

TEST_F(MainWindowAuto, AFirstQueryCycleThatFailsIsShownAndTheTimerStillStarts) {
  SetMDNSAddressEnumeratorForTesting([](StringList*) {
    TIPAddress a;
    a.InterfaceName = "lab0";
    a.InterfaceIndex = 2;
    a.Address = "192.0.2.1";
    a.IPVersion = IPVersion::IPv4;
    return TIPAddressArray{a};
  });
  server->failingActivations = 1;
  f().Show();
  ASSERT_EQ(headless::MessageBoxes().size(), 1u);
  EXPECT_NE(headless::MessageBoxes()[0].text.find(server->activationError), std::string::npos);
  EXPECT_TRUE(f().Timer1.Enabled());  // the next tick tries again
}

TEST_F(MainWindowAuto, TheDecisionUpdatesOnlyFactoryDefaultDevicesOfTheOneModelOnSupportedFirmware) {
  struct Case {
    bool factoryDefault;
    const char* article;
    const char* firmware;
    const char* decision;
  } cases[] = {
      {true, "6917", "7.14.0.3 (2023-01-10)", "UPDATE"},
      {true, "6917", "7.16.5.2 (2025-03-01)", "UPDATE"},
      {false, "6917", "7.14.0.3 (2023-01-10)", "IGNORE"},
      {true, "69170", "7.14.0.3 (2023-01-10)", "IGNORE"},
      {true, "6918", "7.14.0.3 (2023-01-10)", "IGNORE"},
      {true, "6917", "7.13.9.9 (2022-01-01)", "IGNORE"},
      {true, "6917", FinalFirmwareVersion.data(), "IGNORE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.decision) + " " + c.article + " " + c.firmware +
                 (c.factoryDefault ? " factory default" : ""));
    static int devices = 0;
    TZarnDevice d = CandidateRecord("02:00:00:70:01:" + std::to_string(10 + ++devices));
    d.IsFactoryDefault = c.factoryDefault;
    d.ProductClass = c.article;
    d.FirmwareVersion = c.firmware;
    const std::size_t lines = Log().size();
    const std::size_t threads = Uploads().size();
    f().AutoUpdateDevice("a query error", d);

    const std::string decisionLine =
        R"(\[)" + Clock + R"(\] )" + c.decision +
        R"(: 127\.0\.0\.1:1, Zarn-7000001 \(MT: )" + c.article + R"(\), Firmware: )" +
        std::regex_replace(c.firmware, std::regex(R"([.()])"), R"(\$&)") +
        ", SN: 7000001, Error: a query error";
    const bool update = std::string(c.decision) == "UPDATE";
    ASSERT_EQ(Log().size() - lines, update ? 2u : 1u);
    EXPECT_TRUE(std::regex_match(Log().back(), std::regex(decisionLine))) << Log().back();
    ASSERT_EQ(Uploads().size(), threads + (update ? 1 : 0));
    if (update) {
      const ThreadId id = Uploads().back()->ThreadID();
      EXPECT_EQ(Log()[lines], "UploadThread created " + std::to_string(id));
      ASSERT_EQ(ControlsOf(id).size(), 2u);
      EXPECT_EQ(ControlsOf(id)[0]->Caption(), "7000001");
      ASSERT_NE(BarOf(id), nullptr);
      EXPECT_TRUE(BarOf(id)->Smooth());
      EXPECT_EQ(BarOf(id)->Max(), 100);
      EXPECT_EQ(BarOf(id)->Position(), 0);
      Uploads().back()->Terminate();
    }
  }
  EndUploads();
}

// A node reported through its master and then found by itself reaches the
// decision twice: one upload only while the first runs, since two at once
// would risk its firmware. Once that upload has ended, a report is decided anew.
TEST_F(MainWindowAuto, ADeviceGetsOneUploadAtATime) {
  TZarnDevice throughMaster = CandidateRecord("02:00:00:70:00:0a");
  throughMaster.DomainMasterMac = "02:00:00:70:00:99";
  f().QueryResult(throughMaster, "", 1, 1, false);
  ASSERT_EQ(Uploads().size(), 1u);
  TUploadThread& first = *Uploads().front();
  // Seen by the thread: it waits for the main thread at its first report.
  first.Sleep = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };

  const TZarnDevice byItself = CandidateRecord("02:00:00:70:00:0A");
  f().QueryResult(byItself, "", 0, 0, false);
  EXPECT_EQ(Uploads().size(), 1u);
  EXPECT_NE(Log().back().find("] IGNORE: 127.0.0.1:1, "), std::string::npos) << Log().back();
  EXPECT_EQ(f().Label6->Caption(), "Active uploads: 1");

  first.Terminate();
  ASSERT_TRUE(RunUntil([&] { return Uploads().empty(); }, seconds(20)));  // ended, cleaned up
  f().QueryResult(byItself, "", 0, 0, false);
  EXPECT_EQ(Uploads().size(), 1u);
}

TEST_F(MainWindowAuto, EachUploadLineMovesOnlyWithItsOwnThreadsMessages) {
  EXPECT_EQ(f().Shape1->BrushColor(), colors::White);
  TZarnDevice second = CandidateRecord("02:00:00:70:00:02");
  second.SerialNumber = "7000002";
  // Their devices fail; their waits last until EndUploads ends them.
  const ThreadId a = Decide(CandidateRecord(), false).ThreadID();
  EXPECT_EQ(f().Label6->Caption(), "Active uploads: 1");
  EXPECT_EQ(f().Shape1->BrushColor(), colors::Red);
  const ThreadId b = Decide(second, false).ThreadID();
  EXPECT_EQ(f().Label6->Caption(), "Active uploads: 2");
  EXPECT_EQ(f().Shape1->BrushColor(), colors::Red);

  // Two per line: serial number, then bar.
  const auto& children = f().Panel1->Children();
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(children[0]->Caption(), "7000001");
  EXPECT_EQ(children[1], BarOf(a));
  EXPECT_EQ(children[2]->Caption(), "7000002");
  EXPECT_EQ(children[3], BarOf(b));

  Post(LM_UPLOADSTART, a, 200000);
  EXPECT_EQ(BarOf(a)->Max(), 200000);
  EXPECT_EQ(BarOf(b)->Max(), 100);
  Post(LM_UPLOADPROGRESS, a, 150000);
  Post(LM_UPLOADSTART, b, 300000);
  Post(LM_UPLOADPROGRESS, b, 1000);
  EXPECT_EQ(BarOf(a)->Position(), 150000);
  EXPECT_EQ(BarOf(a)->Max(), 200000);  // progress keeps the maximum
  EXPECT_EQ(BarOf(b)->Position(), 1000);
  EXPECT_EQ(BarOf(b)->Max(), 300000);

  // An id without controls (an upload already cleaned up) changes nothing.
  Post(LM_UPLOADPROGRESS, a + b + 1, 42);
  Post(LM_UPLOADSTART, a + b + 1, 42);
  EXPECT_EQ(BarOf(a)->Position(), 150000);
  EXPECT_EQ(BarOf(b)->Position(), 1000);
  EXPECT_EQ(children.size(), 4u);

  EndUploads();
  EXPECT_EQ(f().Label6->Caption(), "Active uploads: 0");
  EXPECT_EQ(f().Shape1->BrushColor(), colors::Green);
  EXPECT_TRUE(f().Panel1->Children().empty());
  for (ThreadId id : {a, b}) {
    const std::string idText = std::to_string(id);
    int terminated = 0, cleaned = 0;
    for (const std::string& line : Log()) {
      terminated += line == "UploadTerminated " + idText;
      cleaned += line == "Upload thread cleanup: " + idText + " (finished)";
    }
    EXPECT_EQ(terminated, 1) << idText;
    EXPECT_EQ(cleaned, 1) << idText;
  }
}

// An unattended run lost its failures with the line of their upload: the
// line of a device that ended failed stays and says so.
TEST_F(MainWindowAuto, TheLineOfAFailedDeviceStaysAndSaysSo) {
  const ThreadId id = Decide(CandidateRecord()).ThreadID();
  ASSERT_TRUE(RunUntil([&] { return Uploads().empty(); }, seconds(60)));
  EXPECT_EQ(f().Label6->Caption(), "Active uploads: 0");
  const auto& children = f().Panel1->Children();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0]->Caption(), "7000001: not updated");
  auto* bar = dynamic_cast<ProgressBar*>(children[1]);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Position(), 0);
  EXPECT_EQ(bar->Style(), ProgressStyle::Normal);
  EXPECT_TRUE(ControlsOf(id).empty());  // no longer the thread's: a new thread may reuse its id
  EXPECT_TRUE(std::regex_search(f().Label31->Caption(), std::regex("^The device did not confirm")))
      << f().Label31->Caption();

  // A second failure adds its own line below.
  TZarnDevice second = CandidateRecord("02:00:00:70:00:02");
  second.SerialNumber = "7000002";
  Decide(second);
  ASSERT_TRUE(RunUntil([&] { return Uploads().empty(); }, seconds(60)));
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(children[2]->Caption(), "7000002: not updated");
}

#ifndef _WIN32
TEST_F(MainWindowAuto, AFactoryDefaultDeviceIsMigratedUnattendedAndItsLineGoesAtTheEnd) {
  tfmtest::DeviceSim sim(
      R"({"article":"6917","domain":"ZoveVizi","seed_idx":"0","plc_password_empty":"YES",)"
      R"("qxmp_password_is_default":"YES"})");
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_TRUE(sim.SetUpgrade(R"({"processing_seconds":0,"restart_seconds":0})"));
  std::string error;
  TZarnDevice device = QueryDevice({.IPv4Address = sim.HostPort()}, "", error);
  ASSERT_EQ(error, "");
  ASSERT_TRUE(device.IsFactoryDefault);

  TUploadThread& thread = Decide(device);
  const ThreadId id = thread.ThreadID();
  int bestPosition = 0, bestMax = 0;
  ASSERT_TRUE(RunUntil(
      [&] {
        if (ProgressBar* bar = BarOf(id); bar && bar->Position() > bestPosition) {
          bestPosition = bar->Position();
          bestMax = bar->Max();
        }
        return Uploads().empty();
      },
      seconds(60)));

  EXPECT_GT(bestPosition, 10000);
  EXPECT_EQ(bestPosition, bestMax);  // a whole image went through
  EXPECT_TRUE(UploadInProgress);     // stays set in automatic mode
  EXPECT_EQ(f().Label31->Caption(), "Firmware update completed");
  EXPECT_EQ(f().Label6->Caption(), "Active uploads: 0");
  EXPECT_EQ(f().Shape1->BrushColor(), colors::Green);
  EXPECT_TRUE(f().Panel1->Children().empty());
  const std::regex start(R"(\[)" + Clock + R"(\] HTTP upload start, Thread ID: )" +
                         std::to_string(id) + R"(, Post size: \d+)");
  const std::regex end(R"(\[)" + Clock + R"(\] HTTP upload end, Thread ID: )" + std::to_string(id));
  int starts = 0, ends = 0;
  for (const std::string& line : Log()) {
    starts += std::regex_match(line, start);
    ends += std::regex_match(line, end);
  }
  EXPECT_EQ(starts, 2);  // migration image, then final image
  // The first image's end may come before its start message is handled (the
  // flag is still clear then, so it posts nothing); the second image's end
  // always finds the flag set, which automatic mode never clears.
  EXPECT_GE(ends, 1);
  EXPECT_NE(sim.State("firmware").find("7.16.8.40"), std::string::npos) << sim.State("firmware");
}
#endif

}  // namespace
