// Thread clean-up and upload progress of the main window: what the transfer
// events post from the upload thread, the clean-up of finished threads, and
// how status reports and transfer messages drive the log and the bars.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceSim.h"
#include "ScopedDeviceTimeouts.h"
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

// A query thread that runs until it is asked to end.
class RunsUntilTerminated : public TQueryThread {
 public:
  // Built with true as its first argument and run only when a test calls Start().
  RunsUntilTerminated() : TQueryThread(true, TZarnDevice{}, "", false) {}
  // Ends the spinning loop and waits for it, so the thread never runs on a destroyed object.
  ~RunsUntilTerminated() override { TerminateAndWait(); }

 protected:
  // Spins, yielding, until Terminate has been requested.
  void Execute() override {
    while (!Terminated()) std::this_thread::yield();
  }
};

class MainWindowProgress : public MainWindowTest {
 protected:
  // The forms are created but not shown, the global upload flag is cleared, and the queue is
  // drained so each test starts with no pending messages.
  void SetUp() override {
    MainWindowTest::SetUp();
    CreateForms();
    UploadInProgress = false;
    while (ProcessPending()) {
    }
  }

  TfrmMain& f() { return *frmMain; }

  // Runs the call on a thread of its own, as the upload thread runs the
  // transfer events, and returns that thread's id.
  static ThreadId OnAnotherThread(const std::function<void()>& call) {
    // id and call are captured by reference; join returns only after the worker has written id, so
    // the value read back is complete.
    ThreadId id = 0;
    std::thread worker([&] {
      id = CurrentThreadId();
      call();
    });
    worker.join();
    return id;
  }

  void Post(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
    // Posts to the window's message handle, then handles what is pending at once, as the main loop
    // would.
    PostWindowMessage(f().MessageHandle(), msg, wParam, lParam);
    ProcessPending();
  }

  // Builds a status report; Finished is set only for RunEnded, the other stages leave it false.
  static TUploadStatus Report(TUploadStage stage, std::int32_t index, std::int32_t count,
                              const std::string& text, const std::string& log = "",
                              bool failed = false) {
    TUploadStatus s;
    s.Stage = stage;
    s.DeviceIndex = index;
    s.DeviceCount = count;
    s.Finished = stage == TUploadStage::RunEnded;
    s.Failed = failed;
    s.StatusText = text;
    s.Log = log;
    return s;
  }
};

