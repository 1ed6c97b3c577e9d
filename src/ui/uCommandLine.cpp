#include "uCommandLine.h"

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine result;
  for (const std::string& arg : args) {
    if (arg == "--auto") {
      result.AutoMode = true;
    } else if (arg == "--help") {
      // Help wins over everything else on the line.
      TCommandLine help;
      help.Action = TCommandLine::TAction::ShowHelp;
      return help;
    } else if (result.Action == TCommandLine::TAction::Run) {
      result.Action = TCommandLine::TAction::Refuse;
      result.Error = (arg.starts_with("-") ? "unknown option: " : "unexpected argument: ") + arg;
    }
  }
  return result;
}

std::string CommandLineUsage(const std::string& programName) {
  return "Usage: " + programName +
         " [--auto] [--help]\n"
         "\n"
         "  --auto  automatic update mode: every discovered Tessarion device in\n"
         "          factory default is updated at once, without confirmation\n"
         "  --help  show this text and exit\n";
}
