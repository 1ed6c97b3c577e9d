// The program: sets up the application, creates the main window and the
// add-device dialog and runs the event loop until the main window closes.
// The command line is not read.
#include <cstdio>
#include <string>

#include "Gui.h"
#include "uStartup.h"

int main() {
  std::string error;
  if (!StartApplication(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  tk::App().Run();
  EndApplication();
  return 0;
}
