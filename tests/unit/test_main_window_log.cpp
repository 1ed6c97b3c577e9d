// The debug log: saving it as a text file, and its pop-up menu's copies.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

#include "MainWindowTest.h"

namespace {

using namespace tk;
using namespace mainwindowtest;
namespace hl = tk::headless;

namespace fs = std::filesystem;

// Each test gets a shown main window and its own empty folder under the system temp directory,
// which is deleted again after the test.
class MainWindowLog : public MainWindowTest {
 protected:
  // Named from the steady clock's tick count plus the current test's name, so repeated runs and
  // different tests do not share a folder.
  fs::path dir;

  void SetUp() override {
    MainWindowTest::SetUp();
    dir = fs::temp_directory_path() /
          ("tfm-log-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing before creating leaves the folder empty even if a folder of the same name already
    // existed, which CancelWritesNothing relies on through fs::is_empty.
    fs::remove_all(dir);
    fs::create_directories(dir);
    CreateAndShow();
  }
  void TearDown() override {
    // The folder goes before the base fixture's teardown, mirroring SetUp where it is made after
    // the base setup.
    fs::remove_all(dir);
    MainWindowTest::TearDown();
  }

  void SetLog(const tk::StringList& lines) {
    // The lines are written straight into the list's items, then announced with ItemsChanged; both
    // steps run for every log the tests set.
    frmMain->ListBox1->Items() = lines;
    frmMain->ListBox1->ItemsChanged();
  }

  // Answers the save dialog with this path (nothing: Cancel).
  void AnswerSaveDialog(std::optional<std::string> path) {
    // The path is captured by value, so every save dialog opened until the next call gets the same
    // answer; std::nullopt answers as Cancel.
    hl::SetSaveDialogResponder([path](const SaveDialogRequest&) { return path; });
  }

  static std::string Bytes(const fs::path& file) {
    // Binary mode keeps line breaks as the exact bytes written. A file that does not exist fails
    // to open and yields an empty string.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Every line, the last and any empty one included, is followed by LB. An empty log gives an empty
// file, and the UTF-8 bytes come back unchanged with nothing before the first line's text.
TEST_F(MainWindowLog, SavedFileHoldsEveryLineWithItsLineBreakInUtf8WithoutBom) {
  struct Case {
    tk::StringList lines;
    std::string bytes;
  } cases[] = {
      {{}, ""},
      {{"one"}, "one" + LB},
      {{"[I] [mDNS] a", "", "b"}, "[I] [mDNS] a" + LB + LB + "b" + LB},
      {{"last line empty", ""}, "last line empty" + LB + LB},
      {{"Ger\xC3\xA4t S\xC3\xBC" "d"}, "Ger\xC3\xA4t S\xC3\xBC" "d" + LB},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case writes its own file, log1.txt, log2.txt and so on, so no case can read bytes left
    // by an earlier one.
    fs::path file = dir / ("log" + std::to_string(++n) + ".txt");
    SetLog(c.lines);
    AnswerSaveDialog(file.string());
    frmMain->btnSaveLog3Click();
    EXPECT_EQ(Bytes(file), c.bytes) << file;
    EXPECT_EQ(frmMain->ListBox1->Items(), c.lines);  // saving changes nothing
  }
}

TEST_F(MainWindowLog, AnExistingFileIsReplaced) {
  fs::path file = dir / "log.txt";
  // The old content is longer than "new" plus LB, so the expected bytes hold only if the file is
  // emptied before writing, not just overwritten from its start.
  std::ofstream(file) << "an older and longer content\n\n\n";
  SetLog({"new"});
  AnswerSaveDialog(file.string());
  frmMain->btnSaveLog3Click();
  EXPECT_EQ(Bytes(file), "new" + LB);
}

TEST_F(MainWindowLog, TheDialogProposesProgramNameAndTimeInTheDefaultFolder) {
  AnswerSaveDialog(std::nullopt);
  // The minute can roll over during the click, so the proposed name may carry the time read before
  // or after it.
  const std::string before = FormatNow("yyyy-mm-dd_hhnn");
  frmMain->btnSaveLog3Click();
  const std::string after = FormatNow("yyyy-mm-dd_hhnn");
  ASSERT_EQ(hl::SaveDialogs().size(), 1u);
  const SaveDialogRequest& r = hl::SaveDialogs()[0].request;
  EXPECT_TRUE(r.fileName == "unit_tests_" + before + ".txt" ||
              r.fileName == "unit_tests_" + after + ".txt")
      << r.fileName;
  // Checks the name's form independently of the clock: four-digit year, two-digit month and day,
  // then four digits for hours and minutes.
  EXPECT_TRUE(std::regex_match(r.fileName, std::regex(R"(unit_tests_\d{4}-\d\d-\d\d_\d{4}\.txt)")));
  EXPECT_EQ(r.initialDir, "");
  EXPECT_EQ(r.title, "Save log file as");
  EXPECT_EQ(r.filter, "Text files|*.txt");
  EXPECT_EQ(r.filterIndex, 1);
  EXPECT_EQ(r.defaultExt, "txt");
  EXPECT_TRUE(r.overwritePrompt);
}

TEST_F(MainWindowLog, EverySaveControlOpensTheSaveDialog) {
  AnswerSaveDialog(std::nullopt);
  TfrmMain& f = *frmMain;
  // Four buttons plus the menu item below make the five dialogs counted; each is cancelled by the
  // responder.
  for (Button* button : {f.btnSaveLog1, f.btnSaveLog2, f.btnSaveLog3, f.Button1}) button->Click();
  f.MenuItem3->Click();
  ASSERT_EQ(hl::SaveDialogs().size(), 5u);
  for (const hl::SaveDialogCall& call : hl::SaveDialogs())
    EXPECT_EQ(call.request.title, "Save log file as");
}

TEST_F(MainWindowLog, CancelWritesNothing) {
  SetLog({"a"});
  AnswerSaveDialog(std::nullopt);
  frmMain->btnSaveLog3Click();
  // The folder was empty after SetUp, so any file written by the cancelled save would show here.
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_TRUE(hl::MessageBoxes().empty());
}

TEST_F(MainWindowLog, AFileThatCannotBeCreatedShowsTheErrorBoxAndLeavesTheLog) {
  SetLog({"a", "b"});
  // The "vanished" folder is never created, so the file inside it cannot be created.
  const std::string file = (dir / "vanished" / "log.txt").string();
  AnswerSaveDialog(file);
  // The device-selection page is made active before btnSaveLog2 is clicked through hl::Click,
  // whose success is asserted.
  frmMain->PageControl1->SetActivePageIndex(TfrmMain::PageSelectDevice);
  ASSERT_TRUE(hl::Click(*frmMain->btnSaveLog2));  // a user's click: the event boundary
  ASSERT_EQ(hl::MessageBoxes().size(), 1u);
  EXPECT_EQ(hl::MessageBoxes()[0].kind, MessageKind::Error);
  EXPECT_EQ(hl::MessageBoxes()[0].title, Title);
  // Only a substring is searched, so the box may carry further text around the quoted path.
  EXPECT_NE(hl::MessageBoxes()[0].text.find("Unable to create file \"" + file + "\""),
            std::string::npos)
      << hl::MessageBoxes()[0].text;
  EXPECT_EQ(frmMain->ListBox1->Items(), (tk::StringList{"a", "b"}));
  EXPECT_FALSE(fs::exists(file));
}

#ifndef _WIN32
// Here only a right-button release with a line selected opens the menu, and no release changes the
// selection.
TEST_F(MainWindowLog, RightButtonOnASelectedLineOpensTheMenuAtThePointer) {
  SetLog({"first", "second"});
  struct Case {
    int selected;
    MouseButton button;
    bool opens;
  } cases[] = {
      {1, MouseButton::Right, true},
      {-1, MouseButton::Right, false},
      {0, MouseButton::Left, false},
      {0, MouseButton::Middle, false},
  };
  for (const Case& c : cases) {
    // An index of -1 leaves no line selected.
    hl::SelectLine(*frmMain->ListBox1, c.selected);
    std::size_t before = hl::Popups().size();
    hl::MouseUp(*frmMain->ListBox1, c.button, {}, 20, 30);
    ASSERT_EQ(hl::Popups().size(), before + (c.opens ? 1 : 0));
    if (c.opens) {
      EXPECT_EQ(hl::Popups().back().menu, &frmMain->PopupMenu1);
      // A null position means the menu opens at the mouse pointer rather than at a control.
      EXPECT_EQ(hl::Popups().back().at, nullptr);  // at the mouse pointer
    }
    EXPECT_EQ(frmMain->ListBox1->ItemIndex(), c.selected);
  }
}
#else
// On Windows a release of any button first selects the line under the
// pointer (none below the last line), so the menu acts on that line.
TEST_F(MainWindowLog, ReleaseSelectsTheLineUnderThePointerThenRightButtonOpensTheMenu) {
  // With 16-pixel lines, y = 24 falls inside the second line (24 / 16 = 1), and y = 80 (5 * 16)
  // lies below both lines of a two-line log.
  constexpr int Line1 = 16 + 8;  // the headless list's lines are 16 high
  constexpr int BelowLast = 5 * 16;
  struct Case {
    const char* name;
    std::vector<std::string> log;
    int selectedBefore;
    MouseButton button;
    int y;
    int selectedAfter;
    bool opens;
  } cases[] = {
      {"right on a line not selected", {"first", "second"}, 0, MouseButton::Right, Line1, 1, true},
      {"right below the last line", {"first", "second"}, 1, MouseButton::Right, BelowLast, -1, false},
      {"right on an empty log", {}, -1, MouseButton::Right, 4, -1, false},
      {"left on a line", {"first", "second"}, 0, MouseButton::Left, Line1, 1, false},
      {"middle on a line", {"first", "second"}, -1, MouseButton::Middle, Line1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLog(c.log);
    hl::SelectLine(*frmMain->ListBox1, c.selectedBefore);
    std::size_t before = hl::Popups().size();
    hl::MouseUp(*frmMain->ListBox1, c.button, {}, 20, c.y);
    // The selection follows the pointer for every button, and is cleared to -1 below the last line
    // or on an empty log.
    EXPECT_EQ(frmMain->ListBox1->ItemIndex(), c.selectedAfter);
    ASSERT_EQ(hl::Popups().size(), before + (c.opens ? 1 : 0));
    if (c.opens) {
      EXPECT_EQ(hl::Popups().back().menu, &frmMain->PopupMenu1);
    }
  }
  // "&Copy row" copies the line the right button was released on.
  SetLog({"first", "second"});
  hl::SelectLine(*frmMain->ListBox1, 0);
  hl::MouseUp(*frmMain->ListBox1, MouseButton::Right, {}, 20, Line1);
  ASSERT_TRUE(hl::ClickMenuItem(*frmMain->MenuItem1));
  EXPECT_EQ(ClipboardText(), "second");
}
#endif

// MenuItem1 copies the selected line, MenuItem2 the whole log with each line followed by LB,
// including the trailing empty line.
TEST_F(MainWindowLog, CopyRowAndCopyAllPutTheirTextOnTheClipboard) {
  SetLog({"first", "zweite Zeile \xC3\xBC", ""});
  TfrmMain& f = *frmMain;

  hl::SelectLine(*f.ListBox1, 1);
  ASSERT_TRUE(hl::ClickMenuItem(*f.MenuItem1));
  EXPECT_EQ(ClipboardText(), "zweite Zeile \xC3\xBC");

  hl::SelectLine(*f.ListBox1, -1);
  // With no line selected, Copy row puts an empty text on the clipboard, replacing this "old"
  // value.
  SetClipboardText("old");
  ASSERT_TRUE(hl::ClickMenuItem(*f.MenuItem1));
  EXPECT_EQ(ClipboardText(), "");

  ASSERT_TRUE(hl::ClickMenuItem(*f.MenuItem2));
  EXPECT_EQ(ClipboardText(), "first" + LB + "zweite Zeile \xC3\xBC" + LB + LB);
}

}  // namespace
