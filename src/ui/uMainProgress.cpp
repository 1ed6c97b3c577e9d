// Thread clean-up and upload progress: the transfer events of upload clients,
// the four window messages, end-of-thread handlers and status reports.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Text.h"
#include "uMain.h"

namespace {

// Posts of the transfer events are for firmware images, not for the small
// form posts that the same client makes before them.
constexpr std::int64_t SmallestReportedUpload = 10000;

// The position of a full processing or restart bar: their maximum is never set.
constexpr int FullBar = 100;

std::string Clock() { return tk::FormatNow("hh:nn:ss"); }

// Thread ids travel in WParam; logs print them as the unsigned value they are.
std::string ThreadIdText(std::intptr_t wParam) {
  return std::to_string(static_cast<tk::ThreadId>(wParam));
}

std::string DevicesDoneText(std::int32_t done, std::int32_t count) {
  return std::to_string(done) + " of " + std::to_string(count) + " devices are done";
}

// How many failed devices the end of a run names on the page; the log names all.
constexpr std::size_t NamedFailures = 3;

// "Not updated: 'a' (x), 'b' (y), 'c' (z) and 2 more".
std::string NotUpdatedText(const std::vector<TFailedDevice>& devices, std::size_t named) {
  std::string text = "Not updated: ";
  for (std::size_t i = 0; i < devices.size() && i < named; ++i)
    text += (i ? ", " : "") + devices[i].Target;
  if (devices.size() > named) text += " and " + std::to_string(devices.size() - named) + " more";
  return text;
}

// Takes the first finished thread out of the list; null when none.
template <class ThreadList>
auto TakeFirstFinished(ThreadList& threads) -> typename ThreadList::value_type {
  for (auto it = threads.begin(); it != threads.end(); ++it) {
    if (!(*it)->Finished()) continue;
    auto thread = std::move(*it);
    threads.erase(it);
    return thread;
  }
  return nullptr;
}

// Set on an uploading thread whose write of firmware size posted its start,
// until that write's end. The flag that progress and end test is set only
// once the start message is handled; a write that ends before that would
// post neither, leave the bar empty, the flag set after the run and the
// upload page without its end.
thread_local bool writeStartPosted = false;

}  // namespace

// The three transfer events run on the upload thread for every block: they
// test and post, and touch nothing of the window but its message handle.

void TfrmMain::HttpWorkBegin(tk::WorkMode AWorkMode, std::int64_t AWorkCountMax) {
  if (AWorkMode != tk::WorkMode::Write || AWorkCountMax <= SmallestReportedUpload) return;
  writeStartPosted = true;
  tk::PostWindowMessage(MessageHandle(), LM_UPLOADSTART,
                        static_cast<std::intptr_t>(tk::CurrentThreadId()),
                        static_cast<std::intptr_t>(AWorkCountMax));
}

void TfrmMain::HttpWork(tk::WorkMode AWorkMode, std::int64_t AWorkCount) {
  if (AWorkMode != tk::WorkMode::Write || !(writeStartPosted || UploadInProgress.load())) return;
  tk::PostWindowMessage(MessageHandle(), LM_UPLOADPROGRESS,
                        static_cast<std::intptr_t>(tk::CurrentThreadId()),
                        static_cast<std::intptr_t>(AWorkCount));
}

void TfrmMain::HttpWorkEnd(tk::WorkMode AWorkMode) {
  if (AWorkMode != tk::WorkMode::Write) return;
  // The end of a write whose start was posted always follows that start.
  if (!std::exchange(writeStartPosted, false) && !UploadInProgress.load()) return;
  tk::PostWindowMessage(MessageHandle(), LM_UPLOADEND,
                        static_cast<std::intptr_t>(tk::CurrentThreadId()), 0);
}

void TfrmMain::LMThreadCleanup(const tk::Message& Message) {
  if (Message.wParam == CleanupQueryThread) {
    auto thread = TakeFirstFinished(FQueryThreads);
    if (!thread) return;
    ListBox1->AddItem("Query thread cleanup: " + std::to_string(thread->StartNumber()) +
                      " (finished)");
    thread.reset();
  } else if (Message.wParam == CleanupAutoUploadThread) {
    auto thread = TakeFirstFinished(FUploadThreads);
    if (!thread) return;
    const tk::ThreadId id = thread->ThreadID();
    ListBox1->AddItem("Upload thread cleanup: " + std::to_string(id) + " (finished)");
    RemoveUploadControls(id);
    thread.reset();
    UpdateActiveUploads();
  }
}

void TfrmMain::LMUploadStart(const tk::Message& Message) {
  UploadInProgress = true;
  if (AutoMode) {
    SetUploadProgress(static_cast<tk::ThreadId>(Message.wParam), 0, Message.lParam);
    ListBox1->AddItem("[" + Clock() + "] HTTP upload start, Thread ID: " +
                      ThreadIdText(Message.wParam) +
                      ", Post size: " + std::to_string(Message.lParam));
    return;
  }
  ProgressBar3->SetMax(static_cast<int>(Message.lParam));
  ProgressBar3->SetPosition(0);
  // A report of the upload's result may have been handled before this
  // message: the processing bar then already shows that result.
  if (FUploadResultPending) {
    ProgressBar4->SetStyle(tk::ProgressStyle::Normal);
    ProgressBar4->SetPosition(0);
  }
  ListBox1->AddItem("[" + Clock() + "] HTTP upload start");
}

