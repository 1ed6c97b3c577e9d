#include "uCommandLine.h"

#include "Text.h"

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
    }
  }
  return result;
}

std::string CommandLineUsage(const std::string& programName) {
  std::string text;
  for (const std::string& line :
       {"Usage: " + programName + " [--auto] [--help]", std::string(),
        std::string("  --auto  automatic update mode: every discovered Tessarion device in"),
        std::string("          factory default is updated at once, without confirmation"),
        std::string("  --help  show this text and exit")}) {
    text += line;
    text += tk::LineBreak;
  }
  return text;
}
