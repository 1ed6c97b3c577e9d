// Worker threads in the manner the window layer expects: created suspended,
// started explicitly, one Execute run, a terminate request, a finished flag,
// a synchronous call into the main thread and an end event delivered there.
// A thread object never frees itself; its owner deletes it after it ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tk {

#ifdef _WIN32
using ThreadId = std::uint32_t;
#else
using ThreadId = std::uint64_t;
#endif

// The operating system's id of the calling thread (gettid / GetCurrentThreadId).
ThreadId CurrentThreadId();

class Thread {
 public:
  static constexpr std::size_t DefaultStackSize = 4 * 1024 * 1024;

  Thread();
  // Asks a running thread to end and waits for it (serving its synchronous
  // calls when called on the main thread).
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts Execute on a new system thread. Once only.
  void Start();
  void Terminate();
  bool Terminated() const;
  // Set after Execute has returned, before OnTerminate runs.
  bool Finished() const;
  // Valid once Start has returned.
  ThreadId ThreadID() const;
  // Blocks until the system thread has ended. On the main thread it keeps
  // running the synchronous calls that are waiting (not posted messages).
  void WaitFor();

  // Message of an exception that escaped Execute, empty when none did.
  std::string FatalException() const;

  // Runs on the main thread, by a synchronous call, after Finished is set.
  std::function<void(Thread*)> OnTerminate;

 protected:
  virtual void Execute() = 0;
  // Runs the call on the main thread and waits for it.
  void Synchronize(const std::function<void()>& call);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tk