void TfrmMain::LMUploadProgress(const tk::Message& Message) {
  if (AutoMode) {
    SetUploadProgress(static_cast<tk::ThreadId>(Message.wParam),
                      static_cast<std::int32_t>(Message.lParam), 0);
    return;
  }
  ProgressBar3->SetPosition(static_cast<int>(Message.lParam));
}

void TfrmMain::LMUploadEnd(const tk::Message& Message) {
  if (AutoMode) {
    // Several automatic uploads overlap: the flag stays set for the run.
    ListBox1->AddItem("[" + Clock() + "] HTTP upload end, Thread ID: " +
                      ThreadIdText(Message.wParam));
    return;
  }
  UploadInProgress = false;
  // A cut transfer leaves the bar short of its end: no processing is shown.
  // Nor once the upload's result is known: the thread reports it through a
  // synchronous call, which the main thread may serve before this message.
  if (FUploadResultPending && ProgressBar3->Position() == ProgressBar3->Max())
    ProgressBar4->SetStyle(tk::ProgressStyle::Marquee);
  ListBox1->AddItem("[" + Clock() + "] HTTP upload end");
}

// Both end-of-thread handlers run inside the ending thread's last call: the
// thread is freed later, by the clean-up message.

void TfrmMain::QueryThreadTerminated(tk::Thread* Sender) {
  // Query threads share workers: their start number tells them apart.
  ListBox1->AddItem("QueryTerminated " + std::to_string(Sender->StartNumber()) +
                    ", finished: " + (Sender->Finished() ? "True" : "False"));
  tk::PostWindowMessage(MessageHandle(), LM_THREADCLEANUP, CleanupQueryThread, 0);
}

void TfrmMain::UploadThreadTerminated(tk::Thread* Sender) {
  ListBox1->AddItem("UploadTerminated " + std::to_string(Sender->ThreadID()));
  tk::PostWindowMessage(MessageHandle(), LM_THREADCLEANUP, CleanupAutoUploadThread, 0);
}

void TfrmMain::UploadStatus(TUploadStatus Status) {
  Label31->SetCaption(Status.StatusText);
  if (Status.Stage == TUploadStage::AttemptRunning) ListBox1->AddItem("");
  ListBox1->AddItem("[" + Clock() + "] StatusText: " + Status.StatusText);
  if (!Status.Log.empty())
    for (const std::string& line : tk::SplitLines(Status.Log))
      ListBox1->AddItem("[Upload Log " + Clock() + "] " + line);

  if (AutoMode) return;
  // Only the start of an attempt is followed by its upload's result.
  FUploadResultPending = Status.Stage == TUploadStage::AttemptRunning && !Status.Failed;
  const auto failedCount = static_cast<std::int32_t>(Status.FailedDevices.size());
  const auto showDone = [&](std::int32_t devicesBehind) {
    // Failed devices are not done: the bar and its text count the updated ones.
    const auto failed = static_cast<std::int32_t>(
        std::count_if(Status.FailedDevices.begin(), Status.FailedDevices.end(),
                      [&](const TFailedDevice& d) { return d.Index < devicesBehind; }));
    ProgressBar6->SetPosition(devicesBehind - failed);
    std::string text = DevicesDoneText(devicesBehind - failed, Status.DeviceCount);
    if (failed > 0) text += ", " + std::to_string(failed) + " failed";
    Label2->SetCaption(text);
  };
  if (Status.Failed) {
    // A failed upload or device: nothing is processed or restarting any more.
    ProgressBar4->SetStyle(tk::ProgressStyle::Normal);
    ProgressBar4->SetPosition(0);
    ProgressBar5->SetStyle(tk::ProgressStyle::Normal);
  }
  switch (Status.Stage) {
    case TUploadStage::AttemptRunning:
      // Through a position first, so that the bar redraws empty.
      ProgressBar5->SetPosition(1);
      ProgressBar5->SetStyle(tk::ProgressStyle::Normal);
      ProgressBar5->SetPosition(0);
      showDone(Status.DeviceIndex);
      break;
    case TUploadStage::ImageAccepted:
      if (Status.Failed) break;
      ProgressBar4->SetStyle(tk::ProgressStyle::Normal);
      ProgressBar5->SetStyle(tk::ProgressStyle::Marquee);
      if (ProgressBar4->Position() != FullBar) ProgressBar4->SetPosition(FullBar);
      break;
    case TUploadStage::RunEnded:
      showDone(Status.DeviceIndex + 1);
      // No bar runs once the run has ended.
      ProgressBar4->SetStyle(tk::ProgressStyle::Normal);
      ProgressBar5->SetStyle(tk::ProgressStyle::Normal);
      if (!Status.Failed && failedCount == 0) ProgressBar5->SetPosition(FullBar);
      // The activity text of the last device would hide an earlier failure.
      if (failedCount > 0 && Status.DeviceCount > 1) {
        Label31->SetCaption(NotUpdatedText(Status.FailedDevices, NamedFailures));
        ListBox1->AddItem("[" + Clock() + "] " +
                          NotUpdatedText(Status.FailedDevices, Status.FailedDevices.size()));
      }
      btnDiscovery->SetEnabled(true);
      break;
  }
}

void TfrmMain::btnCancelClick() {
  if (FUploadThread) FUploadThread->AbortUpload();
}
