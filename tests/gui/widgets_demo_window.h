// The window of the widget demos: one of each control, laid out as the
// program's windows are, for the backend smoke programs to run their checks
// on. Also their shared check reporting.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "Gui.h"
#include "gui_checks.h"

namespace widgetsdemo {

using guichecks::Check;
using guichecks::Failures;
using guichecks::Passes;

// A worker thread whose synchronous call into the main thread can only be
// served by the nested loop that the main thread enters next.
std::thread CallFromWorker(std::function<void()> call);

// The dialogs the demos open, set up alike on every backend: a modal form
// the size of the add-device dialog, and a save dialog proposing a log file
// in dir.
void SetUpModalDialog(tk::Form& dialog);
void SetUpSaveDialog(tk::SaveDialog& dialog, const std::string& dir);

class DemoWindow;

// The event loop's own services, checked alike on every backend: a timer
// tick, then a worker thread's synchronous and posted calls reaching the
// window. done runs on the main thread after the checks.
class LoopChecks {
 public:
  explicit LoopChecks(DemoWindow& window) : window_(window) {}
  ~LoopChecks();
  void Run(std::function<void()> done);

 private:
  DemoWindow& window_;
  tk::Timer timer_;
  std::thread worker_;
};

class DemoWindow : public tk::Form {
 public:
  DemoWindow();

  tk::PageControl* pages = nullptr;
  tk::ListView* list = nullptr;
  tk::ListBox* logBox = nullptr;
  tk::Edit* host = nullptr;
  tk::Edit* password = nullptr;
  tk::Label* status = nullptr;
  tk::Button* throwing = nullptr;  // "Save log ...", whose click a check makes throw
  tk::Button* update = nullptr;
};

}  // namespace widgetsdemo
