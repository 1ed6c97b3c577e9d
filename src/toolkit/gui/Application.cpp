/*
 * Keeps the program's single Application, which sets up the main thread and GUI backend, runs the
 * event loop until Terminate, and converts sizes between design units and screen pixels by the
 * backend's scale. Initialize comes before Run; Terminate only sets a flag and wakes the loop so
 * that it checks it.
 */
#include "Application.h"

#include <cmath>
#include <iostream>
#include <vector>

#include "Backend.h"
#include "Dialogs.h"
#include "Files.h"
#include "Form.h"
#include "MainLoop.h"

#ifdef _WIN32
#include <windows.h>

#include "WideText.h"
#else
#include <limits.h>
#include <unistd.h>
#endif

namespace tk {
namespace {

void ShowErrorBox(const std::string& message) {
  // If the message box itself fails, the message goes to standard error, so that failure does not
  // escape the exception handler.
  try {
    ShowMessageBox(MessageKind::Error, App().Title(), message, MessageButtons::Ok);
  } catch (...) {
    std::cerr << "Unhandled error: " << message << std::endl;
  }
}

}  // namespace

Application& App() {
  static Application app;
  return app;
}

void Application::Initialize() {
  InitMainThread();
  terminated_ = false;
  mainForm_ = nullptr;
  if (title_.empty()) title_ = FileNameWithoutDirAndExt(ExeName());
  backend::Initialize();
  SetExceptionHandler(ShowErrorBox);
}

double Application::ScaleFactor() const { return scaled_ ? backend::ScreenScale() : 1.0; }

void Application::Run() {
  // The first showing is an event like any other: an error escaping OnShow
  // is shown in the error box and the loop still runs.
  if (mainForm_) RunGuarded([this] { mainForm_->Show(); });
  backend::RunLoop([this] { return terminated_; });
  backend::Shutdown();
}

void Application::Terminate() {
  terminated_ = true;
  backend::WakeLoop();
}

void Application::ProcessMessages() { backend::ProcessEvents(); }

std::string Application::ExeName() const {
#ifdef _WIN32
  std::vector<wchar_t> buffer(32768);
  DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return Narrow(std::wstring_view(buffer.data(), n));
#else
  char buffer[PATH_MAX];
  // readlink adds no terminating null, so its returned length bounds the string; a failure (-1)
  // gives an empty name.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
#endif
}

void Application::FormDestroyed(Form& form) {
  if (mainForm_ == &form) mainForm_ = nullptr;
}

int ToScreen(int design) { return static_cast<int>(std::lround(design * App().ScaleFactor())); }

int ToDesign(int screen) { return static_cast<int>(std::lround(screen / App().ScaleFactor())); }

int ToDesignCeil(int screen) {
  // The small subtraction keeps a quotient that is whole up to rounding error from being raised,
  // e.g. at scale 1.5, 30 gives 20, not 21.
  return static_cast<int>(std::ceil(screen / App().ScaleFactor() - 1e-9));
}

}  // namespace tk
