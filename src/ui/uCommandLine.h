// The program's command line: "--auto" switches automatic update mode on,
// "--help" asks for the usage. Anything else is ignored, so that a start
// through a shortcut or "Open with" (which may pass a file) opens the window
// as usual.
#pragma once

#include <string>
#include <vector>

struct TCommandLine {
  enum class TAction { Run, ShowHelp };
  TAction Action = TAction::Run;
  bool AutoMode = false;
};

// args: the arguments after the program's name.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// Console: for a terminal, wrapped to its usual width. MessageBox: one line
// per option, for a box that wraps its text itself.
enum class TUsageLayout { Console, MessageBox };

// The usage text, several lines, each ending with the platform line break.
std::string CommandLineUsage(const std::string& programName,
                             TUsageLayout layout = TUsageLayout::Console);
