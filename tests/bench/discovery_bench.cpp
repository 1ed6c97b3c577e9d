// Discovery benchmark: the program's window code on the headless backend,
// shown in a namespace where simulated devices answer. Prints the time from
// the window's show (the first query cycle) to N listed devices, and the
// process's resident memory. Run by scripts/bench/discovery.sh inside the lab.
//
// Usage: discovery_bench EXPECTED_DEVICES [BOUND_SECONDS]
//   EXPECTED_DEVICES 0 measures the idle program: shown, two ticks, nothing listed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Gui.h"
#include "MainLoop.h"
#include "headless/Headless.h"
#include "uMain.h"
#include "uStartup.h"

namespace {

using Clock = std::chrono::steady_clock;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), 0 when missing.
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return 0;
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s EXPECTED_DEVICES [BOUND_SECONDS]\n", argv[0]);
    return 2;
  }
  const std::size_t expected = std::strtoul(argv[1], nullptr, 10);
  const int boundSeconds = argc > 2 ? std::atoi(argv[2]) : 30;

  tk::InitMainThread();
  tk::headless::Session session;
  tk::App().SetTitle("Tessarion Firmware Migrator");
  CreateForms();

  const auto shown = Clock::now();
  frmMain->Show();  // the first query cycle goes out here
  auto nextTick = shown + std::chrono::milliseconds(frmMain->Timer1.Interval());
  const auto deadline = shown + std::chrono::seconds(boundSeconds);
  const int ticksWhenIdle = 2;
  int ticks = 0;

  // The headless backend has no clock of its own: the timer is fired here at
  // its interval, as the window system would.
  while (Clock::now() < deadline) {
    if (expected > 0 && Devices.size() >= expected) break;
    if (expected == 0 && ticks >= ticksWhenIdle) break;
    const auto untilTick =
        std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now());
    if (untilTick.count() <= 0) {
      tk::headless::FireTimer(frmMain->Timer1);
      ++ticks;
      nextTick += std::chrono::milliseconds(frmMain->Timer1.Interval());
      continue;
    }
    tk::WaitForWork(std::min(untilTick, std::chrono::milliseconds(50)));
    tk::ProcessPending();
  }
  const double elapsed = MillisecondsSince(shown);
  const std::size_t listed = Devices.size();
  const long rss = StatusKiB("VmRSS");
  const long peak = StatusKiB("VmHWM");

  std::printf("devices=%zu listed=%zu ms=%.0f ticks=%d rss_kib=%ld peak_rss_kib=%ld\n", expected,
              listed, elapsed, ticks, rss, peak);

  frmMain->Close();
  FreeForms();
  return expected > 0 && listed < expected ? 1 : 0;
}