// A write start posts only above 10000 bytes (10000 none, 10001 one), whatever the flag; reads
// never post; write progress and end post only while UploadInProgress is set.
TEST_F(MainWindowProgress, TransferEventsPostOnlyForShownWritesOfFirmwareSize) {
  struct Case {
    const char* name;
    bool flag;
    std::function<void(TfrmMain&)> event;
    bool posts;
  } cases[] = {
      {"begin write 10000", false, [](TfrmMain& w) { w.HttpWorkBegin(WorkMode::Write, 10000); },
       false},
      {"begin write 10001", false, [](TfrmMain& w) { w.HttpWorkBegin(WorkMode::Write, 10001); },
       true},
      {"begin read 5000000", true, [](TfrmMain& w) { w.HttpWorkBegin(WorkMode::Read, 5000000); },
       false},
      {"work read, flag set", true, [](TfrmMain& w) { w.HttpWork(WorkMode::Read, 4096); }, false},
      {"end read, flag set", true, [](TfrmMain& w) { w.HttpWorkEnd(WorkMode::Read); }, false},
      {"work write, flag clear", false, [](TfrmMain& w) { w.HttpWork(WorkMode::Write, 4096); },
       false},
      {"end write, flag clear", false, [](TfrmMain& w) { w.HttpWorkEnd(WorkMode::Write); }, false},
      {"work write, flag set", true, [](TfrmMain& w) { w.HttpWork(WorkMode::Write, 4096); }, true},
      {"end write, flag set", true, [](TfrmMain& w) { w.HttpWorkEnd(WorkMode::Write); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadInProgress = c.flag;
    // The event runs on a worker thread; ProcessPending returns true only when it found a message
    // to handle.
    OnAnotherThread([&] { c.event(f()); });
    EXPECT_EQ(ProcessPending(), c.posts);
  }
}

// A fast device can take a whole image before the main thread handles the
// start message, which is what sets the flag that progress and end events test.
TEST_F(MainWindowProgress, AWriteThatEndsBeforeItsStartIsHandledStillShowsItsProgressAndEnd) {
  // All three events fire before any message is handled, so the worker sees the flag clear for the
  // progress and the end; their messages still arrive and are shown.
  UploadInProgress = false;
  OnAnotherThread([&] {
    f().HttpWorkBegin(WorkMode::Write, 10001);
    f().HttpWork(WorkMode::Write, 10001);
    f().HttpWorkEnd(WorkMode::Write);
  });
  while (ProcessPending()) {
  }
  // The end message, handled last, leaves the flag clear.
  EXPECT_FALSE(UploadInProgress);
  EXPECT_EQ(f().ProgressBar3->Max(), 10001);
  EXPECT_EQ(f().ProgressBar3->Position(), 10001);
  ASSERT_GE(Log().size(), 2u);
  EXPECT_TRUE(Log()[Log().size() - 2].ends_with("] HTTP upload start"));
  EXPECT_TRUE(Log().back().ends_with("] HTTP upload end")) << Log().back();
}

TEST_F(MainWindowProgress, TransferMessagesCarryThePostingThreadAndTheByteCounts) {
  // In automatic mode the start message sets the flag and the end leaves it set.
  RecreateFormsInAutoMode();
  const ThreadId id = OnAnotherThread([&] {
    f().HttpWorkBegin(WorkMode::Write, 10001);
  });
  ProcessPending();
  EXPECT_TRUE(UploadInProgress);  // set by the start message, not by the event
  ASSERT_FALSE(Log().empty());
  // The start line names the id of the thread that posted it and the post size from the event.
  EXPECT_TRUE(std::regex_match(Log().back(),
                               std::regex(R"(\[)" + Clock + R"(\] HTTP upload start, Thread ID: )" +
                                          std::to_string(id) + ", Post size: 10001")))
      << Log().back();

  // The end comes from a second worker thread, and its line names that thread's id.
  const ThreadId other = OnAnotherThread([&] { f().HttpWorkEnd(WorkMode::Write); });
  ProcessPending();
  EXPECT_TRUE(std::regex_match(
      Log().back(),
      std::regex(R"(\[)" + Clock + R"(\] HTTP upload end, Thread ID: )" + std::to_string(other))))
      << Log().back();
  EXPECT_TRUE(UploadInProgress);  // automatic mode keeps it for the run
}

TEST_F(MainWindowProgress, EachCleanUpMessageFreesTheFirstFinishedThreadInListOrder) {
  // Three threads in list order: one that runs until stopped, then two that end at once; each
  // thread's end event calls the window's QueryThreadTerminated.
  auto& threads = Access::QueryThreads(f());
  auto running = std::make_unique<RunsUntilTerminated>();
  auto first = std::make_unique<EndsAtOnce>();
  auto second = std::make_unique<EndsAtOnce>();
  for (TQueryThread* t : {static_cast<TQueryThread*>(running.get()),
                          static_cast<TQueryThread*>(first.get()),
                          static_cast<TQueryThread*>(second.get())})
    t->OnTerminate = [](Thread* sender) { frmMain->QueryThreadTerminated(sender); };
  TQueryThread* runningRaw = running.get();
  EndsAtOnce* firstRaw = first.get();
  EndsAtOnce* secondRaw = second.get();
  threads.push_back(std::move(running));
  threads.push_back(std::move(first));
  threads.push_back(std::move(second));

  // The second in the list ends first: its message still frees the first.
  // Each wait serves the thread's end event, not the message it posts.
  runningRaw->Start();
  secondRaw->Start();
  secondRaw->WaitFor();
  firstRaw->Start();
  firstRaw->WaitFor();
  const std::string firstId = std::to_string(firstRaw->StartNumber());
  const std::string secondId = std::to_string(secondRaw->StartNumber());
  ASSERT_EQ(threads.size(), 3u);
  // Each end logs at once, in the order the threads ended: the second, then the first.
  EXPECT_EQ(Log().end()[-2], "QueryTerminated " + secondId + ", finished: True");
  EXPECT_EQ(Log().end()[-1], "QueryTerminated " + firstId + ", finished: True");

  // The first message frees the first finished thread in the list, the first, though the second
  // posted it; the second message then frees the second.
  ProcessPending();  // both clean-up messages
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].get(), runningRaw);
  EXPECT_EQ(Log().end()[-2], "Query thread cleanup: " + firstId + " (finished)");
  EXPECT_EQ(Log().end()[-1], "Query thread cleanup: " + secondId + " (finished)");

  const std::size_t lines = Log().size();
  // The remaining thread has not finished and no automatic upload exists, so both messages free
  // nothing and log nothing.
  Post(LM_THREADCLEANUP, CleanupQueryThread, 0);       // only an unfinished thread left
  Post(LM_THREADCLEANUP, CleanupAutoUploadThread, 0);  // no automatic upload at all
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(Log().size(), lines);
  // The unchanged count caption and white shape show that neither message refreshed the upload
  // count.
  EXPECT_EQ(f().Label6->Caption(), "Active uploads: 0");
  EXPECT_EQ(f().Shape1->BrushColor(), colors::White);  // no count refresh
}

