// The main thread's dispatcher: synchronous calls from worker threads, posted
// messages and posted closures. A window system backend drains it from its
// event loop (woken through the wake-up hook); tests drive it headless.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace tk {

// Marks the calling thread as the main thread. Called once at start-up (and by
// each test program before it uses threads).
void InitMainThread();
bool IsMainThread();

// Runs the call on the main thread and blocks until it has run. On the main
// thread it runs at once. An exception thrown by the call is rethrown here.
void RunOnMainThread(const std::function<void()>& call);

// Queues the closure for the main thread without waiting.
void PostToMainThread(std::function<void()> closure);

// Runs the synchronous calls waiting now, then every posted item queued so far.
// Returns true when anything ran. Main thread only.
bool ProcessPending();

// Runs only the synchronous calls waiting now (what a wait for a thread
// serves); calls made meanwhile wait for the next round.
// Returns true when anything ran. Main thread only.
bool ProcessSyncCalls();

// Blocks the main thread until a synchronous call or a posted item arrives,
// NotifyMainThread is called, or the time has passed.
void WaitForWork(std::chrono::milliseconds atMost);

// What a main thread that waits for another thread does: runs the waiting
// synchronous calls (never posted items) until `done` holds. `done` is
// evaluated under the dispatcher's lock: it must only read flags, and whoever
// makes it true must call NotifyMainThread afterwards.
void ServeSyncCallsUntil(const std::function<bool()>& done);

// Wakes a main thread that waits in WaitForWork or ServeSyncCallsUntil so that
// it looks at its condition again. Safe from any thread.
void NotifyMainThread();

// Headless driving: processes pending work until the condition holds or the
// bound has passed. Returns the condition's final value.
bool RunUntil(const std::function<bool()>& condition,
              std::chrono::milliseconds bound);

// Called from any thread whenever new work is queued, so that a window
// system's loop can wake up and call ProcessPending. Set before threads run.
void SetWakeupHook(std::function<void()> hook);

// Where exceptions that escape a posted item or an event handler go (the
// window layer shows an error box). The default writes to standard error.
void SetExceptionHandler(std::function<void(const std::string& message)> handler);
// Calls the handler for the exception in flight; use inside a catch block.
// Off the main thread the message is posted to the handler on the main
// thread, where the window layer can show it.
void HandleCurrentException();
// Runs the handler and sends an escaping exception to the exception handler.
void RunGuarded(const std::function<void()>& handler);

// Posted window messages: a target registers handlers by message number;
// anyone may post to its handle from any thread. Messages to a target that has
// gone are dropped.
using MessageHandle = std::uint64_t;

struct Message {
  std::uint32_t msg;
  std::intptr_t wParam;
  std::intptr_t lParam;
};

inline constexpr std::uint32_t WM_USER_FIRST = 1024;

class MessageTarget {
 public:
  MessageTarget();
  ~MessageTarget();
  MessageTarget(const MessageTarget&) = delete;
  MessageTarget& operator=(const MessageTarget&) = delete;

  MessageHandle Handle() const { return handle_; }
  // Main thread only, before messages for the number arrive.
  void SetHandler(std::uint32_t msg, std::function<void(const Message&)> handler);
  void Dispatch(const Message& message);

 private:
  MessageHandle handle_;
  struct Handlers;
  Handlers* handlers_;
};

// Posts without waiting; safe from any thread.
void PostWindowMessage(MessageHandle target, std::uint32_t msg, std::intptr_t wParam,
                 std::intptr_t lParam);

}  // namespace tk
