// The program's command line: what each call asks for, read before any
// window opens.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Text.h"
#include "uCommandLine.h"

namespace {

using Action = TCommandLine::TAction;

// Only "--auto" and "--help" mean something; whatever else a shortcut or
// "Open with" passes starts the program as usual.
TEST(CommandLine, EachCallAsksForWhatItSaysAndTheRestIsIgnored) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    bool autoMode;
  } cases[] = {
      {{}, Action::Run, false},
      {{"--auto"}, Action::Run, true},
      {{"--auto", "--auto"}, Action::Run, true},
      {{"--help"}, Action::ShowHelp, false},
      {{"--auto", "--help"}, Action::ShowHelp, false},
      {{"--bogus", "--help"}, Action::ShowHelp, false},
      {{"--bogus"}, Action::Run, false},
      {{"--auto", "-a"}, Action::Run, true},
      {{"C:\\Users\\tech\\Desktop\\site-notes.txt"}, Action::Run, false},
      {{"--Auto"}, Action::Run, false},
      {{"--auto=1"}, Action::Run, false},
      {{"device.local", "--auto"}, Action::Run, true},
      {{""}, Action::Run, false},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const TCommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.Action, c.action);
    EXPECT_EQ(line.AutoMode, c.autoMode);
  }
}

TEST(CommandLine, TheUsageNamesTheProgramAndBothOptions) {
  const std::string usage = CommandLineUsage("tessarion-migrator");
  const std::string lb(tk::LineBreak);
  EXPECT_EQ(usage.rfind("Usage: tessarion-migrator [--auto] [--help]" + lb, 0), 0u) << usage;
  EXPECT_NE(usage.find(lb + "  --auto "), std::string::npos);
  EXPECT_NE(usage.find(lb + "  --help "), std::string::npos);
  EXPECT_TRUE(usage.ends_with(lb));
}

// A message box wraps its text itself: an option's description is one line
// there, not the console's lines, which the box would break again mid-line.
TEST(CommandLine, TheMessageBoxUsageHasOneLinePerOption) {
  const std::string lb(tk::LineBreak);
  EXPECT_EQ(CommandLineUsage("tessarion-migrator", TUsageLayout::MessageBox),
            "Usage: tessarion-migrator [--auto] [--help]" + lb + lb +
                "--auto  automatic update mode: every discovered Tessarion device in factory "
                "default is updated at once, without confirmation" +
                lb + "--help  show this text and exit" + lb);
  EXPECT_EQ(CommandLineUsage("tessarion-migrator"),
            "Usage: tessarion-migrator [--auto] [--help]" + lb + lb +
                "  --auto  automatic update mode: every discovered Tessarion device in" + lb +
                "          factory default is updated at once, without confirmation" + lb +
                "  --help  show this text and exit" + lb);
}

}  // namespace
