// Worker threads in the manner the window layer expects: created suspended,
// started explicitly, one Execute run, a terminate request, a finished flag,
// a synchronous call into the main thread and an end event delivered there.
// A thread object never frees itself; its owner deletes it after it ended.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tk {

class WorkerPool;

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
  // calls when called on the main thread). Never throws. Destroyed by its own
  // thread (inside Execute), it cannot wait for itself: the system thread
  // then lets go of itself, ends without OnTerminate, and the misuse goes to
  // the main thread's exception handler.
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts Execute on a new system thread with DefaultStackSize. Once only;
  // throws std::logic_error when called again and std::system_error when the
  // system refuses the thread.
  void Start();
  // Runs Execute on one of the pool's workers instead, once the threads
  // started on it before have been taken; returns at once. Asked to end
  // before a worker took it, the thread never runs Execute: it finishes
  // (OnTerminate runs) when a worker takes it or when it is waited for.
  // The pool must outlive the thread object. Throws as Start does.
  void Start(WorkerPool& pool);
  void Terminate();
  bool Terminated() const;
  // Set after Execute has returned, before OnTerminate runs.
  bool Finished() const;
  // Valid once Start has returned; on a pool, the id of the worker once it
  // has taken the thread (0 before).
  ThreadId ThreadID() const;
  // The order of the Start calls in this process, from 1 (0 before Start):
  // what tells apart threads that ran on the same worker.
  std::uint64_t StartNumber() const;
  // Blocks until the system thread has ended (after OnTerminate has run).
  // On the main thread it keeps running the synchronous calls that are
  // waiting (not posted messages). Returns at once for a thread never
  // started; throws std::logic_error when a thread waits for itself.
  void WaitFor();

  // Message of an exception that escaped Execute, empty when none did.
  std::string FatalException() const;

  // Runs on the main thread, by a synchronous call, after Finished is set;
  // the thread waits for it. Errors escaping it go to the main thread's
  // exception handler. It must not free the thread (the thread is still
  // inside the call): post a message whose handler does.
  std::function<void(Thread*)> OnTerminate;

 protected:
  virtual void Execute() = 0;
  // Runs the call on the main thread and waits for it. An exception thrown by
  // the call is rethrown here.
  void Synchronize(const std::function<void()>& call);
  // For destructors of derived classes whose Execute uses their members: the
  // base destructor runs only after those members are gone, so a derived
  // destructor ends a running thread first (Terminate, then WaitFor).
  // Never throws; does nothing on the thread itself.
  void TerminateAndWait() noexcept;

 private:
  struct Impl;
  // Shared with the running system thread, which may outlive an object
  // destroyed by its own Execute.
  std::shared_ptr<Impl> impl_;
};

}  // namespace tk
