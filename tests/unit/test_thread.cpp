/*
 * Checks tk::Thread. Threads are created suspended, and Start runs Execute once on a thread of its
 * own or on a WorkerPool worker. Synchronize runs closures on the main thread and rethrows their
 * exceptions in the worker. OnTerminate is delivered once on the main thread. WaitFor on the main
 * thread serves synchronous calls but not posted items, and a destructor asks the thread to end
 * and then waits. The fixture marks the test's thread as the main thread and records every error
 * that reaches the exception handler, with whether it arrived on the main thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "MainLoop.h"
#include "Thread.h"
#include "WorkerPool.h"

#ifdef __linux__
#include <pthread.h>
#endif

namespace {

using namespace std::chrono_literals;

// A thread whose body is given as a closure.
class LambdaThread : public tk::Thread {
 public:
  // The body receives the thread object, so it can call Synchronize, Terminated and WaitFor on
  // itself.
  explicit LambdaThread(std::function<void(LambdaThread&)> body) : body_(std::move(body)) {}
  // The thread is ended here, in the derived destructor, because body_ is destroyed before the
  // base destructor runs while Execute may still be calling it.
  ~LambdaThread() override { TerminateAndWait(); }
  using tk::Thread::Synchronize;

 protected:
  // Runs on the worker (or pool) thread, not on the caller of Start.
  void Execute() override { body_(*this); }

 private:
  std::function<void(LambdaThread&)> body_;
};

// A one-shot gate that worker threads wait at.
class Gate {
 public:
  // The flag is set under the lock and never cleared, so a thread that reaches Wait after Open
  // passes straight through.
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tk::InitMainThread();
    tk::SetExceptionHandler([this](const std::string& message) {
      handledErrors.push_back(message);
      // Starts true and stays true only if every handled error came on the main thread.
      errorsOnMainThread = errorsOnMainThread && tk::IsMainThread();
    });
  }
  void TearDown() override {
    // Cleared because the handler captures this fixture, which is destroyed after the test.
    tk::SetExceptionHandler(nullptr);
    // Leave nothing queued for the next test.
    tk::ProcessPending();
  }

  std::vector<std::string> handledErrors;
  bool errorsOnMainThread = true;
};

TEST_F(ThreadTest, CreatedSuspendedAndRunsExecuteOnceAfterStart) {
  std::atomic<int> runs{0};
  LambdaThread thread([&](LambdaThread&) { ++runs; });
  EXPECT_FALSE(thread.Finished());
  EXPECT_FALSE(thread.Terminated());
  EXPECT_EQ(thread.ThreadID(), 0u);
  thread.WaitFor();  // never started: returns at once
  EXPECT_EQ(runs.load(), 0);

  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.FatalException(), "");
  // Start is one-shot: a second call throws std::logic_error.
  EXPECT_THROW(thread.Start(), std::logic_error);
}

TEST_F(ThreadTest, ThreadIdIsPublishedBeforeStartReturnsAndMatchesTheThreadsOwn) {
  Gate gate;
  // Atomic because the worker writes it and the main thread reads it.
  std::atomic<tk::ThreadId> seenInside{0};
  LambdaThread thread([&](LambdaThread&) {
    seenInside = tk::CurrentThreadId();
    // Holding the worker here means ThreadID is read while the thread still runs, so it must have
    // been set by Start and not at the end.
    gate.Wait();
  });
  thread.Start();
  tk::ThreadId published = thread.ThreadID();
  gate.Open();
  thread.WaitFor();
  EXPECT_NE(published, 0u);
  EXPECT_NE(published, tk::CurrentThreadId());
  EXPECT_EQ(published, seenInside.load());
  EXPECT_EQ(thread.ThreadID(), published);  // stays valid after the end
}

#ifdef __linux__
TEST_F(ThreadTest, RunsWithAtLeastTheDefaultStackSize) {
  std::size_t stackSize = 0;
  LambdaThread thread([&](LambdaThread&) {
    pthread_attr_t attr;
    // An ASSERT failure here only returns from the body; stackSize then stays 0 and the check
    // below fails.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stackSize);
    pthread_attr_destroy(&attr);
  });
  thread.Start();
  thread.WaitFor();
  // At least that: the C library may reuse a larger cached stack, and
  // sanitizers enlarge stacks.
  EXPECT_GE(stackSize, tk::Thread::DefaultStackSize);
}
#endif

TEST_F(ThreadTest, SynchronizeRunsOnTheMainThreadWhileTheWorkerWaits) {
  bool ranOnMain = false;
  int valueSeenByWorker = 0;
  LambdaThread thread([&](LambdaThread& self) {
    int value = 0;
    // The worker blocks until the main thread has run the closure, which it does from inside
    // WaitFor. That is why the captured local value can be used by reference and is set before the
    // worker reads it.
    self.Synchronize([&] {
      ranOnMain = tk::IsMainThread();
      value = 42;
    });
    valueSeenByWorker = value;
  });
  thread.Start();
  thread.WaitFor();
  EXPECT_TRUE(ranOnMain);
  EXPECT_EQ(valueSeenByWorker, 42);

  // On the main thread itself the call runs at once.
  bool ranAtOnce = false;
  LambdaThread idle([](LambdaThread&) {});
  // idle is never started; a call from the main thread does not need a running thread.
  idle.Synchronize([&] { ranAtOnce = true; });
  EXPECT_TRUE(ranAtOnce);
}

TEST_F(ThreadTest, ExceptionOfASynchronizedCallIsRethrownInTheWorker) {
  std::string caught;
  LambdaThread thread([&](LambdaThread& self) {
    try {
      // The closure's exception crosses from the main thread back into this worker.
      self.Synchronize([] { throw std::runtime_error("handler failed"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  });
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(caught, "handler failed");
  EXPECT_EQ(thread.FatalException(), "");
  // Neither FatalException nor the exception handler sees an exception the worker caught.
  EXPECT_TRUE(handledErrors.empty());
}

TEST_F(ThreadTest, ExceptionEscapingExecuteIsKeptAndTheEndEventStillRuns) {
  struct Case {
    std::function<void()> raise;
    std::string expected;
  };
  // An exception that is not a std::exception is kept as "Unknown error".
  const std::vector<Case> cases = {
      {[] { throw std::runtime_error("logout failed"); }, "logout failed"},
      {[] { throw 17; }, "Unknown error"},
  };
  for (const auto& c : cases) {
    int endEvents = 0;
    // The body captures c by reference; that is fine because the thread is destroyed, and so
    // waited for, before the loop moves on.
    LambdaThread thread([&](LambdaThread&) { c.raise(); });
    thread.OnTerminate = [&](tk::Thread*) { ++endEvents; };
    thread.Start();
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(thread.FatalException(), c.expected);
    EXPECT_EQ(endEvents, 1);
  }
  EXPECT_TRUE(handledErrors.empty());
}

TEST_F(ThreadTest, OnTerminateRunsOnTheMainThreadAfterFinishedAndBeforeWaitForReturns) {
  struct Seen {
    bool called = false;
    bool onMain = false;
    bool finished = false;
    tk::Thread* sender = nullptr;
  } seen;
  LambdaThread thread([](LambdaThread&) {});
  thread.OnTerminate = [&](tk::Thread* sender) {
    seen.called = true;
    seen.onMain = tk::IsMainThread();
    // Finished is already true when the end event runs.
    seen.finished = sender->Finished();
    seen.sender = sender;
  };
  thread.Start();
  thread.WaitFor();  // the only one that can serve the event
  EXPECT_TRUE(seen.called);
  EXPECT_TRUE(seen.onMain);
  EXPECT_TRUE(seen.finished);
  EXPECT_EQ(seen.sender, &thread);
}

TEST_F(ThreadTest, ErrorOfOnTerminateGoesToTheMainThreadsExceptionHandler) {
  LambdaThread thread([](LambdaThread&) {});
  // An exception from OnTerminate goes to the exception handler on the main thread, not to
  // FatalException.
  thread.OnTerminate = [](tk::Thread*) { throw std::runtime_error("end handler failed"); };
  thread.Start();
  thread.WaitFor();
  ASSERT_EQ(handledErrors.size(), 1u);
  EXPECT_EQ(handledErrors[0], "end handler failed");
  EXPECT_TRUE(errorsOnMainThread);
  EXPECT_EQ(thread.FatalException(), "");
}

TEST_F(ThreadTest, ReportsRacingAWaitForOnTheMainThreadAreAllDeliveredInOrder) {
  constexpr int kReports = 200;
  std::vector<int> received;
  Gate gate;
  LambdaThread thread([&](LambdaThread& self) {
    gate.Wait();
    // Each Synchronize waits for its closure to finish, so received must follow i with none lost,
    // even while WaitFor is only starting to serve.
    for (int i = 0; i < kReports; ++i) self.Synchronize([&received, i] { received.push_back(i); });
  });
  thread.Start();
  gate.Open();  // the reports start while the main thread enters WaitFor
  thread.WaitFor();
  ASSERT_EQ(received.size(), static_cast<std::size_t>(kReports));
  for (int i = 0; i < kReports; ++i) EXPECT_EQ(received[i], i);
}

TEST_F(ThreadTest, WaitForOnTheMainThreadServesSynchronousCallsButNotPostedItems) {
  bool posted = false;
  bool reported = false;
  LambdaThread thread([&](LambdaThread& self) {
    // Posted work is queued without waiting; only ProcessPending runs it, never WaitFor.
    tk::PostToMainThread([&] { posted = true; });
    self.Synchronize([&] { reported = true; });
  });
  thread.Start();
  thread.WaitFor();
  EXPECT_TRUE(reported);
  EXPECT_FALSE(posted);
  tk::ProcessPending();
  EXPECT_TRUE(posted);
}

TEST_F(ThreadTest, TerminateRequestedDuringAReportStopsTheLoopAfterThatReport) {
  int reports = 0;
  LambdaThread* self = nullptr;
  LambdaThread thread([&](LambdaThread& t) {
    while (!t.Terminated()) {
      t.Synchronize([&] {
        // Terminate is called from the closure on the main thread. The worker's loop sees
        // Terminated once Synchronize returns, so exactly three reports run. self is set before
        // Start.
        if (++reports == 3) self->Terminate();
      });
    }
  });
  self = &thread;
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(reports, 3);
  EXPECT_TRUE(thread.Terminated());
}

TEST_F(ThreadTest, DestroyingARunningThreadAsksItToEndAndWaits) {
  int endEvents = 0;
  std::atomic<bool> sawTerminate{false};
  {
    Gate running;
    auto thread = std::make_unique<LambdaThread>([&](LambdaThread& t) {
      running.Open();
      while (!t.Terminated()) std::this_thread::yield();
      sawTerminate = true;
    });
    thread->OnTerminate = [&](tk::Thread*) { ++endEvents; };
    thread->Start();
    running.Wait();
    // The destructor runs on the main thread; it ends the thread and waits, and the end event
    // still comes exactly once.
    thread.reset();
  }
  EXPECT_TRUE(sawTerminate.load());
  EXPECT_EQ(endEvents, 1);
}

// Destroying a thread object inside its own Execute used to end the program
// (a destructor that waited for itself threw). Now the misuse is reported on
// the main thread and the system thread ends on its own.
TEST_F(ThreadTest, AThreadDestroyedByItsOwnExecuteIsReportedNotFatal) {
  std::unique_ptr<LambdaThread> owner;
  int endEvents = 0;
  owner = std::make_unique<LambdaThread>([&](LambdaThread&) {
    // The derived destructor asks to terminate and wait. Nothing of the
    // closure may be used after it: it went with the object.
    owner.reset();
  });
  owner->OnTerminate = [&](tk::Thread*) { ++endEvents; };
  owner->Start();
  // RunUntil serves the main thread's queue until the predicate holds or 10 s pass; the misuse
  // report arrives through the exception handler.
  ASSERT_TRUE(tk::RunUntil([&] { return !handledErrors.empty(); }, 10s));
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(handledErrors, std::vector<std::string>{"A thread object was destroyed by its own thread"});
  EXPECT_TRUE(errorsOnMainThread);
  tk::ProcessPending();
  EXPECT_EQ(endEvents, 0);  // the object is gone: no end event for it
}

TEST_F(ThreadTest, WaitForFromAnotherWorkerBlocksUntilTheEnd) {
  Gate gate;
  std::atomic<bool> ended{false};
  LambdaThread thread([&](LambdaThread&) {
    gate.Wait();
    ended = true;
  });
  thread.Start();
  std::atomic<bool> endedWhenWaitReturned{false};
  std::thread waiter([&] {
    thread.WaitFor();
    // This is read only after WaitFor returns, so true means the worker had ended first; a WaitFor
    // off the main thread just blocks.
    endedWhenWaitReturned = ended.load();
  });
  gate.Open();
  waiter.join();
  EXPECT_TRUE(endedWhenWaitReturned.load());
}

TEST_F(ThreadTest, AThreadCannotWaitForItself) {
  bool refused = false;
  LambdaThread thread([&](LambdaThread& self) {
    try {
      // A wait on itself could never end, so WaitFor throws std::logic_error instead.
      self.WaitFor();
    } catch (const std::logic_error&) {
      refused = true;
    }
  });
  thread.Start();
  thread.WaitFor();
  EXPECT_TRUE(refused);
}

// Many threads that end at the same moment: every end event arrives exactly
// once, on the main thread, whichever way the main thread waits.
class ThreadManyEnding : public ThreadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ThreadManyEnding, EachEndEventIsDeliveredExactlyOnce) {
  // true waits with WaitFor on each thread in turn; false serves the main thread with RunUntil.
  const bool useWaitFor = GetParam();
  constexpr int kThreads = 32;
  Gate gate;
  std::map<tk::Thread*, int> endEvents;
  int delivered = 0;
  bool allOnMain = true;
  bool allFinished = true;
  std::vector<std::unique_ptr<LambdaThread>> threads;
  for (int i = 0; i < kThreads; ++i) {
    auto thread = std::make_unique<LambdaThread>([&](LambdaThread& self) {
      gate.Wait();
      // Each thread makes one synchronous call, so its end also races other threads' calls.
      self.Synchronize([] {});
    });
    thread->OnTerminate = [&](tk::Thread* sender) {
      // Keyed by sender, so a duplicate event or a missing thread shows up in the counts.
      ++endEvents[sender];
      ++delivered;
      allOnMain = allOnMain && tk::IsMainThread();
      allFinished = allFinished && sender->Finished();
    };
    thread->Start();
    threads.push_back(std::move(thread));
  }
  gate.Open();
  if (useWaitFor) {
    for (auto& thread : threads) thread->WaitFor();
    EXPECT_EQ(delivered, kThreads);
  } else {
    EXPECT_TRUE(tk::RunUntil([&] { return delivered == kThreads; }, 30s));
  }
  // Destroying the threads after delivery must not deliver any end event again.
  threads.clear();
  EXPECT_EQ(delivered, kThreads);
  ASSERT_EQ(endEvents.size(), static_cast<std::size_t>(kThreads));
  for (const auto& [thread, count] : endEvents) EXPECT_EQ(count, 1);
  EXPECT_TRUE(allOnMain);
  EXPECT_TRUE(allFinished);
}

INSTANTIATE_TEST_SUITE_P(Thread, ThreadManyEnding, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WaitFor" : "RunUntil"; });

// Window messages posted by worker threads.
class ThreadMessages : public ThreadTest {};

TEST_F(ThreadMessages, MessagesOfEachThreadAreHandledInTheOrderPosted) {
  // A separate message number from the other message test.
  constexpr std::uint32_t kMsg = tk::WM_USER_FIRST + 1002;
  constexpr int kThreads = 4;
  constexpr int kMessages = 100;
  tk::MessageTarget target;
  std::map<std::intptr_t, std::vector<std::intptr_t>> byThread;
  int total = 0;
  target.SetHandler(kMsg, [&](const tk::Message& m) {
    EXPECT_TRUE(tk::IsMainThread());
    // wParam carries the sender's thread id and lParam its sequence number.
    byThread[m.wParam].push_back(m.lParam);
    ++total;
  });
  // Only the handle goes to the workers; they never touch the target object.
  const tk::MessageHandle handle = target.Handle();
  std::vector<std::unique_ptr<LambdaThread>> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.push_back(std::make_unique<LambdaThread>([handle](LambdaThread&) {
      // The id is cast to intptr_t to travel in wParam; the check below compares ThreadID with the
      // same cast.
      const auto id = static_cast<std::intptr_t>(tk::CurrentThreadId());
      for (int n = 0; n < kMessages; ++n) tk::PostWindowMessage(handle, kMsg, id, n);
    }));
  }
  for (auto& t : threads) t->Start();
  EXPECT_TRUE(tk::RunUntil([&] { return total == kThreads * kMessages; }, 30s));
  ASSERT_EQ(byThread.size(), static_cast<std::size_t>(kThreads));
  for (const auto& t : threads)
    EXPECT_EQ(byThread.count(static_cast<std::intptr_t>(t->ThreadID())), 1u);
  for (const auto& [id, values] : byThread) {
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kMessages));
    // Threads may interleave, but each thread's messages arrive in the order posted.
    for (int n = 0; n < kMessages; ++n) EXPECT_EQ(values[n], n);
  }
}

TEST_F(ThreadMessages, MessagesForADestroyedTargetAreDropped) {
  constexpr std::uint32_t kMsg = tk::WM_USER_FIRST + 1001;
  int handledByGone = 0;
  int handledByLive = 0;
  tk::MessageTarget live;
  live.SetHandler(kMsg, [&](const tk::Message&) { ++handledByLive; });
  auto gone = std::make_unique<tk::MessageTarget>();
  gone->SetHandler(kMsg, [&](const tk::Message&) { ++handledByGone; });

  // Taken before the target is destroyed; the handle still addresses it afterwards.
  const tk::MessageHandle goneHandle = gone->Handle();
  const tk::MessageHandle liveHandle = live.Handle();
  LambdaThread thread([&](LambdaThread&) {
    tk::PostWindowMessage(goneHandle, kMsg, 0, 0);
    tk::PostWindowMessage(liveHandle, kMsg, 0, 0);
  });
  thread.Start();
  thread.WaitFor();  // both are queued, none handled yet
  // gone is destroyed while its message is queued; handling must drop that message, not call the
  // dead handler.
  gone.reset();
  EXPECT_TRUE(tk::RunUntil([&] { return handledByLive == 1; }, 30s));
  // Drains anything still queued, so gone's message gets every chance to run.
  tk::ProcessPending();
  EXPECT_EQ(handledByGone, 0);
  EXPECT_EQ(handledByLive, 1);
}

// Threads started on a pool: at most its bound run at once, and each
// begins in the order of the Start calls (one worker freed at a time).
TEST_F(ThreadTest, OnAPoolAtMostTheBoundRunAndEachBeginsInTheOrderStarted) {
  constexpr int Bound = 3, Threads = 10;
  tk::WorkerPool pool(Bound);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> begun;
  // running counts the bodies currently inside their lock section. mayEnd holds end tickets handed
  // out by the main thread; each body takes one to finish.
  int running = 0, mostRunning = 0, mayEnd = 0;
  std::vector<std::unique_ptr<LambdaThread>> threads;
  for (int i = 0; i < Threads; ++i) {
    threads.push_back(std::make_unique<LambdaThread>([&, i](LambdaThread&) {
      std::unique_lock lock(mutex);
      begun.push_back(i);
      mostRunning = std::max(mostRunning, ++running);
      changed.notify_all();
      // Each body holds a pool worker until it gets a ticket; while three are held, the rest wait
      // in the pool.
      changed.wait(lock, [&] { return mayEnd > 0; });
      --mayEnd;
      --running;
    }));
  }
  // Start(pool) queues the thread for one of the pool's workers instead of giving it a system
  // thread of its own.
  for (auto& thread : threads) thread->Start(pool);
  auto awaitBegun = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return begun.size() >= count; });
  };
  ASSERT_TRUE(awaitBegun(Bound));
  // Each ticket frees one worker, which takes the next queued thread. Waiting until begun reaches
  // next + 1 before handing out the next ticket makes the order visible: with Bound 3 and 10
  // threads, 7 tickets grow begun from 3 to 10.
  for (int next = Bound; next < Threads; ++next) {
    {
      std::lock_guard lock(mutex);
      ++mayEnd;
    }
    changed.notify_all();
    ASSERT_TRUE(awaitBegun(static_cast<std::size_t>(next) + 1));
  }
  {
    std::lock_guard lock(mutex);
    // The last three running bodies get their tickets to end.
    mayEnd += Bound;
  }
  changed.notify_all();
  std::set<tk::ThreadId> workers;
  for (auto& thread : threads) {
    thread->WaitFor();
    EXPECT_TRUE(thread->Finished());
    // ThreadID is the id of the worker that ran the thread, so at most Bound distinct ids appear.
    workers.insert(thread->ThreadID());
  }
  std::vector<int> started(Threads);
  for (int i = 0; i < Threads; ++i) started[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(begun, started);
  EXPECT_EQ(mostRunning, Bound);
  EXPECT_LE(workers.size(), static_cast<std::size_t>(Bound));
  // StartNumber grows in the order of the Start calls.
  for (int i = 1; i < Threads; ++i)
    EXPECT_GT(threads[static_cast<std::size_t>(i)]->StartNumber(),
              threads[static_cast<std::size_t>(i) - 1]->StartNumber());
}

// A thread asked to end while it waits for a worker never runs Execute: a
// wait for it ends it at once (its end event runs), even with every worker
// busy; one not waited for is ended by the worker that takes it.
TEST_F(ThreadTest, OnAPoolAThreadAskedToEndBeforeItBeganNeverRuns) {
  // One worker only; busy keeps it until the gate opens, so waited and taken stay queued.
  tk::WorkerPool pool(1);
  Gate gate;
  LambdaThread busy([&](LambdaThread&) { gate.Wait(); });
  bool waitedRan = false, takenRan = false;
  int waitedEnds = 0;
  LambdaThread waited([&](LambdaThread&) { waitedRan = true; });
  LambdaThread taken([&](LambdaThread&) { takenRan = true; });
  waited.OnTerminate = [&](tk::Thread* sender) {
    EXPECT_TRUE(sender->Finished());
    EXPECT_TRUE(tk::IsMainThread());
    ++waitedEnds;
  };
  busy.Start(pool);
  waited.Start(pool);
  taken.Start(pool);
  // Both are asked to end while still queued behind busy.
  waited.Terminate();
  taken.Terminate();

  // The wait ends waited at once, even though the only worker is busy, and its end event runs.
  waited.WaitFor();
  EXPECT_TRUE(waited.Finished());
  EXPECT_EQ(waitedEnds, 1);
  EXPECT_FALSE(busy.Finished());

  gate.Open();
  // Once freed, the worker takes taken and ends it without running Execute.
  EXPECT_TRUE(tk::RunUntil([&] { return taken.Finished(); }, 30s));
  busy.WaitFor();
  taken.WaitFor();
  EXPECT_FALSE(waitedRan);
  EXPECT_FALSE(takenRan);
  // waited's end event is not delivered a second time.
  EXPECT_EQ(waitedEnds, 1);
}

}  // namespace