// AttemptRunning adds an empty line before its status line; each line of a report's log, split at
// LB and empty ones included, gets its own line with the "Upload Log" prefix and the clock.
TEST_F(MainWindowProgress, StatusReportsLogTheirTextAndEveryLineOfTheirLog) {
  using enum TUploadStage;
  struct Case {
    TUploadStage stage;
    std::string log;
    std::vector<std::string> expected;  // patterns of the lines added
  } cases[] = {
      {AttemptRunning, "", {"", R"(\[)" + Clock + R"(\] StatusText: Step)"}},
      {ImageAccepted, "", {R"(\[)" + Clock + R"(\] StatusText: Step)"}},
      {RunEnded, "", {R"(\[)" + Clock + R"(\] StatusText: Step)"}},
      {ImageAccepted,
       "first" + LB + LB + "third",
       {R"(\[)" + Clock + R"(\] StatusText: Step)", R"(\[Upload Log )" + Clock + R"(\] first)",
        R"(\[Upload Log )" + Clock + R"(\] )", R"(\[Upload Log )" + Clock + R"(\] third)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("stage " + std::to_string(static_cast<int>(c.stage)) + ", log '" + c.log + "'");
    const std::size_t before = Log().size();
    f().UploadStatus(Report(c.stage, 0, 1, "Step", c.log));
    ASSERT_EQ(Log().size() - before, c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_TRUE(std::regex_match(Log()[before + i], std::regex(c.expected[i])))
          << Log()[before + i];
    EXPECT_EQ(f().Label31->Caption(), "Step");
  }
}

TEST_F(MainWindowProgress, OneManualRunMovesTheBarsAsEachStepSays) {
  TfrmMain& w = f();
  // Three devices: the device bar's Max is set here, as the window does not take it from the
  // reports.
  w.ProgressBar6->SetMax(3);
  w.btnDiscovery->SetEnabled(false);
  w.ProgressBar5->SetStyle(ProgressStyle::Marquee);

  // The report for device index 1 of 3 sets the device bar and the count to that index, and sets
  // the restart bar back to Normal at 0.
  w.UploadStatus(Report(TUploadStage::AttemptRunning, 1, 3, "Uploading"));
  EXPECT_EQ(w.ProgressBar5->Style(), ProgressStyle::Normal);
  EXPECT_EQ(w.ProgressBar5->Position(), 0);
  EXPECT_EQ(w.ProgressBar6->Position(), 1);
  EXPECT_EQ(w.Label2->Caption(), "1 of 3 devices are done");

  // The message's lParam, 50000, becomes the upload bar's Max; the processing bar is reset to
  // Normal at 0.
  Post(LM_UPLOADSTART, 7, 50000);
  EXPECT_TRUE(UploadInProgress);
  EXPECT_EQ(w.ProgressBar3->Max(), 50000);
  EXPECT_EQ(w.ProgressBar3->Position(), 0);
  EXPECT_EQ(w.ProgressBar4->Style(), ProgressStyle::Normal);
  EXPECT_EQ(w.ProgressBar4->Position(), 0);
  EXPECT_TRUE(std::regex_match(Log().back(), std::regex(R"(\[)" + Clock + R"(\] HTTP upload start)")));

  // A progress message's lParam is the bytes sent so far and sets the upload bar's position.
  Post(LM_UPLOADPROGRESS, 7, 20000);
  EXPECT_EQ(w.ProgressBar3->Position(), 20000);
  Post(LM_UPLOADPROGRESS, 7, 50000);
  // After a full transfer the end clears the flag and turns the processing bar to Marquee while
  // the device processes the image.
  Post(LM_UPLOADEND, 7, 0);
  EXPECT_FALSE(UploadInProgress);
  EXPECT_EQ(w.ProgressBar4->Style(), ProgressStyle::Marquee);
  EXPECT_TRUE(std::regex_match(Log().back(), std::regex(R"(\[)" + Clock + R"(\] HTTP upload end)")));

  // An accepted image fills the processing bar and turns the restart bar to Marquee.
  w.UploadStatus(Report(TUploadStage::ImageAccepted, 1, 3, "Upload completed"));
  EXPECT_EQ(w.ProgressBar4->Style(), ProgressStyle::Normal);
  EXPECT_EQ(w.ProgressBar4->Position(), 100);
  EXPECT_EQ(w.ProgressBar5->Style(), ProgressStyle::Marquee);

  // The final report after the last device.
  w.UploadStatus(Report(TUploadStage::RunEnded, 2, 3, "Firmware update completed"));
  EXPECT_EQ(w.ProgressBar5->Style(), ProgressStyle::Normal);
  EXPECT_EQ(w.ProgressBar5->Position(), 100);
  EXPECT_EQ(w.ProgressBar6->Position(), 3);
  EXPECT_EQ(w.Label2->Caption(), "3 of 3 devices are done");
  EXPECT_TRUE(w.btnDiscovery->Enabled());
}

TEST_F(MainWindowProgress, ACutTransferLeavesTheProcessingBarNormal) {
  // Only 30000 of 50000 bytes are sent before the end, so the processing bar stays Normal instead
  // of turning to Marquee.
  Post(LM_UPLOADSTART, 7, 50000);
  Post(LM_UPLOADPROGRESS, 7, 30000);
  Post(LM_UPLOADEND, 7, 0);
  EXPECT_EQ(f().ProgressBar4->Style(), ProgressStyle::Normal);
  EXPECT_FALSE(UploadInProgress);
}

TEST_F(MainWindowProgress, AFailedRunKeepsTheRestartBarAndStillEnablesRestartDiscovery) {
  TfrmMain& w = f();
  w.btnDiscovery->SetEnabled(false);
  w.ProgressBar5->SetPosition(37);
  w.ProgressBar5->SetStyle(ProgressStyle::Marquee);
  // A failed RunEnded for index 0 of 2 stops the restart bar at its position, 37, counts index + 1
  // = 1 device as done and renames the discovery button.
  w.UploadStatus(Report(TUploadStage::RunEnded, 0, 2, "Unable to complete the update", "", true));
  EXPECT_EQ(w.ProgressBar5->Style(), ProgressStyle::Normal);
  EXPECT_EQ(w.ProgressBar5->Position(), 37);
  EXPECT_EQ(w.ProgressBar6->Position(), 1);
  EXPECT_EQ(w.Label2->Caption(), "1 of 2 devices are done");
  EXPECT_TRUE(w.btnDiscovery->Enabled());
  EXPECT_EQ(w.btnDiscovery->Caption(), "&Restart discovery");
}

// The thread reports an upload's result through a synchronous call, which the
// main thread serves before the transfer messages posted earlier: the upload's
// end may come after its result. A failed upload left the processing bar
// running for good; an accepted one showed processing again during the wait.
TEST_F(MainWindowProgress, TheUploadsResultStopsTheProcessingBarInWhateverOrderItsEndArrives) {
  // Each case runs one attempt through start and full progress, then gives its result either after
  // the end message or before it.
  struct Case {
    const char* name;
    TUploadStatus result;
    bool endFirst;
    int position;
  } cases[] = {
      {"failed, end first",
       Report(TUploadStage::AttemptRunning, 0, 1, "The HTTP connection was interrupted", "", true),
       true, 0},
      {"failed, end after the result",
       Report(TUploadStage::AttemptRunning, 0, 1, "The HTTP connection was interrupted", "", true),
       false, 0},
      {"accepted, end after the result", Report(TUploadStage::ImageAccepted, 0, 1, "Upload completed"),
       false, 100},
  };
  TfrmMain& w = f();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.UploadStatus(Report(TUploadStage::AttemptRunning, 0, 1, "Uploading"));
    Post(LM_UPLOADSTART, 7, 50000);
    Post(LM_UPLOADPROGRESS, 7, 50000);
    if (c.endFirst) {
      Post(LM_UPLOADEND, 7, 0);
      EXPECT_EQ(w.ProgressBar4->Style(), ProgressStyle::Marquee);  // the device processes
    }
    w.UploadStatus(c.result);
    if (!c.endFirst) Post(LM_UPLOADEND, 7, 0);
    // In each order the processing bar ends Normal, empty for a failure and at 100 for an accepted
    // image, with the flag cleared.
    EXPECT_EQ(w.ProgressBar4->Style(), ProgressStyle::Normal);
    EXPECT_EQ(w.ProgressBar4->Position(), c.position);
    EXPECT_FALSE(UploadInProgress);
  }
}

// A failed device was hidden by the end of the run: all bars full and every
// device counted as done.
TEST_F(MainWindowProgress, TheEndOfARunCountsAndNamesTheFailedDevices) {
  // Builds count failed devices named 'Zarn-i' with the address 10.0.0.i.
  auto failed = [](int count) {
    std::vector<TFailedDevice> devices;
    for (int i = 0; i < count; ++i)
      devices.push_back({i, "'Zarn-" + std::to_string(i) + "' (10.0.0." + std::to_string(i) + ")"});
    return devices;
  };
  struct Case {
    int failed;
    std::string label2;
    std::string label31;
  } cases[] = {
      {0, "5 of 5 devices are done", "Firmware update completed"},
      {1, "4 of 5 devices are done, 1 failed", "Not updated: 'Zarn-0' (10.0.0.0)"},
      {5, "0 of 5 devices are done, 5 failed",
       "Not updated: 'Zarn-0' (10.0.0.0), 'Zarn-1' (10.0.0.1), 'Zarn-2' (10.0.0.2) and 2 more"},
  };
  TfrmMain& w = f();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failed);
    w.ProgressBar6->SetMax(5);
    w.ProgressBar4->SetStyle(ProgressStyle::Marquee);
    w.ProgressBar5->SetStyle(ProgressStyle::Marquee);
    w.ProgressBar5->SetPosition(0);
    // Every case ends the run at index 4 of 5, with the bars reset to Marquee and the restart bar
    // emptied beforehand.
    TUploadStatus end = Report(TUploadStage::RunEnded, 4, 5, "Firmware update completed");
    end.FailedDevices = failed(c.failed);
    const std::size_t lines = Log().size();
    w.UploadStatus(end);

    EXPECT_EQ(w.Label2->Caption(), c.label2);
    EXPECT_EQ(w.ProgressBar6->Position(), 5 - c.failed);
    EXPECT_EQ(w.Label31->Caption(), c.label31);
    EXPECT_EQ(w.ProgressBar4->Style(), ProgressStyle::Normal);
    EXPECT_EQ(w.ProgressBar5->Style(), ProgressStyle::Normal);
    // The restart bar is filled only when no device failed.
    EXPECT_EQ(w.ProgressBar5->Position(), c.failed ? 0 : 100);
    // The log names every failed device.
    ASSERT_EQ(Log().size() - lines, c.failed ? 2u : 1u);
    if (c.failed == 5) {
      EXPECT_TRUE(Log().back().ends_with("] Not updated: 'Zarn-0' (10.0.0.0), 'Zarn-1' "
                                         "(10.0.0.1), 'Zarn-2' (10.0.0.2), 'Zarn-3' (10.0.0.3), "
                                         "'Zarn-4' (10.0.0.4)"))
          << Log().back();
    }
  }

  // During the run, the count leaves out the device in hand.
  TUploadStatus next = Report(TUploadStage::AttemptRunning, 2, 5, "Uploading");
  next.FailedDevices = failed(2);
  w.UploadStatus(next);
  EXPECT_EQ(w.Label2->Caption(), "0 of 5 devices are done, 2 failed");
  next.StatusText = "The HTTP connection was interrupted (Connection refused)";
  next.Failed = true;
  next.FailedDevices = failed(3);  // the device in hand has just ended failed
  w.UploadStatus(next);
  EXPECT_EQ(w.Label2->Caption(), "0 of 5 devices are done, 2 failed");
  EXPECT_EQ(w.ProgressBar6->Position(), 0);
}

