// The widget demos, the part every window system shares: the demo window
// (one of each control, laid out as the program's windows are) and the
// checks run on it: worker threads' synchronous calls served inside nested
// loops (modal form, message box, the error box of an escaping exception,
// password box, save dialog, pop-up menu), the event loop's own services,
// and anchored controls following a resize. What depends on the window
// system (answering the dialogs as a user does, clicking, a screenshot, and
// the checks only one backend makes) comes from a shell per backend:
// gtk_widgets_demo.cpp, win32_widgets_demo.cpp.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "Gui.h"
#include "gui_checks.h"

namespace widgetsdemo {

using guichecks::Check;

// A worker thread whose synchronous call into the main thread can only be
// served by the nested loop that the main thread enters next.
std::thread CallFromWorker(std::function<void()> call);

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

class Shell {
 public:
  virtual ~Shell() = default;

  // Each Answer... runs on the main thread inside the nested loop of the
  // dialog that is open now, and answers it as a user does.
  // OK in the message box; returns the box's message.
  virtual std::string AnswerMessageBox() = 0;
  // Types text into the password box and presses OK, or Cancel without text.
  virtual void AnswerPasswordBox(const std::optional<std::string>& text) = 0;
  // Returns the file name the save dialog proposes, enters name (without
  // extension) instead and saves.
  virtual std::string AnswerSaveDialog(const std::string& name) = 0;

  // The folder the save dialog opens in, ending in the path separator.
  virtual std::string TempDir() = 0;
  // Clicks the button as a user does.
  virtual void Click(tk::Button& button) = 0;
  // Pops the menu up at 10,10 of control and chooses its first item as a
  // user does; returns how many items the menu showed.
  virtual int ChooseFirstMenuItem(tk::PopupMenu& menu, tk::Control& control) = 0;
  // Whether the window system lets the form take the user's input.
  virtual bool TakesInput(const tk::Form& form) = 0;

  // After the shared checks, with the window drawn at its designed size:
  // writes what the screen shows where asked to (GTK: --screenshot FILE).
  virtual void Screenshot() {}
  // The backend's own checks (Win32: list view columns and mouse release,
  // the list box's hit test, label accelerators, edits); calls done on the
  // main thread when finished.
  virtual void OwnChecks(DemoWindow& /*window*/, std::function<void()> done) { done(); }
  // The run hangs and is about to end (a screenshot of the hang, for one).
  virtual void Hung() {}
};

// Shows the demo window, runs the checks and quits. Returns the exit code:
// 0 when every check passed, 1 when one failed, 2 on a start-up error; a run
// longer than 30 s ends the process with 3.
int Run(Shell& shell);

}  // namespace widgetsdemo
