// The main window's page tour, the part every window system shares: sample
// content in the lists, the five pages in turn, the log saved from the
// Select Device page through the save dialog, the add-device dialog, and the
// end by closing the main window. What depends on the window system (letting
// it settle, screenshots, answering the save dialog, checks of the device
// list and of the dialog's icon) comes from a shell per backend.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

#include "gui_checks.h"

namespace tk {
class Form;
class ListView;
}  // namespace tk

namespace page_tour {

// A failed check makes the run's exit code 1.
using guichecks::Check;

void AddRow(tk::ListView& list, int image, const std::string& caption,
            std::initializer_list<const char*> columns);

// Runs work on a thread of its own, so that the event loop serves what it
// does to the windows, then posts then(result) to the main thread.
class Helper {
 public:
  ~Helper() { Join(); }
  void Start(std::function<bool()> work, std::function<void(bool ok)> then = nullptr);
  void Join();

 private:
  std::thread thread_;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Lets the window system deliver what is under way and the windows draw.
  virtual void Settle() = 0;
  // Writes what the screen shows to file (a .png name) and checks it.
  virtual void Screenshot(const std::string& file) = 0;
  // Checks of the device list on the Select Device page, which shows the
  // sample content; calls done on the main thread when finished.
  virtual void CheckDeviceList(const std::string& dir, std::function<void()> done) = 0;
  // Prepares to answer the save dialog that opens next: a screenshot into
  // file, then Enter with the proposed name. AnswerSaveDialog returns at
  // once; SaveDialogAnswered is called after the dialog closed.
  virtual void AnswerSaveDialog(const std::string& screenshot) = 0;
  virtual void SaveDialogAnswered() = 0;
  // The add-device dialog is open.
  virtual void CheckAddDeviceDialog(tk::Form& dialog) = 0;
  // Asks the window system for a tiny size of the form, as a user dragging
  // its corner far in does; the window stops at its smallest size.
  virtual void Shrink(tk::Form& form) = 0;
  // What ends each line of a saved log on this platform.
  virtual std::string SavedLineEnd() const = 0;
};

// Usage: PROGRAM DIRECTORY. Writes DIRECTORY/main-window-page-N.png (N = page
// index), DIRECTORY/main-window-smallest-page-N.png (pages 1 to 4 at the
// window's smallest size), DIRECTORY/save-dialog.png,
// DIRECTORY/add-device-dialog.png and what the shell adds. Returns the exit code: 0 when every check passed, 1
// when one failed, 2 on a usage or start-up error; a run longer than
// timeLimitMs ends the process with 3.
int Run(int argc, char** argv, Shell& shell, int timeLimitMs);

}  // namespace page_tour
