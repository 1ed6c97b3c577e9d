#include "uUploadThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>

#include "HttpStopScope.h"
#include "uFirmwareVersion.h"

namespace {

// Sleeps for the time unless a stop is requested first.
void PauseUnlessStopped(int ms, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
}

// The longest cause that a status line carries; a label shows one line.
constexpr std::size_t MaxCauseBytes = 100;

// One line for a status text: the last line of a failure text (a login
// error ends with the HTTP status after the URL), shortened.
std::string ShortCause(const std::string& failure) {
  const tk::StringList lines = tk::SplitLines(tk::TrimControl(failure));
  return tk::Shorten(tk::TrimControl(lines.back()), MaxCauseBytes);
}

// "'name' (address)", as status texts name a device.
std::string DeviceTarget(const TZarnDevice& device) {
  return "'" + device.NodeName + "' (" +
         (device.IPv4Address.empty() ? device.IPv6Address : device.IPv4Address) + ")";
}

}  // namespace

TUploadThread::TUploadThread(bool /*CreateSuspended*/, const TZarnDeviceArray& Devices,
                             tk::HttpWorkHandlers WorkHandlers)
    : Sleep([this](int ms) { PauseUnlessStopped(ms, FStop.get_token()); }),
      FDevices(Devices),
      FUploadHttp(std::move(WorkHandlers)) {}

void TUploadThread::ReportStatus() {
  FStatus.Log = tk::TrimControl(tk::JoinLines(FLogLines));
  FLogLines.clear();
  if (OnStatus) OnStatus(FStatus);
}

void TUploadThread::Execute() {
  const tk::HttpStopScope stopScope(FStop.get_token());
  FLogLines.clear();
  FStatus.Finished = false;
  FStatus.DeviceCount = static_cast<std::int32_t>(FDevices.size());
  FStatus.FailedDevices.clear();
  for (size_t index = 0; index < FDevices.size(); ++index) {
    TZarnDevice device = FDevices[index];
    FStatus.DeviceIndex = static_cast<std::int32_t>(index);
    int attemptsLeft = AttemptsPerDevice;
    bool wait = true;
    while (!Terminated() && attemptsLeft > 0) RunAttempt(device, attemptsLeft, wait);
    if (!Terminated()) EndDevice(device);
  }
  FStatus.Finished = true;
  FStatus.Stage = TUploadStage::RunEnded;
  Report();
  FLogLines.clear();
}

void TUploadThread::EndDevice(const TZarnDevice& device) {
  // Updated means running the final firmware, seen by a poll or by the
  // upload itself; any other end is a failure, whatever the last text said.
  if (FRunsFinal) return;
  static const char* const failureTexts[] = {
      "The HTTP connection was interrupted", "Password / login error when starting upload",
      "The firmware version on the device is not supported", "Unable to complete the update"};
  const bool textSaysSo = std::find(std::begin(failureTexts), std::end(failureTexts),
                                    FStatus.StatusText) != std::end(failureTexts);
  std::string text =
      textSaysSo ? FStatus.StatusText : "The device did not confirm the firmware update";
  // An attempt that nothing ended early waited out its polls.
  const std::string cause =
      !FCause.empty() || textSaysSo ? FCause : std::string("the update did not finish");
  if (!cause.empty()) text += " (" + ShortCause(cause) + ")";
  FStatus.FailedDevices.push_back({FStatus.DeviceIndex, DeviceTarget(device)});
  FStatus.Failed = true;
  FStatus.StatusText = text;
  Report();
}

void TUploadThread::RunAttempt(TZarnDevice& device, int& attemptsLeft, bool& wait) {
  FRunsFinal = false;
  FCause.clear();
  --attemptsLeft;
  std::string expectedVersion;
  FStatus.Failed = false;
  FStatus.Stage = TUploadStage::AttemptRunning;
  FStatus.StatusText = std::string("Uploading ") +
                       (device.NeedsMigration ? "migration firmware" : "firmware") + " to " +
                       DeviceTarget(device);
  FLogLines.push_back("Current firmware on device: " + device.FirmwareVersion +
                      ", device MT: " + device.ProductClass + " (" +
                      std::to_string(attemptsLeft) + " upload retries left)");
  Report();

  switch (UploadFirmware(device, expectedVersion, FLogLines, FUploadHttp, &FCause)) {
    case UploadInterrupted:
      FStatus.StatusText = "The HTTP connection was interrupted";
      FStatus.Failed = true;
      break;
    case UploadLoginRefused:
      FStatus.StatusText = "Password / login error when starting upload";
      FStatus.Failed = true;
      attemptsLeft = 0;
      wait = false;  // the device received nothing: no restart to wait for
      break;
    case UploadUnsupported:
      FStatus.StatusText = "The firmware version on the device is not supported";
      attemptsLeft = 0;
      wait = false;
      break;
    case UploadAlreadyFinal:
      FRunsFinal = true;
      FStatus.StatusText = "The firmware version on the device is the latest version";
      attemptsLeft = 0;
      wait = false;
      break;
    case UploadMigrationAccepted:
      FStatus.StatusText = "Upload of migration firmware completed";
      FStatus.Stage = TUploadStage::ImageAccepted;
      break;
    case UploadFinalAccepted:
      FStatus.StatusText = "Upload completed";
      FStatus.Stage = TUploadStage::ImageAccepted;
      attemptsLeft = 0;
      break;
  }
  Report();

  if (wait) RunWait(device, expectedVersion, attemptsLeft);
}

void TUploadThread::RunWait(TZarnDevice& device, const std::string& expectedVersion,
                            int& attemptsLeft) {
  int counter = WaitSteps;
  while (!Terminated() && counter > 0) {
    --counter;
    Sleep(WaitStepMs);
    if (Terminated()) return;  // a request during the pause ends the wait silently
    std::string waitText;
    if (counter > PollFromStep) {
      waitText = "Waiting for restart";
    } else {
      waitText = "Waiting for the device to connect";
      if (Poll(device, expectedVersion, counter, attemptsLeft)) return;
    }
    if (waitText != FStatus.StatusText) {
      FStatus.StatusText = waitText;
      Report();
    }
  }
}

bool TUploadThread::Poll(TZarnDevice& device, const std::string& expectedVersion,
                         int counter, int& attemptsLeft) {
  std::string error;
  bool finished = false;
  try {
    finished = CheckFirmwareUpdate(device, error);
  } catch (const std::exception& e) {
    // The logout after a successful password check failed. Treated as a poll
    // error so that the run still ends with its final report.
    error = std::string("Logout failed: ") + e.what();
  }

  if (!error.empty()) {
    FLogLines.push_back("[CheckFirmwareUpdate] " + error);
    FCause = error;
    attemptsLeft = 0;
    FStatus.StatusText = "Unable to complete the update";
    Report();
    return true;
  }
  if (!finished) return false;

  std::string line = "SN: " + device.SerialNumber + ", current FW: " + device.FirmwareVersion +
                     ", expected FW: " + expectedVersion + " (" + std::to_string(counter) +
                     " tries left)";
  FLogLines.push_back(line);
  FRunsFinal = device.FirmwareVersion == FinalFirmwareVersion;
  if (!FRunsFinal && FCause.empty()) FCause = "the device runs " + device.FirmwareVersion;
  if (expectedVersion.empty()) FStatus.StatusText = line;
  // Without an expected version there is nothing to confirm.
  if (!expectedVersion.empty() && device.FirmwareVersion == expectedVersion)
    FStatus.StatusText = "Firmware update completed";
  Report();
  return true;
}

void TUploadThread::Abort() {
  Terminate();
  FStop.request_stop();
}
