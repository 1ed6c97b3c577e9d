// The program: reads its command line, sets up the application, creates the
// main window and the add-device dialog and runs the event loop until the
// main window closes.
#include <cstdio>
#include <string>
#include <vector>

#include "Files.h"
#include "Gui.h"
#include "uCommandLine.h"
#include "uStartup.h"

namespace {

// The usage where the user sees it: on standard output, or, for the Windows
// program, which has no console, in a message box.
int ShowUsage(const std::string& programName) {
#ifdef _WIN32
  std::string error;
  if (!InitializeApplication(error)) return 1;
  tk::ShowMessageBox(tk::MessageKind::Information, tk::App().Title(),
                     CommandLineUsage(programName, TUsageLayout::MessageBox),
                     tk::MessageButtons::Ok);
#else
  std::fputs(CommandLineUsage(programName).c_str(), stdout);
#endif
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string programName =
      argc > 0 ? tk::FileNameWithoutDirAndExt(argv[0]) : std::string("tessarion-migrator");
  const TCommandLine commandLine =
      ParseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (commandLine.Action == TCommandLine::TAction::ShowHelp)
    return ShowUsage(programName);

  std::string error;
  if (!StartApplication(commandLine.AutoMode, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  tk::App().Run();
  FreeForms();
  return 0;
}
