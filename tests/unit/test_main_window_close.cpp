// The main window's close and destruction: every running worker asked to end
// and cut, then waited for (its calls served while waiting) and freed, within
// seconds whatever the devices do; and no handler of the gone window left
// with the discovery server or the upload clients.
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DeviceSim.h"
#include "MainLoop.h"
#include "MainWindowLog.h"
#include "MainWindowTest.h"
#include "ScopedDeviceTimeouts.h"
#include "UnansweredPort.h"
#include "uFirmwareVersion.h"

namespace {

using namespace tk;
using namespace mainwindowtest;
using Access = TfrmMainTestAccess;

// A query thread that reports once it has been asked to end: its report can
// only arrive while the window's close waits for it.
class ReportWhenTerminated : public TQueryThread {
 public:
  ReportWhenTerminated() : TQueryThread(true, TZarnDevice{}, "", false) {}
  ~ReportWhenTerminated() override { TerminateAndWait(); }

 protected:
  void Execute() override {
    while (!Terminated()) std::this_thread::yield();
    Synchronize([this] {
      if (OnDeviceReady) OnDeviceReady(TZarnDevice{}, "late", 0, 0, false);
    });
  }
};

// An automatic upload thread that runs until it is asked to end, then sends
// one more report: it can only arrive while the close waits for the thread.
class UploadUntilTerminated : public TUploadThread {
 public:
  UploadUntilTerminated() : TUploadThread(true, TZarnDeviceArray{}) {}
  ~UploadUntilTerminated() override { TerminateAndWait(); }

 protected:
  void Execute() override {
    while (!Terminated()) std::this_thread::yield();
    Synchronize([this] {
      TUploadStatus last;
      last.Stage = TUploadStage::RunEnded;
      last.StatusText = "late report";
      if (OnStatus) OnStatus(last);
    });
  }
};

// A query thread that reports without pause until it is asked to end (as
// one adding thousands of nodes does); counts the calls it has begun.
class ReportWithoutPause : public TQueryThread {
 public:
  ReportWithoutPause() : TQueryThread(true, TZarnDevice{}, "", false) {}
  ~ReportWithoutPause() override { TerminateAndWait(); }
  std::atomic<int> calls{0};

