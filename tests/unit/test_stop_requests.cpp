// A stop request that races the end of a wait must never leave the waiting
// thread hanging. The upload and query threads' pauses and the HTTP client's
// cut rely on this; the Windows build's standard library needs a build
// setting for it (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Round {
  std::stop_source stop;
  std::atomic<bool> waiting{false};
  std::atomic<bool> ended{false};
};

// Runs `rounds` rounds of `waiter` on a thread of its own, each ended by a
// stop request from this thread once the waiter is in place. Returns the
// first round whose waiter did not end within 10 s, or -1. A hung waiter is
// left behind: it owns its round, so nothing it touches goes away.
int FirstHungRound(int rounds, const std::function<void(Round&)>& waiter) {
  for (int i = 0; i < rounds; ++i) {
    auto round = std::make_shared<Round>();
    std::thread worker([round, waiter] {
      waiter(*round);
      round->ended = true;
    });
    while (!round->waiting) std::this_thread::yield();
    // Every other round the request comes a little later, when the waiter
    // is more likely to be asleep already: both orders get their turn.
    if (i % 2) std::this_thread::sleep_for(50us);
    round->stop.request_stop();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!round->ended && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    if (!round->ended) {
      worker.detach();
      return i;
    }
    worker.join();
  }
  return -1;
}

TEST(StopRequests, EndATimedWaitOnAStopTokenEveryTime) {
  EXPECT_EQ(FirstHungRound(1000, [](Round& round) {
              std::mutex mutex;
              std::condition_variable_any wake;
              std::unique_lock lock(mutex);
              round.waiting = true;
              wake.wait_for(lock, round.stop.get_token(), 2s, [] { return false; });
            }),
            -1);
}

TEST(StopRequests, LetAStopCallbackGoWhileTheRequestIsStillRunningIt) {
  EXPECT_EQ(FirstHungRound(1000, [](Round& round) {
              std::atomic<bool> called{false};
              {
                const std::stop_callback cut(round.stop.get_token(), [&called] {
                  called = true;
                  // Still running while the waiter lets go of it.
                  const auto until = std::chrono::steady_clock::now() + 20us;
                  while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
                });
                round.waiting = true;
                while (!called) std::this_thread::yield();
              }
            }),
            -1);
}

}  // namespace
