// The application object: title, main form, event loop, scaling to the
// screen's pixel density.
//
// Initialize() prepares the window system, makes the calling thread the main
// thread, serves the main-thread dispatcher (MainLoop.h) from the event loop,
// and sends exceptions that escape event handlers to an error message box
// titled with the application title; the program then goes on.
#pragma once

#include <string>

namespace tk {

class Form;

class Application {
 public:
  void Initialize();

  const std::string& Title() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }

  // Scaling of windows to the screen's pixel density: when on, design pixels
  // (96 per inch) are multiplied by ScaleFactor() on the screen.
  void SetScaled(bool scaled) { scaled_ = scaled; }
  bool Scaled() const { return scaled_; }
  double ScaleFactor() const;

  // Closing the main form terminates the application; Run shows it.
  void SetMainForm(Form* form) { mainForm_ = form; }
  Form* MainForm() const { return mainForm_; }

  // Shows the main form (its OnShow runs even when termination was already
  // asked for, at the event boundary) and processes events until Terminate.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Processes the pending events once, without waiting.
  void ProcessMessages();

  // Full path of the program file.
  std::string ExeName() const;

  // Called by a form that goes away.
  void FormDestroyed(Form& form);

 private:
  std::string title_;
  bool scaled_ = false;
  bool terminated_ = false;
  Form* mainForm_ = nullptr;
};

Application& App();

// Design pixels to screen pixels and back, by App().ScaleFactor(); the Ceil
// form rounds up, for extents that must not come out short.
int ToScreen(int design);
int ToDesign(int screen);
int ToDesignCeil(int screen);

}  // namespace tk
