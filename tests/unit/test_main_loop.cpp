#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "MainLoop.h"

#ifdef __linux__
#include <sys/resource.h>
#endif

namespace {

using namespace std::chrono_literals;

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tk::InitMainThread();
    tk::SetExceptionHandler([this](const std::string& message) { errors.push_back(message); });
  }
  void TearDown() override {
    tk::SetExceptionHandler(nullptr);
    tk::SetWakeupHook(nullptr);
    tk::ProcessPending();
  }

  std::vector<std::string> errors;
};

TEST_F(MainLoopTest, SyncCallFromAWorkerRunsOnTheMainThreadAndTheWorkerWaitsForIt) {
  bool ranOnMain = false;
  int seenAfterCall = 0;
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    int value = 0;
    tk::RunOnMainThread([&] {
      ranOnMain = tk::IsMainThread();
      value = 7;
    });
    seenAfterCall = value;
    workerDone = true;
  });
  EXPECT_TRUE(tk::RunUntil([&] { return workerDone.load(); }, 30s));
  worker.join();
  EXPECT_TRUE(ranOnMain);
  EXPECT_EQ(seenAfterCall, 7);
}

TEST_F(MainLoopTest, SyncCallErrorIsRethrownInTheCallerNotHandledOnTheMainThread) {
  std::string caught;
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    try {
      tk::RunOnMainThread([] { throw std::runtime_error("parse failed"); });
    } catch (const std::exception& e) {
      caught = e.what();
    }
    workerDone = true;
  });
  EXPECT_TRUE(tk::RunUntil([&] { return workerDone.load(); }, 30s));
  worker.join();
  EXPECT_EQ(caught, "parse failed");
  EXPECT_TRUE(errors.empty());
}

TEST_F(MainLoopTest, PostedItemsRunInPostOrderAndOnlyThoseQueuedSoFar) {
  std::vector<int> order;
  tk::PostToMainThread([&] {
    order.push_back(1);
    tk::PostToMainThread([&] { order.push_back(4); });  // next round
  });
  tk::PostToMainThread([&] { order.push_back(2); });
  tk::PostToMainThread([&] { order.push_back(3); });
  EXPECT_TRUE(tk::ProcessPending());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(tk::ProcessPending());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FALSE(tk::ProcessPending());
}

TEST_F(MainLoopTest, ANestedLoopInsideAPostedItemKeepsThePostOrder) {
  std::vector<int> order;
  tk::PostToMainThread([&] {
    order.push_back(1);
    tk::ProcessPending();  // as a modal box's loop would
    order.push_back(10);
  });
  tk::PostToMainThread([&] { order.push_back(2); });
  tk::PostToMainThread([&] { order.push_back(3); });
  tk::ProcessPending();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 10}));
}

TEST_F(MainLoopTest, AnErrorOfAPostedItemGoesToTheHandlerAndTheNextItemsStillRun) {
  bool laterRan = false;
  tk::PostToMainThread([] { throw std::runtime_error("item failed"); });
  tk::PostToMainThread([&] { laterRan = true; });
  tk::ProcessPending();
  EXPECT_EQ(errors, (std::vector<std::string>{"item failed"}));
  EXPECT_TRUE(laterRan);
}

// Workers that call again at once after each call must not hold the main
// thread in one round: a round serves the calls that were waiting when it
// began (at most one per worker).
TEST_F(MainLoopTest, ARoundServesOnlyTheSyncCallsWaitingWhenItBegan) {
  constexpr int Workers = 4;
  std::atomic<bool> stop{false};
  std::atomic<int> waiting{0}, ended{0};
  int served = 0;
  std::vector<std::thread> workers;
  for (int k = 0; k < Workers; ++k) {
    workers.emplace_back([&] {
      while (!stop) {
        ++waiting;
        tk::RunOnMainThread([&] { ++served; });
      }
      ++ended;
    });
  }
  const auto bound = std::chrono::steady_clock::now() + 10s;
  while (waiting.load() < Workers && std::chrono::steady_clock::now() < bound)
    std::this_thread::yield();
  for (int round = 0; round < 50; ++round) {
    const int before = served;
    tk::ProcessPending();
    EXPECT_LE(served - before, Workers);
  }
  stop = true;
  EXPECT_TRUE(tk::RunUntil([&] { return ended.load() == Workers; }, 30s));
  for (std::thread& worker : workers) worker.join();
}

#ifdef __linux__
// Times the calling thread went to sleep of its own (a wait).
long OwnSleeps() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}
#endif

// Before, every finished call woke every waiting worker: with hundreds
// waiting, the main thread's calls cost mostly the waiters' wake-ups. A
// worker whose call is served last sleeps through the calls before it.
TEST_F(MainLoopTest, AFinishedSyncCallWakesOnlyTheWorkerThatMadeIt) {
#ifndef __linux__
  GTEST_SKIP() << "counts a thread's sleeps through getrusage(RUSAGE_THREAD)";
#else
  constexpr int Before = 200;
  std::atomic<int> queued{0};
  tk::SetWakeupHook([&] { ++queued; });
  std::vector<std::thread> others;
  for (int k = 0; k < Before; ++k) {
    // Each call keeps the main thread a millisecond, time enough for a
    // woken waiter to go back to sleep before the next call ends.
    others.emplace_back([] { tk::RunOnMainThread([] { std::this_thread::sleep_for(1ms); }); });
  }
  const auto bound = std::chrono::steady_clock::now() + 30s;
  while (queued.load() < Before && std::chrono::steady_clock::now() < bound)
    std::this_thread::yield();
  ASSERT_EQ(queued.load(), Before);
  std::atomic<long> sleeps{-1};
  std::atomic<bool> lastDone{false};
  std::thread last([&] {
    const long before = OwnSleeps();
    tk::RunOnMainThread([] {});
    sleeps = OwnSleeps() - before;
    lastDone = true;
  });
  while (queued.load() < Before + 1 && std::chrono::steady_clock::now() < bound)
    std::this_thread::yield();
  ASSERT_EQ(queued.load(), Before + 1);

  EXPECT_TRUE(tk::RunUntil([&] { return lastDone.load(); }, 60s));
  last.join();
  for (std::thread& other : others) other.join();
  // One sleep for its own call, a few more for the dispatcher's lock; not
  // one for each call served before it.
  EXPECT_LT(sleeps.load(), Before / 4);
#endif
}

TEST_F(MainLoopTest, RunUntilGivesUpAfterItsBound) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(tk::RunUntil([] { return false; }, 120ms));
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 120ms);
  EXPECT_LT(elapsed, 10s);
}

TEST_F(MainLoopTest, RunUntilReturnsOnceWorkFromAWorkerMakesTheConditionTrue) {
  bool done = false;
  std::thread worker([&] { tk::PostToMainThread([&] { done = true; }); });
  EXPECT_TRUE(tk::RunUntil([&] { return done; }, 30s));
  worker.join();
}

TEST_F(MainLoopTest, TheWakeupHookIsCalledForEveryQueuedItem) {
  std::atomic<int> wakeups{0};
  tk::SetWakeupHook([&] { ++wakeups; });
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    tk::PostToMainThread([] {});
    tk::RunOnMainThread([] {});
    workerDone = true;
  });
  EXPECT_TRUE(tk::RunUntil([&] { return workerDone.load(); }, 30s));
  worker.join();
  tk::ProcessPending();
  EXPECT_EQ(wakeups.load(), 2);
}

}  // namespace
