// What the GUI smoke programs (the widget demos, the page tour) report and
// how their runs are bounded.
#pragma once

#include <functional>
#include <string>

namespace tk {
class Timer;
}

namespace guichecks {

// Prints "ok  WHAT" or "FAIL WHAT" and counts it.
void Check(bool ok, const std::string& what);
int Passes();
int Failures();

// Ends the program with status 3 and "FAIL <what> did not finish in time"
// on standard error when the run is not over within ms; beforeExit runs
// first (a screenshot of the hang, for one).
void StartWatchdog(tk::Timer& timer, int ms, const std::string& what,
                   std::function<void()> beforeExit = {});

}  // namespace guichecks
