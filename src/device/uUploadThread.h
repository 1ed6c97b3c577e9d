// Migrates a list of devices one after the other: upload, wait for the
// restart while polling, next attempt, until each runs the final firmware.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "Thread.h"
#include "uZarnDevice.h"

// Where a run stands, as TUploadStatus::Stage reports it.
enum class TUploadStage : std::int32_t {
  AttemptRunning = 0,  // set at the start of every attempt
  ImageAccepted = 1,   // the device accepted an image, until the next attempt starts
  RunEnded = 2,        // the whole run has ended (final report only)
};

// A device of a run that ended without the final firmware.
struct TFailedDevice {
  std::int32_t Index = 0;  // in the thread's list
  std::string Target;      // "'name' (address)", as status texts name it
  bool operator==(const TFailedDevice&) const = default;
};

struct TUploadStatus {
  TUploadStage Stage = TUploadStage::AttemptRunning;
  std::int32_t DeviceIndex = 0;
  std::int32_t DeviceCount = 0;
  bool Finished = false;
  bool Failed = false;
  std::string StatusText;
  std::string Log;  // lines since the previous report, platform line breaks
  // The devices of the run so far that ended failed, in run order; the end
  // of the run shows them.
  std::vector<TFailedDevice> FailedDevices;
};

using TUploadStatusEvent = std::function<void(TUploadStatus Status)>;

class TUploadThread : public tk::Thread {
 public:
  static constexpr int AttemptsPerDevice = 4;
  static constexpr int WaitSteps = 40;
  static constexpr int PollFromStep = 20;  // polls while the counter is <= 20
  static constexpr int WaitStepMs = 2000;

  // CreateSuspended must be true: the thread runs once Start is called. The
  // work handlers are attached to every upload client of the run; they run on
  // this thread.
  TUploadThread(bool CreateSuspended, const TZarnDeviceArray& Devices,
                tk::HttpWorkHandlers WorkHandlers = {});
  // Execute uses this object's members: end the thread before they go. A
  // transfer in progress is cut, so that freeing a running thread never
  // waits out a slow device.
  ~TUploadThread() override {
    Abort();
    TerminateAndWait();
  }

  // Requests termination, cuts the connection of the request the thread is
  // running, makes its further requests fail at once and ends a wait step's
  // pause, so that it ends soon with its final report. Any thread, any
  // time, more than once.
  void Abort();
  // Cuts the firmware transfer in progress, if any: the attempt fails as on
  // a broken connection and the run goes on. Any thread, any time.
  void AbortUpload() { FUploadHttp.AbortUpload(); }

  // The devices of the run, as given; they do not change.
  const TZarnDeviceArray& DeviceList() const { return FDevices; }

  TUploadStatusEvent OnStatus;
  // The pause of one wait step; tests make it short. The default pause
  // ends early on Abort.
  std::function<void(int ms)> Sleep;

 protected:
  void Execute() override;

 private:
  void ReportStatus();
  void Report() { Synchronize([this] { ReportStatus(); }); }
  void RunAttempt(TZarnDevice& device, int& attemptsLeft, bool& wait);
  // After a device's last attempt: one that does not run the final firmware
  // ends failed (Failed set, a status text that says so and names the cause
  // that ended its last attempt, listed in FailedDevices, reported).
  void EndDevice(const TZarnDevice& device);
  void RunWait(TZarnDevice& device, const std::string& expectedVersion, int& attemptsLeft);
  // One poll of the wait; true when it ended the wait.
  bool Poll(TZarnDevice& device, const std::string& expectedVersion, int counter,
            int& attemptsLeft);

  TUploadStatus FStatus;
  tk::StringList FLogLines;
  TZarnDeviceArray FDevices;
  std::stop_source FStop;  // tripped by Abort; every device client obeys it
  TUploadHttp FUploadHttp;
  bool FRunsFinal = false;  // the device in hand was seen on the final firmware
  std::string FCause;       // what ended the current attempt short of the final firmware
};
