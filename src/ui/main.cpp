// The program: reads its command line, sets up the application, creates the
// main window and the add-device dialog and runs the event loop until the
// main window closes.
#include <cstdio>
#include <string>
#include <vector>

#include "Files.h"
#include "Gui.h"
#include "uCommandLine.h"
#include "uMain.h"
#include "uStartup.h"

int main(int argc, char** argv) {
  const std::string programName =
      argc > 0 ? tk::FileNameWithoutDirAndExt(argv[0]) : std::string("tessarion-migrator");
  const TCommandLine commandLine =
      ParseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (commandLine.Action) {
    case TCommandLine::TAction::ShowHelp:
      std::fputs(CommandLineUsage(programName).c_str(), stdout);
      return 0;
    case TCommandLine::TAction::Refuse:
      std::fprintf(stderr, "%s: %s\n%s", programName.c_str(), commandLine.Error.c_str(),
                   CommandLineUsage(programName).c_str());
      return CommandLineUsageStatus;
    case TCommandLine::TAction::Run:
      break;
  }

  std::string error;
  if (!StartApplication(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Chosen once, after the main window's creation and before its first
  // showing: the show handler picks the page by it.
  AutoMode = commandLine.AutoMode;
  tk::App().Run();
  EndApplication();
  return 0;
}
