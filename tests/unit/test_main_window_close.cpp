// The order of the main window's close: the waits for query threads (served
// while waiting), automatic uploads asked to end without a wait, the manual
// upload cut, waited for and freed.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceSim.h"
#include "MainLoop.h"
#include "MainWindowTest.h"
#include "ScopedDeviceTimeouts.h"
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

class EndsAtOnce : public TQueryThread {
 public:
  EndsAtOnce() : TQueryThread(true, TZarnDevice{}, "", false) {}
  ~EndsAtOnce() override { TerminateAndWait(); }

 protected:
  void Execute() override {}
};

// An automatic upload thread that runs until the test lets it go.
class HeldUpload : public TUploadThread {
 public:
  HeldUpload() : TUploadThread(true, TZarnDeviceArray{}) {}
  ~HeldUpload() override {
    Release();
    TerminateAndWait();
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 protected:
  void Execute() override {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

using MainWindowClose = MainWindowTest;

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

  f.Close();

  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(error, "");
  EXPECT_FALSE(reports[0].SerialNumber.empty());
  EXPECT_TRUE(thread.Finished());
  EXPECT_TRUE(App().Terminated());
}

TEST_F(MainWindowClose, FinishedThreadsAreNotAskedToEndAndAutomaticUploadsAreNotWaitedFor) {
  CreateAndShow();
  TfrmMain& f = *frmMain;
  auto ownedFinished = std::make_unique<EndsAtOnce>();
  EndsAtOnce& finished = *ownedFinished;
  finished.Start();
  finished.WaitFor();
  auto ownedUpload = std::make_unique<HeldUpload>();
  HeldUpload& upload = *ownedUpload;
  upload.Start();
  Access::QueryThreads(f).push_back(std::move(ownedFinished));
  Access::UploadThreads(f).push_back(std::move(ownedUpload));

  f.Close();

  EXPECT_FALSE(finished.Terminated());
  EXPECT_TRUE(upload.Terminated());
  EXPECT_FALSE(upload.Finished());  // the close did not wait for it
  EXPECT_TRUE(App().Terminated());
  upload.Release();
  upload.WaitFor();
}

TEST_F(MainWindowClose, CutsTheRunningUploadWaitsForItsThreadAndFreesIt) {
  tfmtest::DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  CreateAndShow();  // loads the firmware images
  TfrmMain& f = *frmMain;
  tfmtest::ScopedDeviceTimeouts timeouts;
  timeouts->UploadPost = 60000;  // only the cut ends the transfer soon
  std::string readError;
  TZarnDevice device = QueryDevice(sim.HostPort(), "", "", "", "", "", "", readError);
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
  EXPECT_EQ(reports.back().Stage, 2);
  EXPECT_TRUE(reports.back().Finished);
  EXPECT_TRUE(App().Terminated());
}

}  // namespace