// In automatic mode reports change only the activity text and the log: the bars, the count and the
// discovery button stay as they were.
TEST_F(MainWindowProgress, AutomaticModeReportsTouchOnlyTheActivityTextAndTheLog) {
  RecreateFormsInAutoMode();
  TfrmMain& w = f();
  w.btnDiscovery->SetEnabled(false);
  struct Bar {
    int max, position;
    ProgressStyle style;
    bool operator==(const Bar&) const = default;
  };
  auto bars = [&] {
    std::vector<Bar> all;
    for (ProgressBar* b : {w.ProgressBar3, w.ProgressBar4, w.ProgressBar5, w.ProgressBar6})
      all.push_back({b->Max(), b->Position(), b->Style()});
    return all;
  };
  const auto before = bars();
  const std::string label2 = w.Label2->Caption();
  for (TUploadStage stage :
       {TUploadStage::AttemptRunning, TUploadStage::ImageAccepted, TUploadStage::RunEnded}) {
    SCOPED_TRACE(static_cast<int>(stage));
    const std::string text = "Stage " + std::to_string(static_cast<int>(stage));
    const std::size_t lines = Log().size();
    w.UploadStatus(Report(stage, 0, 1, text, "line"));
    EXPECT_EQ(w.Label31->Caption(), text);
    // Each report with a one-line log adds the status line and one "Upload Log" line, plus the
    // empty line before it for AttemptRunning.
    EXPECT_EQ(Log().size() - lines, stage == TUploadStage::AttemptRunning ? 3u : 2u);
    EXPECT_TRUE(bars() == before);
    EXPECT_EQ(w.Label2->Caption(), label2);
    EXPECT_FALSE(w.btnDiscovery->Enabled());
  }
  // The transfer messages leave the bars alone too, and the end keeps the flag set.
  Post(LM_UPLOADSTART, 7, 50000);
  Post(LM_UPLOADEND, 7, 0);
  EXPECT_TRUE(UploadInProgress);
  EXPECT_TRUE(bars() == before);
}

