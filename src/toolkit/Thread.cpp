#include "Thread.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "ExceptionInfo.h"
#include "MainLoop.h"
#include "WorkerPool.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tk {

ThreadId CurrentThreadId() {
#ifdef _WIN32
  return static_cast<ThreadId>(::GetCurrentThreadId());
#elif defined(__linux__)
  return static_cast<ThreadId>(::syscall(SYS_gettid));
#else
  return static_cast<ThreadId>(reinterpret_cast<std::uintptr_t>(pthread_self()));
#endif
}

struct Thread::Impl {
  std::atomic<bool> terminated{false};
  std::atomic<bool> finished{false};
  // Execute and OnTerminate are over; only the system thread's return is left.
  std::atomic<bool> ended{false};
  // The object was destroyed by its own thread: nothing after Execute may
  // touch it. Written and read only on the thread itself.
  bool abandoned = false;
  std::atomic<ThreadId> id{0};
  std::atomic<std::uint64_t> number{0};
  // Set by Start(WorkerPool&): no system thread of its own.
  WorkerPool* pool = nullptr;
  WorkerPool::Ticket ticket = 0;

  // Set by Start before the system thread exists, so that the thread itself
  // and other waiters see it.
  std::atomic<bool> started{false};
  bool joined = false;  // owner only
#ifdef _WIN32
  HANDLE handle = nullptr;
#else
  pthread_t handle{};
#endif

  std::mutex mutex;
  std::condition_variable changed;  // id published, handle kept, or ended
  bool idPublished = false;
  bool handleKept = false;  // Start has stored the system thread's handle
  std::string fatal;

  static void Run(Thread* self);
  // Execute (unless asked to end before), then the end: Finished,
  // OnTerminate, ended. Returns once the object may be gone.
  static void RunAndEnd(Thread* self, bool execute);
  // Inside the running thread (its own or a worker), until it has ended.
  bool OnOwnThread() const { return !ended.load() && CurrentThreadId() == id.load(); }
  void Join();
  void Detach();
#ifdef _WIN32
  static unsigned __stdcall Entry(void* self) {
    Run(static_cast<Thread*>(self));
    return 0;
  }
#else
  static void* Entry(void* self) {
    Run(static_cast<Thread*>(self));
    return nullptr;
  }
#endif
};

std::atomic<std::uint64_t> lastStartNumber{0};

// A member of the nested Impl, so that it may call the protected Execute.
void Thread::Impl::Run(Thread* self) {
  const std::shared_ptr<Impl> keep = self->impl_;
  Impl& im = *keep;
  std::unique_lock lock(im.mutex);
  im.id.store(CurrentThreadId());
  im.idPublished = true;
  im.changed.notify_all();
  // Execute may destroy the object, which then lets go of the handle.
  im.changed.wait(lock, [&] { return im.handleKept; });
  lock.unlock();
  RunAndEnd(self, true);
}

void Thread::Impl::RunAndEnd(Thread* self, bool execute) {
  const std::shared_ptr<Impl> keep = self->impl_;
  Impl& im = *keep;
  if (execute) {
    try {
      self->Execute();
    } catch (...) {
      std::string message = CurrentExceptionMessage();
      std::lock_guard lock(im.mutex);
      im.fatal = std::move(message);
    }
  }
  im.finished.store(true);

  if (!im.abandoned && self->OnTerminate) {
    // The handler's own errors belong to the main thread, not to this one.
    RunOnMainThread([self] { RunGuarded([self] { self->OnTerminate(self); }); });
  }

  {
    std::lock_guard lock(im.mutex);
    im.ended.store(true);
  }
  im.changed.notify_all();
  // From here on the object may be in its destructor, which waits for this
  // end first; only the dispatcher and the shared state are touched.
  NotifyMainThread();
}

void Thread::Impl::Join() {
  if (joined || pool) return;
#ifdef _WIN32
  ::WaitForSingleObject(handle, INFINITE);
  ::CloseHandle(handle);
#else
  pthread_join(handle, nullptr);
#endif
  joined = true;
}

