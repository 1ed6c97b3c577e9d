#include "MainLoop.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace tk {
namespace {

struct SyncCall {
  explicit SyncCall(const std::function<void()>* c) : call(c) {}
  const std::function<void()>* call;
  std::exception_ptr error;
  bool done = false;
  // Its own, so that a finished call wakes only the worker that made it,
  // not every worker waiting for the main thread.
  std::condition_variable finished;
};

struct Dispatcher {
  std::mutex mutex;
  std::condition_variable workArrived;   // main thread waits here
  std::deque<SyncCall*> syncCalls;
  std::deque<std::function<void()>> posted;
  std::uint64_t notifications = 0;  // counts NotifyMainThread calls
  // Hooks are swapped under the lock and called through a copy outside it,
  // so that setting one never races with a thread that calls it.
  std::shared_ptr<const std::function<void()>> wakeup;
  std::shared_ptr<const std::function<void(const std::string&)>> onException;
  std::atomic<std::thread::id> mainId{std::this_thread::get_id()};

  std::mutex targetsMutex;
  std::map<MessageHandle, MessageTarget*> targets;
  MessageHandle nextHandle = 1;
};

Dispatcher& D() {
  static Dispatcher* d = new Dispatcher;  // outlives every thread at exit
  return *d;
}

void Wake() {
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard lock(D().mutex);
    hook = D().wakeup;
  }
  if (hook && *hook) (*hook)();
}

}  // namespace

void InitMainThread() { D().mainId.store(std::this_thread::get_id()); }

bool IsMainThread() { return std::this_thread::get_id() == D().mainId.load(); }

void RunOnMainThread(const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return;
  }
  Dispatcher& d = D();
  SyncCall item(&call);
  {
    std::unique_lock lock(d.mutex);
    d.syncCalls.push_back(&item);
    d.workArrived.notify_all();
  }
  Wake();
  std::unique_lock lock(d.mutex);
  item.finished.wait(lock, [&] { return item.done; });
  if (item.error) std::rethrow_exception(item.error);
}

void PostToMainThread(std::function<void()> closure) {
  Dispatcher& d = D();
  {
    std::lock_guard lock(d.mutex);
    d.posted.push_back(std::move(closure));
    d.workArrived.notify_all();
  }
  Wake();
}

bool ProcessSyncCalls() {
  Dispatcher& d = D();
  bool any = false;
  // Only the calls waiting now: a worker that calls again at once after each
  // call must not hold the main thread here for ever. Later calls wake the
  // loop again.
  std::size_t waiting;
  {
    std::lock_guard lock(d.mutex);
    waiting = d.syncCalls.size();
  }
  for (; waiting > 0; --waiting) {
    SyncCall* item;
    {
      std::lock_guard lock(d.mutex);
      if (d.syncCalls.empty()) break;
      item = d.syncCalls.front();
      d.syncCalls.pop_front();
    }
    any = true;
    try {
      (*item->call)();
    } catch (...) {
      item->error = std::current_exception();
    }
    std::lock_guard lock(d.mutex);
    item->done = true;
    // Under the lock: once `done` is seen the worker may return and free it.
    item->finished.notify_one();
  }
  return any;
}

bool ProcessPending() {
  Dispatcher& d = D();
  bool any = ProcessSyncCalls();
  std::size_t queuedSoFar;
  {
    std::lock_guard lock(d.mutex);
    queuedSoFar = d.posted.size();
  }
  // Items are taken one at a time from the shared queue, so that a handler
  // that runs a nested loop (a modal box) keeps the order in which they were
  // posted.
  for (std::size_t i = 0; i < queuedSoFar; ++i) {
    std::function<void()> closure;
    {
      std::lock_guard lock(d.mutex);
      if (d.posted.empty()) break;
      closure = std::move(d.posted.front());
      d.posted.pop_front();
    }
    any = true;
    RunGuarded(closure);
    ProcessSyncCalls();
  }
  return any;
}

void WaitForWork(std::chrono::milliseconds atMost) {
  Dispatcher& d = D();
  std::unique_lock lock(d.mutex);
  const std::uint64_t seen = d.notifications;
  d.workArrived.wait_for(lock, atMost, [&] {
    return !d.syncCalls.empty() || !d.posted.empty() || d.notifications != seen;
  });
}

void ServeSyncCallsUntil(const std::function<bool()>& done) {
  Dispatcher& d = D();
  while (true) {
    ProcessSyncCalls();
    std::unique_lock lock(d.mutex);
    if (done()) return;
    d.workArrived.wait(lock, [&] { return !d.syncCalls.empty() || done(); });
    if (d.syncCalls.empty()) return;  // done, nothing left to serve
  }
}

void NotifyMainThread() {
  Dispatcher& d = D();
  std::lock_guard lock(d.mutex);
  ++d.notifications;
  d.workArrived.notify_all();
}

bool RunUntil(const std::function<bool()>& condition,
              std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (ProcessPending()) continue;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return condition();
    WaitForWork(std::min<std::chrono::milliseconds>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
        std::chrono::milliseconds(50)));
  }
  return true;
}

void SetWakeupHook(std::function<void()> hook) {
  auto shared = std::make_shared<const std::function<void()>>(std::move(hook));
  std::lock_guard lock(D().mutex);
  D().wakeup = std::move(shared);
}

void SetExceptionHandler(std::function<void(const std::string&)> handler) {
  auto shared =
      std::make_shared<const std::function<void(const std::string&)>>(std::move(handler));
  std::lock_guard lock(D().mutex);
  D().onException = std::move(shared);
}

namespace {

void DeliverError(const std::string& message) {
  std::shared_ptr<const std::function<void(const std::string&)>> handler;
  {
    std::lock_guard lock(D().mutex);
    handler = D().onException;
  }
  if (handler && *handler)
    (*handler)(message);
  else
    std::cerr << "Unhandled error: " << message << std::endl;
}

}  // namespace

void HandleCurrentException() {
  std::string message;
  try {
    throw;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown error";
  }
  if (IsMainThread()) {
    DeliverError(message);
  } else {
    PostToMainThread([message] { DeliverError(message); });
  }
}

void RunGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    HandleCurrentException();
  }
}

struct MessageTarget::Handlers {
  std::map<std::uint32_t, std::function<void(const Message&)>> byNumber;
};

MessageTarget::MessageTarget() : handlers_(new Handlers) {
  std::lock_guard lock(D().targetsMutex);
  handle_ = D().nextHandle++;
  D().targets[handle_] = this;
}

MessageTarget::~MessageTarget() {
  {
    std::lock_guard lock(D().targetsMutex);
    D().targets.erase(handle_);
  }
  delete handlers_;
}

void MessageTarget::SetHandler(std::uint32_t msg,
                               std::function<void(const Message&)> handler) {
  handlers_->byNumber[msg] = std::move(handler);
}

void MessageTarget::Dispatch(const Message& message) {
  auto it = handlers_->byNumber.find(message.msg);
  if (it != handlers_->byNumber.end()) it->second(message);
}

void PostWindowMessage(MessageHandle target, std::uint32_t msg, std::intptr_t wParam,
                 std::intptr_t lParam) {
  PostToMainThread([target, msg, wParam, lParam] {
    MessageTarget* t = nullptr;
    {
      std::lock_guard lock(D().targetsMutex);
      auto it = D().targets.find(target);
      if (it != D().targets.end()) t = it->second;
    }
    // Targets are created and destroyed on the main thread, so a target found
    // here stays alive while it handles the message.
    if (t) t->Dispatch(Message{msg, wParam, lParam});
  });
}

}  // namespace tk