#ifndef _WIN32
// A real run against the simulated device: the window's transfer handlers
// (handed to the upload threads it starts) and its status handler drive the
// page.
class MainWindowProgressOnDevice : public MainWindowProgress {
 protected:
  // The simulated device and the device timeouts live as long as each test.
  tfmtest::DeviceSim sim;
  tfmtest::ScopedDeviceTimeouts timeouts;

  TZarnDevice ReadDevice() {
    std::string error;
    // The device is queried at the simulator's host and port; an empty error string means the
    // query succeeded.
    TZarnDevice device = QueryDevice({.IPv4Address = sim.HostPort()}, "", error);
    EXPECT_EQ(error, "");
    return device;
  }

  // Runs an upload thread over the devices with the window's transfer and
  // status handlers, as the window's own runs do, until its last report and
  // messages are handled. True when the upload bar was seen full.
  bool RunOnWindow(const TZarnDeviceArray& devices, std::function<void(int)> sleep) {
    TfrmMain& w = f();
    // Built with true as first argument and the window's transfer handlers, and started only after
    // Sleep and OnStatus are set.
    TUploadThread thread(true, devices, Access::UploadWorkHandlers(w));
    thread.Sleep = std::move(sleep);
    thread.OnStatus = [&](TUploadStatus s) { w.UploadStatus(std::move(s)); };
    bool uploadFull = false;
    thread.Start();
    // The bar is sampled on each check until the thread finishes, and once seen full the result
    // stays true; a Max above 10000 rules out bars that never got a firmware-sized transfer.
    const bool ended = RunUntil(
        [&] {
          uploadFull = uploadFull || (w.ProgressBar3->Max() > 10000 &&
                                      w.ProgressBar3->Position() == w.ProgressBar3->Max());
          return thread.Finished();
        },
        seconds(60));
    EXPECT_TRUE(ended);
    // A thread still running after 60 seconds is aborted; WaitFor and the drain let its last
    // report and messages reach the window.
    if (!ended) thread.Abort();
    thread.WaitFor();
    while (ProcessPending()) {
    }
    return uploadFull;
  }
};

