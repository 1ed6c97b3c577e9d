// The program's command line: what each call asks for, read before any
// window opens.
#if __has_include("uCommandLine.h")

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uCommandLine.h"

namespace {

using Action = TCommandLine::TAction;

TEST(CommandLine, EachCallAsksForWhatItSays) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    bool autoMode;
    std::string errorNames;  // part of the error text
  } cases[] = {
      {{}, Action::Run, false, ""},
      {{"--auto"}, Action::Run, true, ""},
      {{"--auto", "--auto"}, Action::Run, true, ""},
      {{"--help"}, Action::ShowHelp, false, ""},
      {{"--auto", "--help"}, Action::ShowHelp, false, ""},
      {{"--bogus", "--help"}, Action::ShowHelp, false, ""},
      {{"--bogus"}, Action::Refuse, false, "--bogus"},
      {{"--auto", "-a"}, Action::Refuse, true, "-a"},
      {{"--Auto"}, Action::Refuse, false, "--Auto"},
      {{"--auto=1"}, Action::Refuse, false, "--auto=1"},
      {{"device.local"}, Action::Refuse, false, "device.local"},
      {{""}, Action::Refuse, false, ""},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const TCommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.Action, c.action);
    EXPECT_EQ(line.AutoMode, c.autoMode);
    if (c.action == Action::Refuse) {
      EXPECT_NE(line.Error.find(c.errorNames), std::string::npos) << line.Error;
      EXPECT_FALSE(line.Error.empty());
    } else {
      EXPECT_EQ(line.Error, "");
    }
  }
}

TEST(CommandLine, TheUsageNamesTheProgramAndBothOptions) {
  const std::string usage = CommandLineUsage("tessarion-migrator");
  EXPECT_EQ(usage.rfind("Usage: tessarion-migrator [--auto] [--help]\n", 0), 0u) << usage;
  EXPECT_NE(usage.find("\n  --auto "), std::string::npos);
  EXPECT_NE(usage.find("\n  --help "), std::string::npos);
  EXPECT_EQ(usage.back(), '\n');
}

}  // namespace

#endif
