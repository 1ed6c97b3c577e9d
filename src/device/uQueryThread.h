// Reads one device (and a domain master's nodes) away from the window and
// hands every result to the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "Thread.h"
#include "uZarnDevice.h"

// Nodes of a domain master read at once, each on a thread of its own.
inline constexpr int MaxNodeReadsAtOnce = 32;

using TDeviceReadyEvent =
    std::function<void(TZarnDevice Device, std::string ErrorMessage, std::int32_t Index,
                       std::int32_t Count, bool ManualAdd)>;

class TQueryThread : public tk::Thread {
 public:
  // CreateSuspended must be true: the thread runs once Start is called.
  TQueryThread(bool CreateSuspended, const TZarnDevice& Device, const std::string& Password,
               bool ManualAdd);
  // Execute uses this object's members: end the thread before they go. A
  // request in progress is cut, so that freeing a running thread never
  // waits out a slow device.
  ~TQueryThread() override {
    Abort();
    TerminateAndWait();
  }

  // Requests termination, cuts the connection of the request the thread is
  // running and makes its further requests fail at once, so that it ends
  // soon. Any thread, any time, more than once.
  void Abort();

  TDeviceReadyEvent OnDeviceReady;
  // Log lines of the reads, on the main thread with the report they belong
  // to (what a read left out or cut, TDataNotesScope); may be unset.
  std::function<void(const std::string& Line)> OnLog;

 protected:
  void Execute() override;

 private:
  void DoDeviceReady();

  TZarnDevice FDevice;
  std::string FPassword;
  std::string FErrorMessage;
  std::string FNotes;  // of the read in hand, for OnLog
  std::int32_t FIndex = 0;
  std::int32_t FCount = 0;
  bool FManualAdd;
  std::stop_source FStop;  // tripped by Abort; every device client obeys it
};