TEST_F(MainWindowProgressOnDevice, AManualRunEndsWithFullBarsAndRestartDiscoveryEnabled) {
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  // Processing and restart are set to take no time, and the sleep hook only pauses 5 ms between
  // polls.
  ASSERT_TRUE(sim.SetUpgrade(R"({"processing_seconds":0,"restart_seconds":0})"));
  TZarnDevice device = ReadDevice();
  ASSERT_TRUE(IsSupportedFirmware(device.FirmwareVersion)) << device.FirmwareVersion;
  TfrmMain& w = f();
  w.btnDiscovery->SetEnabled(false);
  w.ProgressBar6->SetMax(1);

  EXPECT_TRUE(RunOnWindow(TZarnDeviceArray{device}, [](int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }));
  EXPECT_EQ(w.Label31->Caption(), "Firmware update completed");
  EXPECT_EQ(w.ProgressBar4->Position(), 100);
  EXPECT_EQ(w.ProgressBar5->Position(), 100);
  EXPECT_EQ(w.ProgressBar6->Position(), 1);
  EXPECT_EQ(w.Label2->Caption(), "1 of 1 devices are done");
  EXPECT_TRUE(w.btnDiscovery->Enabled());
  EXPECT_FALSE(UploadInProgress);
  int starts = 0, ends = 0;
  for (const std::string& line : Log()) {
    starts += line.ends_with("] HTTP upload start");
    ends += line.ends_with("] HTTP upload end");
  }
  EXPECT_EQ(starts, 2);  // the migration image, then the final image
  EXPECT_EQ(ends, 2);
  // The simulator's firmware state must name the final version after the run.
  EXPECT_NE(sim.State("firmware").find("7.16.8.40"), std::string::npos) << sim.State("firmware");
}

