#include "uQueryThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "HttpStopScope.h"
#include "uDeviceData.h"

namespace {

// What one read gives its report.
struct TRead {
  TZarnDevice Device;
  std::string Error;
  std::string Notes;  // what the read left out or cut, for the log
};

// QueryDevice on the calling thread. Nothing escapes: whatever ends the read
// becomes its error, so that every read is reported and a master's remaining
// nodes are still read.
TRead ReadDevice(const TDeviceAnnouncement& announced, const std::string& password) {
  TRead read;
  const TDataNotesScope notes;
  try {
    read.Device = QueryDevice(announced, password, read.Error);
  } catch (const std::exception& e) {
    read.Device = DeviceOfAnnouncement(announced);
    read.Error = e.what();
  }
  read.Notes = notes.Text();
  return read;
}

// How soon a node-order wait notices a plain Terminate (an abort wakes it at
// once).
constexpr auto TerminateCheckInterval = std::chrono::milliseconds(50);

// Reads a master's nodes on up to MaxNodeReadsAtOnce threads of its own, each
// read with clients of its own, and hands the results out in node order.
// Every read obeys the query thread's stop token and a cut of its own, which
// the end of this object requests: leaving it starts no further read and
// cuts the running ones, so that a terminated query thread ends at once.
class TNodeReads {
 public:
  TNodeReads(const tk::StringList& addresses, const std::string& password,
             const std::stop_token& threadStop, std::function<bool()> terminated)
      : FAddresses(addresses),
        FPassword(password),
        FTerminated(std::move(terminated)),
        FThreadStop(threadStop, Wake{this}),
        FResults(addresses.size()) {
    const std::size_t workers = std::min<std::size_t>(MaxNodeReadsAtOnce, addresses.size());
    try {
      FWorkers.reserve(workers);
      while (FWorkers.size() < workers) FWorkers.emplace_back([this] { Work(); });
    } catch (const std::exception&) {
      // The system refused a thread: the ones started share the reads, and
      // with none Take reads each node itself.
    }
  }

  ~TNodeReads() {
    FCut.request_stop();
    for (std::thread& worker : FWorkers) worker.join();
  }

  TNodeReads(const TNodeReads&) = delete;
  TNodeReads& operator=(const TNodeReads&) = delete;

  // The read of node i (from 0), once it is done; false when the query
  // thread was terminated first.
  bool Take(std::size_t i, TRead& read) {
    if (FWorkers.empty()) {
      if (FTerminated()) return false;
      read = ReadDevice({.IPv4Address = FAddresses[i]}, FPassword);
      return true;
    }
    std::unique_lock lock(FLock);
    while (!FResults[i]) {
      if (FTerminated()) return false;
      FDone.wait_for(lock, TerminateCheckInterval);
    }
    read = std::move(*FResults[i]);
    FResults[i].reset();
    return true;
  }

 private:
  // An abort of the query thread cuts the reads and wakes the node-order wait.
  struct Wake {
    TNodeReads* reads;
    void operator()() const {
      reads->FCut.request_stop();
      const std::lock_guard lock(reads->FLock);
      reads->FDone.notify_all();
    }
  };

  void Work() {
    const tk::HttpStopScope stopScope(FCut.get_token());
    for (;;) {
      std::size_t i = 0;
      {
        const std::lock_guard lock(FLock);
        if (FNext == FResults.size() || FCut.stop_requested() || FTerminated()) return;
        i = FNext++;
      }
      TRead read = ReadDevice({.IPv4Address = FAddresses[i]}, FPassword);
      const std::lock_guard lock(FLock);
      FResults[i] = std::move(read);
      FDone.notify_all();
    }
  }

  const tk::StringList FAddresses;
  const std::string FPassword;
  const std::function<bool()> FTerminated;
  std::mutex FLock;
  std::condition_variable FDone;  // a read was stored, or the reads were cut
  std::stop_source FCut;
  std::stop_callback<Wake> FThreadStop;  // after what Wake uses
  std::vector<std::optional<TRead>> FResults;
  std::size_t FNext = 0;
  std::vector<std::thread> FWorkers;  // joined by the destructor, before any member goes
};

}  // namespace

TQueryThread::TQueryThread(bool /*CreateSuspended*/, const TZarnDevice& Device,
                           const std::string& Password, bool ManualAdd)
    : FDevice(Device), FPassword(Password), FManualAdd(ManualAdd) {}

void TQueryThread::DoDeviceReady() {
  if (OnLog && !FNotes.empty()) {
    const std::string& address =
        FDevice.IPv4Address.empty() ? FDevice.IPv6Address : FDevice.IPv4Address;
    OnLog("[I] [Query] " + address + ": " + FNotes);
  }
  if (OnDeviceReady) OnDeviceReady(FDevice, FErrorMessage, FIndex, FCount, FManualAdd);
}

void TQueryThread::Execute() {
  const tk::HttpStopScope stopScope(FStop.get_token());
  auto hold = [this](TRead read) {
    FDevice = std::move(read.Device);
    FErrorMessage = std::move(read.Error);
    FNotes = std::move(read.Notes);
  };
  // The password-entry road starts from a listed master whose login already
  // filled its node addresses: only the nodes are read then.
  if (FPassword.empty() || FManualAdd) {
    hold(ReadDevice(AnnouncementOf(FDevice), FPassword));
    Synchronize([this] { DoDeviceReady(); });
  }

  if (!FDevice.IsDomainMaster || FDevice.NodeAddresses.empty()) return;
  const TZarnDevice master = FDevice;
  FCount = static_cast<std::int32_t>(master.NodeAddresses.size());
  // Several nodes are read at once, so that unreachable nodes, each costing
  // a connect time-out, do not hold discovery for minutes; the reports still
  // come one at a time in node order.
  TNodeReads reads(master.NodeAddresses, FPassword, FStop.get_token(),
                   [this] { return Terminated(); });
  for (std::int32_t i = 1; i <= FCount; ++i) {
    if (Terminated()) return;
    TRead read;
    if (!reads.Take(static_cast<std::size_t>(i - 1), read)) return;
    hold(std::move(read));
    FDevice.DomainMasterMac = master.MacAddress;
    FDevice.DomainName = master.DomainName;
    FIndex = i;
    if (Terminated()) return;
    Synchronize([this] { DoDeviceReady(); });
  }
}

void TQueryThread::Abort() {
  Terminate();
  FStop.request_stop();
}
