// The program's command line: "--auto" switches automatic update mode on,
// "--help" asks for the usage; anything else is refused. Read before the
// window system starts, so that a wrong call opens no window.
#pragma once

#include <string>
#include <vector>

struct TCommandLine {
  enum class TAction { Run, ShowHelp, Refuse };
  TAction Action = TAction::Run;
  bool AutoMode = false;
  std::string Error;  // why the command line was refused
};

// args: the arguments after the program's name.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The usage text, several lines ending with a line break.
std::string CommandLineUsage(const std::string& programName);

// Exit status of a refused command line.
inline constexpr int CommandLineUsageStatus = 2;