// Five devices, the first rejects its image and the others already run the
// final firmware: the end read "5 of 5 devices are done" with every bar full.
TEST_F(MainWindowProgressOnDevice, AFailedFirstDeviceIsShownAtTheEndOfTheRun) {
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  // The sleep hook below moves the simulator on whenever it is processing or restarting, so no
  // wait depends on a clock.
  ASSERT_TRUE(sim.SetUpgrade(R"({"processing_seconds":null,"restart_seconds":null})"));
  ASSERT_GT(sim.SetFault(R"({"kind":"upload_reject"})"), 0);
  TZarnDeviceArray devices{ReadDevice()};
  for (int i = 1; i < 5; ++i) {
    // The other four devices copy the first one's address but carry new names and already run the
    // final firmware.
    TZarnDevice onFinal = devices[0];
    onFinal.NodeName = "Zarn-" + std::to_string(i);
    onFinal.FirmwareVersion = std::string(FinalFirmwareVersion);
    devices.push_back(onFinal);
  }
  TfrmMain& w = f();
  w.ProgressBar6->SetMax(5);

  RunOnWindow(devices, [&](int) {
    const std::string phase = sim.Phase();
    if (phase == "processing" || phase == "restarting") sim.Advance();
  });

  EXPECT_EQ(w.Label2->Caption(), "4 of 5 devices are done, 1 failed");
  EXPECT_EQ(w.ProgressBar6->Position(), 4);
  // Only the first device failed; it is named by the node name the simulator reports and its host
  // and port.
  EXPECT_EQ(w.Label31->Caption(), "Not updated: 'Zarn-1234567' (" + sim.HostPort() + ")");
  EXPECT_NE(w.ProgressBar5->Position(), 100);
  for (ProgressBar* bar : {w.ProgressBar3, w.ProgressBar4, w.ProgressBar5, w.ProgressBar6})
    EXPECT_EQ(bar->Style(), ProgressStyle::Normal);
  const std::string ended =
      "] StatusText: Unable to complete the update (The firmware file was rejected by the "
      "device.)";
  EXPECT_TRUE(std::any_of(Log().begin(), Log().end(),
                          [&](const std::string& line) { return line.ends_with(ended); }));
}