void Thread::Impl::Detach() {
  if (joined || pool) return;
#ifdef _WIN32
  ::CloseHandle(handle);
#else
  pthread_detach(handle);
#endif
  joined = true;
}

Thread::Thread() : impl_(std::make_shared<Impl>()) {}

Thread::~Thread() {
  Impl& im = *impl_;
  if (!im.started) return;
  if (im.OnOwnThread()) {
    im.abandoned = true;
    im.Detach();
    try {
      throw std::logic_error("A thread object was destroyed by its own thread");
    } catch (...) {
      HandleCurrentException();
    }
    return;
  }
  TerminateAndWait();
  im.Join();
}

void Thread::Start() {
  // Execute may destroy the object before Start returns.
  const std::shared_ptr<Impl> keep = impl_;
  Impl& im = *keep;
  if (im.started.exchange(true)) throw std::logic_error("Thread already started");
  im.number.store(++lastStartNumber);
#ifdef _WIN32
  unsigned id = 0;
  auto handle = reinterpret_cast<HANDLE>(_beginthreadex(
      nullptr, static_cast<unsigned>(DefaultStackSize), &Impl::Entry, this,
      STACK_SIZE_PARAM_IS_A_RESERVATION, &id));
  if (!handle) {
    im.started = false;
    throw std::system_error(errno, std::generic_category(), "Cannot create thread");
  }
  im.handle = handle;
#else
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, DefaultStackSize);
  if (rc == 0) rc = pthread_create(&im.handle, &attr, &Impl::Entry, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    im.started = false;
    throw std::system_error(rc, std::generic_category(), "Cannot create thread");
  }
#endif
  // ThreadID is valid when Start returns.
  std::unique_lock lock(im.mutex);
  im.handleKept = true;
  im.changed.notify_all();
  im.changed.wait(lock, [&] { return im.idPublished; });
}

void Thread::Start(WorkerPool& pool) {
  Impl& im = *impl_;
  if (im.started.exchange(true)) throw std::logic_error("Thread already started");
  im.number.store(++lastStartNumber);
  im.pool = &pool;
  {
    // A worker may take the thread before Queue has returned the ticket.
    std::lock_guard lock(im.mutex);
    try {
      im.ticket = pool.Queue([self = this, keep = impl_] {
        keep->id.store(CurrentThreadId());
        Impl::RunAndEnd(self, !keep->terminated.load());
      });
    } catch (...) {
      im.started = false;
      im.pool = nullptr;
      throw;
    }
  }
}

void Thread::Terminate() { impl_->terminated.store(true); }

bool Thread::Terminated() const { return impl_->terminated.load(); }

bool Thread::Finished() const { return impl_->finished.load(); }

ThreadId Thread::ThreadID() const { return impl_->id.load(); }

std::uint64_t Thread::StartNumber() const { return impl_->number.load(); }

void Thread::WaitFor() {
  Impl& im = *impl_;
  if (!im.started) return;
  if (im.OnOwnThread()) throw std::logic_error("A thread cannot wait for itself");
  if (im.pool && im.terminated.load()) {
    WorkerPool::Ticket ticket;
    {
      std::lock_guard lock(im.mutex);
      ticket = im.ticket;
    }
    // Not taken by a worker yet: it ends here, without Execute.
    if (im.pool->Withdraw(ticket)) Impl::RunAndEnd(this, false);
  }
  if (IsMainThread()) {
    ServeSyncCallsUntil([&] { return im.ended.load(); });
  } else {
    std::unique_lock lock(im.mutex);
    im.changed.wait(lock, [&] { return im.ended.load(); });
  }
}

std::string Thread::FatalException() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->fatal;
}

void Thread::Synchronize(const std::function<void()>& call) { RunOnMainThread(call); }

void Thread::TerminateAndWait() noexcept {
  Impl& im = *impl_;
  if (!im.started || im.ended.load() || im.OnOwnThread()) return;
  Terminate();
  try {
    WaitFor();
  } catch (...) {
    // Only an exhausted system can get here (a lock or an allocation that
    // failed); the join that follows still waits for the end.
    HandleCurrentException();
  }
}

}  // namespace tk
