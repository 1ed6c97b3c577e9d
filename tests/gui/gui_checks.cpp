/*
 * Prints and counts the pass or fail lines of the GUI smoke programs in file-level counters read
 * by Passes and Failures, and arms a timer that ends an overrunning run with status 3.
 */
#include "gui_checks.h"

#include <cstdio>
#include <cstdlib>

#include "Gui.h"

namespace guichecks {
namespace {
int passes = 0;
int failures = 0;
}  // namespace

void Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  ++(ok ? passes : failures);
}

int Passes() { return passes; }
int Failures() { return failures; }

void StartWatchdog(tk::Timer& timer, int ms, const std::string& what,
                   std::function<void()> beforeExit) {
  timer.SetInterval(ms);
  timer.OnTimer = [what, beforeExit = std::move(beforeExit)](tk::Timer&) {
    std::fprintf(stderr, "FAIL %s did not finish in time\n", what.c_str());
    std::fflush(stderr);
    if (beforeExit) beforeExit();
    // std::_Exit skips destructors and atexit handlers and need not flush streams, hence the flush
    // above.
    std::_Exit(3);
  };
  timer.SetEnabled(true);
}

}  // namespace guichecks
