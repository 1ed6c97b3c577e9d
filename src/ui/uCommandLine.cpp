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

namespace {

// Each option with its description in pieces: the console form puts each
// piece on a line of its own, under the first.
struct TUsageOption {
  const char* name;
  std::vector<const char*> pieces;
};

const std::vector<TUsageOption>& UsageOptions() {
  static const std::vector<TUsageOption> options = {
      {"--auto",
       {"automatic update mode: every discovered Tessarion device in",
        "factory default is updated at once, without confirmation"}},
      {"--help", {"show this text and exit"}},
  };
  return options;
}

}  // namespace

std::string CommandLineUsage(const std::string& programName, TUsageLayout layout) {
  const bool console = layout == TUsageLayout::Console;
  const std::string lb(tk::LineBreak);
  std::string text = "Usage: " + programName + " [--auto] [--help]" + lb + lb;
  for (const TUsageOption& option : UsageOptions()) {
    // A message box wraps its text to its own width: one line per option.
    text += std::string(console ? "  " : "") + option.name + "  ";
    for (std::size_t i = 0; i < option.pieces.size(); ++i) {
      if (i > 0) text += console ? lb + std::string(10, ' ') : std::string(" ");
      text += option.pieces[i];
    }
    text += lb;
  }
  return text;
}