 protected:
  void Execute() override {
    while (!Terminated()) {
      ++calls;
      Synchronize([this] {
        if (OnDeviceReady) OnDeviceReady(TZarnDevice{}, "", 1, 2, false);
      });
    }
  }
};

using MainWindowClose = MainWindowTest;

// The system threads of this process (-1 where /proc does not tell).
int ProcessThreads() {
  std::ifstream status("/proc/self/status");
  std::string field;
  while (status >> field) {
    if (field == "Threads:") {
      int threads = -1;
      status >> threads;
      return threads;
    }
  }
  return -1;
}

// The numbers that the log's lines beginning with `prefix` name after it.
std::multiset<std::string> NumbersAfter(const std::string& prefix, const std::string& suffix) {
  std::multiset<std::string> numbers;
  for (const std::string& line : tfmtest::Log())
    if (line.starts_with(prefix) && line.ends_with(suffix))
      numbers.insert(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
  return numbers;
}

// Before, every query started a system thread of its own (a burst of forged
// answers started thousands), and the close listed each cut read as a
// device. Queries beyond QueryWorkers wait their turn; the close ends the
// running and the waiting ones and lists none of them.
TEST_F(MainWindowClose, QueriesBeyondTheBoundWaitTheirTurnAndTheCloseListsNoneOfThem) {
  tfmtest::UnansweredPort unanswered;
  if (!unanswered.Works()) {
    GTEST_SKIP() << "connections beyond the queue are refused here";
  }
  tfmtest::ScopedDeviceTimeouts timeouts;
  timeouts->Connect = 600000;  // only the close ends them
  CreateAndShow();
  TfrmMain& f = *frmMain;
  while (ProcessPending()) {
  }
  const int threadsBefore = ProcessThreads();
  constexpr std::size_t Queries = 2 * QueryWorkers + 10;
  for (std::size_t i = 0; i < Queries; ++i) {
    f.StartQueryThread({.IPv4Address = "127.0.0.1:" + std::to_string(unanswered.Port()),
                        .SerialNumber = std::to_string(800000 + i)});
  }
  ASSERT_EQ(Access::QueryThreads(f).size(), Queries);
  if (threadsBefore > 0) {
    EXPECT_LE(ProcessThreads() - threadsBefore, int{QueryWorkers});
  }

  const auto start = std::chrono::steady_clock::now();
  f.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  EXPECT_EQ(f.ListView1->Count(), 0);
  EXPECT_TRUE(Devices.empty());
  for (const auto& thread : Access::QueryThreads(f)) EXPECT_TRUE(thread->Finished());
  while (ProcessPending()) {
  }
  // Each query still has its three lines, under one number of its own.
  const std::multiset<std::string> created = NumbersAfter("QueryThread created ", "");
  EXPECT_EQ(created.size(), Queries);
  EXPECT_EQ(std::set<std::string>(created.begin(), created.end()).size(), Queries);
  EXPECT_EQ(NumbersAfter("QueryTerminated ", ", finished: True"), created);
  EXPECT_EQ(NumbersAfter("Query thread cleanup: ", " (finished)"), created);
}

// Before, the close served the pending events first: a worker that keeps
// reporting kept it there (minutes with thousands of nodes in the GTK
// program). Now every worker is asked to end before any event is served.
TEST_F(MainWindowClose, AsksEveryWorkerToEndBeforeItServesAnyEvent) {
  CreateAndShow();
  TfrmMain& f = *frmMain;
  while (ProcessPending()) {
  }
  auto owned = std::make_unique<ReportWithoutPause>();
  ReportWithoutPause& thread = *owned;
  std::vector<bool> askedToEndAtReport;
  thread.OnDeviceReady = [&](TZarnDevice, std::string, std::int32_t, std::int32_t, bool) {
    askedToEndAtReport.push_back(thread.Terminated());
  };
  thread.Start();
  Access::QueryThreads(f).push_back(std::move(owned));
  // Its first report waits for the main thread.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (thread.calls.load() == 0 && std::chrono::steady_clock::now() < bound)
    std::this_thread::yield();
  WaitForWork(std::chrono::seconds(5));

  const auto start = std::chrono::steady_clock::now();
  f.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(thread.Finished());
  ASSERT_FALSE(askedToEndAtReport.empty());
  for (bool asked : askedToEndAtReport) EXPECT_TRUE(asked);
}

TEST_F(MainWindowClose, WaitsForARunningQueryThreadAndServesItsReportDuringTheWait) {
  CreateAndShow();
  TfrmMain& f = *frmMain;
  f.Timer1.SetEnabled(true);
  auto owned = std::make_unique<ReportWhenTerminated>();
  ReportWhenTerminated& thread = *owned;
  int reports = 0;
  bool hiddenAtReport = false, timerOffAtReport = false;
  thread.OnDeviceReady = [&](TZarnDevice, std::string error, std::int32_t, std::int32_t, bool) {
    ++reports;
    EXPECT_EQ(error, "late");
    hiddenAtReport = !f.Visible();
    timerOffAtReport = !f.Timer1.Enabled();
  };
  thread.Start();
  Access::QueryThreads(f).push_back(std::move(owned));

  f.Close();

  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(hiddenAtReport);
  EXPECT_TRUE(timerOffAtReport);
  EXPECT_TRUE(thread.Finished());
  EXPECT_FALSE(f.Visible());
  EXPECT_TRUE(App().Terminated());
  ASSERT_FALSE(server->calls.empty());
  EXPECT_EQ(server->calls.back(), "Deactivate");  // StopMDNS
}

TEST_F(MainWindowClose, WaitsForAQueryThreadThatIsReadingADevice) {
  tfmtest::DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_GE(sim.SetFault(R"({"kind":"delay","seconds":1,"what":"data"})"), 0);
  CreateAndShow();
  TfrmMain& f = *frmMain;
  TZarnDevice device;
  device.IPv4Address = sim.HostPort();
  auto owned = std::make_unique<TQueryThread>(true, device, "", false);
  TQueryThread& thread = *owned;
  std::vector<TZarnDevice> reports;
  std::string error = "none";
  thread.OnDeviceReady = [&](TZarnDevice d, std::string e, std::int32_t, std::int32_t, bool) {
    reports.push_back(d);
    error = e;
  };
  thread.Start();
  Access::QueryThreads(f).push_back(std::move(owned));

  ASSERT_TRUE(sim.WaitFor("requests", 1, 20000));

  f.Close();

  // The close cuts the read, so the report may carry the cut's error; it
  // still arrives during the wait, and the thread has ended.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(error, "none");
  EXPECT_TRUE(thread.Finished());
  EXPECT_TRUE(App().Terminated());
}

TEST_F(MainWindowClose, LeavesFinishedThreadsAloneAndEndsWaitsForAndFreesAutomaticUploads) {
  CreateAndShow();
  TfrmMain& f = *frmMain;
  auto ownedFinished = std::make_unique<EndsAtOnce>();
  EndsAtOnce& finished = *ownedFinished;
  finished.Start();
  finished.WaitFor();
  Access::QueryThreads(f).push_back(std::move(ownedFinished));
  std::vector<std::string> reports;
  for (int i = 0; i < 2; ++i) {
    auto upload = std::make_unique<UploadUntilTerminated>();
    upload->OnStatus = [&](TUploadStatus status) { reports.push_back(status.StatusText); };
    upload->OnTerminate = [&f](Thread* sender) { f.UploadThreadTerminated(sender); };
    upload->Start();
    Access::UploadThreads(f).push_back(std::move(upload));
  }

  f.Close();

  EXPECT_FALSE(finished.Terminated());
  EXPECT_EQ(reports, (std::vector<std::string>{"late report", "late report"}));
  EXPECT_TRUE(Access::UploadThreads(f).empty());  // ended and freed by the close
  EXPECT_TRUE(App().Terminated());
  // Their clean-up messages find nothing left to free.
  const std::size_t lines = f.ListBox1->Count();
  while (ProcessPending()) {
  }
  EXPECT_EQ(f.ListBox1->Count(), lines);
}

// The end of a close, whatever the device does, comes from Abort: a device
// that sends its answer a byte at a time never lets a read time out.
TEST_F(MainWindowClose, EndsWithinSecondsWhileAQueryThreadReadsATricklingDevice) {
  tfmtest::DeviceSim sim(R"({"lines":[]})");
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_GT(sim.SetFault(R"({"kind":"trickle","seconds":0.1,"what":"data"})"), 0);
  CreateAndShow();
  TfrmMain& f = *frmMain;
  TZarnDevice device;
  device.IPv4Address = sim.HostPort();
  auto owned = std::make_unique<TQueryThread>(true, device, "", false);
  TQueryThread& thread = *owned;
  int reports = 0;
  thread.OnDeviceReady = [&](TZarnDevice, std::string, std::int32_t, std::int32_t, bool) {
    ++reports;
  };
  thread.Start();
  Access::QueryThreads(f).push_back(std::move(owned));
  ASSERT_TRUE(sim.WaitFor("requests", 1, 20000));

  const auto start = std::chrono::steady_clock::now();
  f.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  EXPECT_TRUE(thread.Finished());
  EXPECT_LE(reports, 1);
  EXPECT_TRUE(App().Terminated());
}

TEST_F(MainWindowClose, EndsWithinSecondsWhileAnAutomaticUploadPollsATricklingDevice) {
  tfmtest::DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  // The device stays in processing: every poll reaches it and finds it busy.
  ASSERT_TRUE(sim.SetUpgrade(R"({"processing_seconds":600})"));
  CreateAndShow(true);
  TfrmMain& f = *frmMain;
  std::string readError;
  TZarnDevice device = QueryDevice({.IPv4Address = sim.HostPort()}, "", readError);
  ASSERT_EQ(readError, "");
  device.ProductClass = "6917";
  device.IsFactoryDefault = true;

  f.AutoUpdateDevice("", device);
  ASSERT_EQ(Access::UploadThreads(f).size(), 1u);
  TUploadThread& upload = *Access::UploadThreads(f)[0];
  // Seen by the thread after its first report, which waits for this thread.
  upload.Sleep = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  ASSERT_TRUE(RunUntil([&] { return sim.State("uploads") == "1"; }, std::chrono::seconds(30)));
  ASSERT_GT(sim.SetFault(R"({"kind":"trickle","seconds":0.05,"what":"data"})"), 0);
  ASSERT_TRUE(RunUntil(
      [&] {
        auto requests = sim.Requests();
        return !requests.empty() && requests.back().fault == "trickle";
      },
      std::chrono::seconds(30)));

  const auto start = std::chrono::steady_clock::now();
  f.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  EXPECT_TRUE(Access::UploadThreads(f).empty());
  EXPECT_TRUE(App().Terminated());
}

TEST_F(MainWindowClose, TheDestroyedWindowLeavesNoHandlerWithDiscoveryOrTheUploadClients) {
  tfmtest::DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  CreateAndShow();  // installs the handlers and loads the firmware images
  std::string readError;
  TZarnDevice device = QueryDevice({.IPv4Address = sim.HostPort()}, "", readError);
  ASSERT_EQ(readError, "");
  // An upload client gets the window's transfer handlers only from the window
  // (handed to each upload thread it starts): none once it is gone.
  auto upload = [&] {
    TUploadHttp uploadHttp(frmMain ? Access::UploadWorkHandlers(*frmMain)
                                   : tk::HttpWorkHandlers{});
    std::string expected;
    StringList log;
    UploadInProgress = true;
    return UploadFirmware(device, expected, log, uploadHttp);
  };
  while (ProcessPending()) {
  }
  ASSERT_TRUE(server->OnRead);
  // With the window there, a firmware transfer posts to it.
  ASSERT_EQ(upload(), UploadMigrationAccepted);
  EXPECT_TRUE(ProcessPending());
  ASSERT_TRUE(sim.CommandOk(R"({"cmd":"reset_upgrade"})"));

  FreeForms();

  EXPECT_FALSE(server->OnRead);
  EXPECT_FALSE(server->OnException);
  ASSERT_TRUE(server->OnAfterBind);
  server->OnAfterBind();  // reaches no window
  EXPECT_EQ(upload(), UploadMigrationAccepted);
  EXPECT_FALSE(ProcessPending());  // the transfer posted nothing
}

TEST_F(MainWindowClose, CutsTheRunningUploadWaitsForItsThreadAndFreesIt) {
  tfmtest::DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  CreateAndShow();  // loads the firmware images
  TfrmMain& f = *frmMain;
  tfmtest::ScopedDeviceTimeouts timeouts;
  timeouts->UploadPost = 60000;  // only the cut ends the transfer soon
  std::string readError;
  TZarnDevice device = QueryDevice({.IPv4Address = sim.HostPort()}, "", readError);
  ASSERT_EQ(readError, "");
  ASSERT_TRUE(IsSupportedFirmware(device.FirmwareVersion)) << device.FirmwareVersion;
  sim.ClearRequests();
  sim.SetFault(R"({"kind":"silent","what":"upload"})");

  auto* upload = new TUploadThread(true, TZarnDeviceArray{device});
  std::vector<TUploadStatus> reports;
  upload->OnStatus = [&](TUploadStatus status) { reports.push_back(status); };
  upload->Start();
  Access::UploadThread(f).reset(upload);
  // Its first report needs the main thread; then it uploads without it.
  ASSERT_TRUE(RunUntil([&] { return !reports.empty(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(sim.WaitFor("requests", 2, 20000));  // the token read and the firmware POST

  const auto start = std::chrono::steady_clock::now();
  f.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  EXPECT_EQ(Access::UploadThread(f), nullptr);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().Stage, TUploadStage::RunEnded);
  EXPECT_TRUE(reports.back().Finished);
  EXPECT_TRUE(App().Terminated());
}

}  // namespace