// A device that answers the image with an error status or with garbage: the
// upload bar is full, the processing bar started at the upload's end, and it
// kept running after the run had ended.
TEST_F(MainWindowProgressOnDevice, NoBarRunsAfterARunWhoseUploadsFailed) {
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TZarnDevice device = ReadDevice();
  struct Case {
    const char* statusLine;
    std::string cause;
  } cases[] = {
      {"HTTP/1.1 500 Oops", "HTTP error 500 Oops"},
      {"garbage", "Malformed status line in the answer"},
  };
  TfrmMain& w = f();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statusLine);
    ASSERT_TRUE(sim.ClearFaults());
    // The fault answers the firmware upload with the case's status line, which the device's cause
    // text then quotes.
    ASSERT_GT(sim.SetFault(std::string(R"({"kind":"status","what":"upload","status_line":")") +
                           c.statusLine + R"("})"),
              0);
    w.ProgressBar6->SetMax(1);
    // The upload bar is seen full even though the device's answer is then refused.
    EXPECT_TRUE(RunOnWindow(TZarnDeviceArray{device}, [](int) {}));
    EXPECT_EQ(w.Label31->Caption(),
              "The device did not confirm the firmware update (" + c.cause + ")");
    for (ProgressBar* bar : {w.ProgressBar3, w.ProgressBar4, w.ProgressBar5, w.ProgressBar6})
      EXPECT_EQ(bar->Style(), ProgressStyle::Normal);
    EXPECT_NE(w.ProgressBar5->Position(), 100);
    EXPECT_EQ(w.ProgressBar6->Position(), 0);
    EXPECT_EQ(w.Label2->Caption(), "0 of 1 devices are done, 1 failed");
  }
}

TEST_F(MainWindowProgressOnDevice, CancelCutsTheRunningTransfer) {
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TZarnDevice device = ReadDevice();
  // With a 60-second post timeout and a device that never answers the upload, only the cancel can
  // end the transfer within the 10-second bound checked below.
  DeviceTimeouts().UploadPost = 60000;  // only the cut ends the transfer soon
  ASSERT_GT(sim.SetFault(R"({"kind":"silent","what":"upload"})"), 0);
  ASSERT_TRUE(sim.ClearRequests());
  // The window's manual update, which its cancel button cuts.
  auto& owned = Access::UploadThread(f());
  // The thread is placed in the window's own slot, which is where btnCancelClick reaches it.
  owned = std::make_unique<TUploadThread>(true, TZarnDeviceArray{device});
  TUploadThread& thread = *owned;
  std::vector<TUploadStatus> reports;
  thread.OnStatus = [&](TUploadStatus s) {
    reports.push_back(s);
    // Stops the thread after the cut attempt's report, so it does not go on to a further attempt.
    if (reports.size() == 2) thread.Terminate();  // no wait after the cut attempt
  };
  thread.Start();
  ASSERT_TRUE(RunUntil([&] { return !reports.empty(); }, seconds(20)));
  // Waits until both the token read and the firmware POST reached the simulator, so the cancel
  // falls inside the running transfer.
  ASSERT_TRUE(sim.WaitFor("requests", 2, 20000));  // the token read and the firmware POST

  const auto start = std::chrono::steady_clock::now();
  f().btnCancelClick();
  ASSERT_TRUE(RunUntil([&] { return thread.Finished(); }, seconds(20))) << [&] {
    std::string texts;
    for (const auto& r : reports) texts += r.StatusText + " | ";
    return texts;
  }();
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(10));
  ASSERT_GE(reports.size(), 2u);
  // The second report is the cut attempt's: a failure with the interruption text.
  EXPECT_EQ(reports[1].StatusText, "The HTTP connection was interrupted");
  EXPECT_TRUE(reports[1].Failed);
}
#endif

}  // namespace
