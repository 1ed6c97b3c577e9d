// The add-device dialog: its layout, showing and closing it from the main
// window, and the checks of an entry before its query starts.
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#ifdef _WIN32
#include <ws2tcpip.h>

#include "WideText.h"
#else
#include <netdb.h>
#include <unistd.h>
#endif

#include "DeviceSim.h"
#include "HostLookup.h"
#include "MainWindowTest.h"
#include "ScopedDeviceTimeouts.h"

namespace {

using namespace tk;
using namespace mainwindowtest;
namespace hl = tk::headless;

using MainWindowAddDevice = MainWindowTest;

// The first add button's handler is called directly. The second is clicked through the headless
// layer after the page control is switched to the device-selection page. Both showings go through
// the one handler below.
TEST_F(MainWindowAddDevice, BothAddButtonsShowTheSameModalDialogAndCancelClosesIt) {
  CreateAndShow();
  TfrmMain& f = *frmMain;
  std::vector<bool> focusedOnShow;
  // Runs once per modal showing. It records whether the address field had focus when shown, types
  // an address, and cancels with Escape.
  hl::SetModalHandler([&](Form& dialog) {
    EXPECT_EQ(&dialog, frmAddNew);
    focusedOnShow.push_back(frmAddNew->edtAddNew->Focused());
    hl::Type(*frmAddNew->edtAddNew, "192.0.2.7");
    EXPECT_TRUE(hl::PressEscape(dialog));
  });
  f.btnAdd1->Click();
  f.PageControl1->SetActivePageIndex(TfrmMain::PageSelectDevice);
  ASSERT_TRUE(hl::Click(*f.btnAdd2));
  // One caption for each modal showing, so two entries show that both buttons opened the dialog.
  EXPECT_EQ(hl::ModalForms(),
            (std::vector<std::string>{"Add device manually", "Add device manually"}));
  EXPECT_EQ(focusedOnShow, (std::vector<bool>{true, true}));
  EXPECT_EQ(frmAddNew->ModalResult(), DialogResult::Cancel);
  EXPECT_FALSE(frmAddNew->Visible());
  EXPECT_TRUE(f.Visible());
  EXPECT_FALSE(App().Terminated());

  // Each showing starts empty again.
  hl::SetModalHandler([&](Form& dialog) {
    EXPECT_EQ(frmAddNew->edtAddNew->Text(), "");
    hl::CloseByUser(dialog);
  });
  // ShowModal is called directly here; the address typed in the earlier showings must be gone.
  EXPECT_EQ(frmAddNew->ShowModal(), DialogResult::Cancel);
}

TEST_F(MainWindowAddDevice, DialogLayout) {
  CreateForms();
  TfrmAddNew& d = *frmAddNew;
  EXPECT_EQ(d.Caption(), "Add device manually");
  EXPECT_EQ(d.ClientSize(), (Size{410, 390}));
  EXPECT_EQ(d.Border(), BorderStyle::Dialog);
  EXPECT_EQ(d.Placement(), FormPlacement::MainFormCenter);
  EXPECT_FALSE(d.Visible());

  EXPECT_EQ(d.lblAddNew->Caption(), "&Host name or IP address of the Tessarion device:");
  EXPECT_EQ(d.lblAddNew->FocusControl(), d.edtAddNew);
  EXPECT_EQ(d.lblPassword->Caption(), "Tessarion device web interface &password (optional):");
  EXPECT_EQ(d.lblPassword->FocusControl(), d.edtPassword);
  for (Label* label : {d.lblAddNew, d.lblPassword, d.lblStatus}) {
    EXPECT_TRUE(label->WordWrap());
    EXPECT_EQ(label->Width(), 380);
  }
  EXPECT_EQ(d.lblStatus->Caption(), "");
  // The edit starts below the label's last row.
  EXPECT_GT(d.edtAddNew->Top(), d.lblAddNew->Bounds().Bottom() - 1);
  EXPECT_EQ(d.edtAddNew->Width(), 378);
  EXPECT_EQ(d.edtPassword->PasswordChar(), '*');
  EXPECT_EQ(d.lblStatus->Top(), d.edtPassword->Bounds().Bottom() + 30);

  EXPECT_EQ(d.btnAdd->Caption(), "&Add");
  EXPECT_TRUE(d.btnAdd->IsDefault());
  EXPECT_EQ(d.btnCancel->Caption(), "Cancel");
  EXPECT_TRUE(d.btnCancel->IsCancel());
  EXPECT_EQ(d.btnCancel->ModalResult(), DialogResult::Cancel);
  for (Button* b : {d.btnAdd, d.btnCancel}) {
    EXPECT_GE(b->Width(), 80);
    EXPECT_GE(b->Height(), 30);
  }
  EXPECT_EQ(d.btnCancel->Left(), d.btnAdd->Bounds().Right() + 10);
  EXPECT_EQ(d.btnCancel->Top(), d.btnAdd->Top());
  // The cancel button keeps a 16-pixel margin from the right and bottom of the 410 by 390 client
  // area.
  EXPECT_EQ(d.btnCancel->Bounds().Right(), 410 - 16);
  EXPECT_EQ(d.btnCancel->Bounds().Bottom(), 390 - 16);
}

// The checks of an entry. Every address that could pass them is on loopback:
// once the query starts it must not leave the machine. Names are answered by
// a stand-in resolver unless a test puts the system one back.
class AddDeviceChecks : public MainWindowTest {
 protected:
  // The background the address field takes when its entry is refused or already known.
  static constexpr Color LightRed = Color::Rgb(255, 163, 163);
  std::vector<std::string> lookups;
  std::vector<bool> waitingAtLookup;
  std::function<std::string(const std::string&)> answer;  // unset: the name is unknown

  void SetUp() override {
    MainWindowTest::SetUp();
    // Stands in for the system resolver. It records each host asked for and whether the dialog
    // already showed its waiting state at that moment.
    SetHostLookupForTesting([this](const std::string& host) -> std::string {
      lookups.push_back(host);
      // The dialog shows its waiting state before the lookup blocks.
      waitingAtLookup.push_back(frmAddNew->lblStatus->Caption() == "Please wait" &&
                                !frmAddNew->edtAddNew->Enabled() && !frmAddNew->btnAdd->Enabled());
      if (!answer) throw HostLookupError(HostLookupErrorText(host, EAI_NONAME), EAI_NONAME);
      return answer(host);
    });
    CreateForms();
  }

  void TearDown() override {
    // Cleared before the base teardown frees the windows, so the next test starts with the system
    // resolver.
    SetHostLookupForTesting(nullptr);
    MainWindowTest::TearDown();
  }

  // Shows the dialog as the user does, types the entry, presses Enter and
  // hands the dialog as Enter left it to inspect; then the dialog is closed.
  void Enter(const std::string& host, const std::string& password,
             const std::function<void(TfrmAddNew&)>& inspect) {
    // Capturing by reference is fine: btnAddClick runs the modal showing, and this handler with
    // it, before Enter returns.
    hl::SetModalHandler([&](Form& dialog) {
      hl::Type(*frmAddNew->edtAddNew, host);
      hl::Type(*frmAddNew->edtPassword, password);
      EXPECT_TRUE(hl::PressEnter(dialog));
      inspect(*frmAddNew);
    });
    frmMain->btnAddClick();
  }

  // The log lines of the manual add, picked out of the main window's list box by their tag.
  static std::vector<std::string> AddDeviceLines() {
    std::vector<std::string> lines;
    for (const std::string& line : frmMain->ListBox1->Items())
      if (line.find("[AddDevice]") != std::string::npos) lines.push_back(line);
    return lines;
  }

  static void ExpectError(TfrmAddNew& d, const std::string& text) {
    EXPECT_EQ(d.lblStatus->Caption(), text);
    EXPECT_EQ(d.edtAddNew->BackgroundColor(), LightRed);
    EXPECT_TRUE(d.edtAddNew->Enabled());
    EXPECT_TRUE(d.edtPassword->Enabled());
    EXPECT_TRUE(d.btnAdd->Enabled());
    EXPECT_TRUE(d.edtAddNew->Focused());
    EXPECT_TRUE(d.Visible());
  }

  static void ExpectWaiting(TfrmAddNew& d) {
    EXPECT_EQ(d.lblStatus->Caption(), "Please wait");
    EXPECT_FALSE(d.edtAddNew->Enabled());
    EXPECT_FALSE(d.edtPassword->Enabled());
    EXPECT_FALSE(d.btnAdd->Enabled());
    EXPECT_TRUE(d.btnCancel->Enabled());
    EXPECT_TRUE(d.Visible());
  }

  // Appends to the global Devices list, which the duplicate checks read.
  static void ListDevice(const std::string& ipv4, const std::string& ipv6) {
    TZarnDevice device;
    device.NodeName = "Listed";
    device.IPv4Address = ipv4;
    device.IPv6Address = ipv6;
    Devices.push_back(device);
  }
};

TEST_F(AddDeviceChecks, EmptyEntryMarksTheFieldAndSaysNothing) {
  // Blank-only text counts as empty; the field keeps the text as typed, and no lookup or log line
  // follows.
  for (const std::string host : {"", "   ", " \t\r\n "}) {
    Enter(host, "pw", [&](TfrmAddNew& d) {
      EXPECT_EQ(d.edtAddNew->BackgroundColor(), LightRed) << '"' << host << '"';
      EXPECT_TRUE(d.edtAddNew->Focused());
      EXPECT_EQ(d.lblStatus->Caption(), "");
      EXPECT_TRUE(d.edtAddNew->Enabled());
      EXPECT_TRUE(d.btnAdd->Enabled());
      EXPECT_EQ(d.edtAddNew->Text(), host);
    });
  }
  EXPECT_TRUE(lookups.empty());
  EXPECT_TRUE(AddDeviceLines().empty());
}

TEST_F(AddDeviceChecks, LiteralsGoIntoTheirFieldAsTypedWithoutLookup) {
  ListDevice("127.0.0.1", "");  // its plain form is listed; the form with zeros is another text
  struct Case {
    std::string typed;
    std::string line;
  } cases[] = {
      {"127.0.0.2", "[I] [AddDevice] Host: 127.0.0.2, IPv4: 127.0.0.2, IPv6: "},
      {" 127.000.000.001\t",
       "[I] [AddDevice] Host: 127.000.000.001, IPv4: 127.000.000.001, IPv6: "},
      {"::1", "[I] [AddDevice] Host: ::1, IPv4: , IPv6: ::1"},
      {"::ffff:127.0.0.3",
       "[I] [AddDevice] Host: ::ffff:127.0.0.3, IPv4: , IPv6: ::ffff:127.0.0.3"},
  };
  for (const Case& c : cases) {
    // The password, with its blanks, must reach the entry unchanged yet never appear in the log.
    Enter(c.typed, "  two words ", [&](TfrmAddNew& d) {
      ExpectWaiting(d);
      EXPECT_EQ(d.edtAddNew->Text(), c.typed);
      EXPECT_EQ(d.edtPassword->Text(), "  two words ");
      ASSERT_FALSE(AddDeviceLines().empty());
      EXPECT_EQ(AddDeviceLines().back(), c.line);
    });
  }
  EXPECT_TRUE(lookups.empty());
  // One log line for each case: each literal started a query.
  EXPECT_EQ(AddDeviceLines().size(), 4u);
  for (const std::string& line : frmMain->ListBox1->Items())
    EXPECT_EQ(line.find("two words"), std::string::npos) << line;
}

TEST_F(AddDeviceChecks, LinkLocalAddressesAreRefusedInAnyLetterCase) {
  // The link-local prefix is recognised in any letter case, and also in the long form without zero
  // compression.
  for (const std::string host : {"fe80::1", "FE80::1", "Fe80:0:0:0:0:0:0:1"}) {
    Enter(host, "", [&](TfrmAddNew& d) {
      ExpectError(d,
                  "Error: Link local IPv6 addresses are not supported. Please use the global "
                  "IPv6 address or the IPv4 address of the device.");
      EXPECT_EQ(d.edtAddNew->Text(), host);
    });
  }
  EXPECT_TRUE(lookups.empty());
  EXPECT_TRUE(AddDeviceLines().empty());
}

TEST_F(AddDeviceChecks, KnownAddressesAreRefusedWithTheirText) {
  ListDevice("127.0.0.9", "::FFFF:127.0.0.7");
  ProcessedIPs.Add("::FFFF:127.0.0.8");
  ListDevice("", "fe80::2");
  answer = [](const std::string&) { return std::string("127.0.0.9"); };
  struct Case {
    std::string typed;
    std::string error;
  } cases[] = {
      {"127.0.0.9", "Error: '127.0.0.9' is already in the list of found devices."},
      {"::FFFF:127.0.0.7", "Error: '::FFFF:127.0.0.7' is already in the list of found devices."},
      {"::ffff:127.0.0.8",
       "Error: '::ffff:127.0.0.8' was already processed by this program and cannot be added."},
      {"device-9.invalid", "Error: '127.0.0.9' is already in the list of found devices."},
      // Known before link-local: the duplicate text wins.
      {"fe80::2", "Error: 'fe80::2' is already in the list of found devices."},
  };
  for (const Case& c : cases) {
    Enter(c.typed, "secret", [&](TfrmAddNew& d) {
      ExpectError(d, c.error);
      EXPECT_EQ(d.edtAddNew->Text(), c.typed);
      EXPECT_EQ(d.edtPassword->Text(), "secret");
    });
  }
  // Only the name went to the resolver; literals were checked as typed.
  EXPECT_EQ(lookups, std::vector<std::string>{"device-9.invalid"});
  EXPECT_TRUE(AddDeviceLines().empty());

  // A listed address in another letter case is another entry.
  Enter("::ffff:127.0.0.7", "", [&](TfrmAddNew& d) { ExpectWaiting(d); });
  EXPECT_EQ(AddDeviceLines(),
            std::vector<std::string>{
                "[I] [AddDevice] Host: ::ffff:127.0.0.7, IPv4: , IPv6: ::ffff:127.0.0.7"});
}

// IsDuplicate is called directly. It matches listed addresses exactly and processed ones ignoring
// case. When the address is not known it clears error, overwriting the stale text.
TEST_F(AddDeviceChecks, IsDuplicateComparesListedExactlyAndProcessedIgnoringCase) {
  ListDevice("", "FD00::5");
  ProcessedIPs.Add("FD00::6");
  struct Case {
    std::string address;
    bool known;
    std::string error;
  } cases[] = {
      {"FD00::5", true, "Error: 'FD00::5' is already in the list of found devices."},
      {"fd00::5", false, ""},
      {"fd00::6", true,
       "Error: 'fd00::6' was already processed by this program and cannot be added."},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string error = "stale";
    EXPECT_EQ(frmMain->IsDuplicate(c.address, error), c.known) << c.address;
    EXPECT_EQ(error, c.error);
  }
}

// The resolver's own text for a code.
std::string ResolverText(int code) {
#ifdef _WIN32
  // The Windows resolver text is wide; it is narrowed and its trailing control characters are
  // trimmed before the comparison.
  return tk::TrimControl(tk::Narrow(gai_strerrorW(code)));
#else
  return gai_strerror(code);
#endif
}

TEST_F(AddDeviceChecks, NameLookupFailures) {
  Enter("device-7.invalid", "", [&](TfrmAddNew& d) {
    ExpectError(d, "Error resolving host device-7.invalid: " + ResolverText(EAI_NONAME) + " (" +
                       std::to_string(EAI_NONAME) + ")");
  });
  answer = [](const std::string&) { return std::string(); };
  Enter(" device-8.invalid ", "", [&](TfrmAddNew& d) {
    ExpectError(d,
                "Error: The host 'device-8.invalid' could not be resolved to a valid IP address.");
  });
  EXPECT_EQ(lookups, (std::vector<std::string>{"device-7.invalid", "device-8.invalid"}));
  EXPECT_EQ(waitingAtLookup, (std::vector<bool>{true, true}));
  EXPECT_TRUE(AddDeviceLines().empty());
}

// The lookup blocks the window: a name server that never answers costs the
// connect time-out, no more (before, the resolver's own retries: 10 s and more).
TEST_F(AddDeviceChecks, ANameServerThatNeverAnswersCostsTheConnectTimeOut) {
  // The scoped object puts the shortened connect time-out back when the test ends.
  tfmtest::ScopedDeviceTimeouts timeouts;
  timeouts->Connect = 300;
  std::promise<void> gate;
  std::shared_future<void> released = gate.get_future().share();
  // The lookup blocks until the gate opens at the end, as a name server that never answers would.
  SetHostLookupForTesting([released](const std::string&) -> std::string {
    released.wait();
    return "127.0.0.9";
  });
  const auto start = std::chrono::steady_clock::now();
  Enter("silent.invalid", "", [&](TfrmAddNew& d) {
    ExpectError(d, "Error resolving host silent.invalid: no answer within 300 ms");
  });
  // The limit is well above the 300 ms time-out but below a resolver's own retries.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(AddDeviceLines().empty());
  // Opens the gate so the lookup still waiting on it can return.
  gate.set_value();
}

TEST_F(AddDeviceChecks, NameFromTheHostsFileIsLookedUpByTheSystem) {
  SetHostLookupForTesting(nullptr);
  Enter("localhost", "", [&](TfrmAddNew& d) { ExpectWaiting(d); });
  EXPECT_EQ(AddDeviceLines(),
            std::vector<std::string>{"[I] [AddDevice] Host: localhost, IPv4: 127.0.0.1, IPv6: "});
}

TEST_F(AddDeviceChecks, AddressFieldColourFollowsTheText) {
  ListDevice("127.0.0.9", "");
  ProcessedIPs.Add("::FFFF:127.0.0.8");
  // The colour is checked after each keystroke-like step: the typed text is trimmed and compared
  // with the listed addresses and the processed ones. The status line stays empty throughout.
  hl::SetModalHandler([&](Form& dialog) {
    Edit& edit = *frmAddNew->edtAddNew;
    struct Step {
      std::string text;
      bool known;
    } steps[] = {
        {"127.0.0.", false},   {"127.0.0.9", true},        {"127.0.0.91", false},
        {" 127.0.0.9 ", true}, {"::ffff:127.0.0.8", true}, {"", false},
    };
    for (const Step& step : steps) {
      hl::Type(edit, step.text);
      EXPECT_EQ(edit.BackgroundColor(), step.known ? LightRed : Color::Default()) << step.text;
      EXPECT_EQ(frmAddNew->lblStatus->Caption(), "");
    }
    hl::CloseByUser(dialog);
  });
  frmMain->btnAddClick();
}

// An entry refused as link-local, then a valid one that starts waiting. Enter is refused while Add
// is off, and Escape ends the wait.
TEST_F(AddDeviceChecks, CancelEndsTheWaitAndTheNextShowingStartsAfresh) {
  hl::SetModalHandler([&](Form& dialog) {
    hl::Type(*frmAddNew->edtAddNew, "fe80::1");
    EXPECT_TRUE(hl::PressEnter(dialog));
    EXPECT_EQ(frmAddNew->edtAddNew->BackgroundColor(), LightRed);
    hl::Type(*frmAddNew->edtAddNew, "127.0.0.4");
    hl::Type(*frmAddNew->edtPassword, "pw");
    EXPECT_TRUE(hl::PressEnter(dialog));
    ExpectWaiting(*frmAddNew);
    EXPECT_FALSE(hl::PressEnter(dialog));  // Add is off while waiting
    EXPECT_TRUE(hl::PressEscape(dialog));
  });
  EXPECT_EQ(frmAddNew->ShowModal(), DialogResult::Cancel);
  EXPECT_FALSE(frmAddNew->Visible());

  // Every field, colour and state is back to its start when the dialog is shown again.
  hl::SetModalHandler([&](Form& dialog) {
    TfrmAddNew& d = *frmAddNew;
    EXPECT_EQ(d.edtAddNew->Text(), "");
    EXPECT_EQ(d.edtPassword->Text(), "");
    EXPECT_EQ(d.lblStatus->Caption(), "");
    EXPECT_EQ(d.edtAddNew->BackgroundColor(), Color::Default());
    EXPECT_TRUE(d.edtAddNew->Enabled());
    EXPECT_TRUE(d.edtPassword->Enabled());
    EXPECT_TRUE(d.btnAdd->Enabled());
    EXPECT_TRUE(d.edtAddNew->Focused());
    hl::CloseByUser(dialog);
  });
  frmAddNew->ShowModal();
}

// Wait and ShowError are called directly. The error hands the entry back as it was, with the
// fields on again and the text left untouched.
TEST_F(AddDeviceChecks, ShowErrorHandsTheEntryBack) {
  hl::SetModalHandler([&](Form&) {
    TfrmAddNew& d = *frmAddNew;
    hl::Type(*d.edtAddNew, "127.0.0.5");
    hl::Type(*d.edtPassword, "pw");
    d.Wait();
    ExpectWaiting(d);
    d.ShowError("Error: refused" + LB + "127.0.0.5 ");
    ExpectError(d, "Error: refused" + LB + "127.0.0.5 ");
    EXPECT_EQ(d.edtAddNew->Text(), "127.0.0.5");
    EXPECT_EQ(d.edtPassword->Text(), "pw");
  });
  frmAddNew->ShowModal();
}

// The reports of a query belong to the showing of the dialog that started
// it: late reports of a cancelled add neither close nor write into the
// dialog shown again since; the new showing's own report still closes it.
TEST_F(AddDeviceChecks, LateReportsOfACancelledAddLeaveTheDialogShownAgainAlone) {
  // Two simulated devices: one answers as a device, the other answers every request with 404.
  tfmtest::DeviceSim good, notADevice;
  ASSERT_TRUE(good.Started()) << good.StartError();
  ASSERT_TRUE(notADevice.Started()) << notADevice.StartError();
  notADevice.SetFault(R"({"kind":"status","status_line":"HTTP/1.1 404 Not Found"})");
  // Started as the dialog starts them, then cancelled before they report.
  hl::SetModalHandler([&](Form& dialog) {
    frmAddNew->Wait();
    // Started directly, as the dialog would start them, so they target the simulators' ports;
    // Escape then cancels before either reports.
    frmMain->StartQueryThread({.IPv4Address = good.HostPort()}, {.ManualAdd = true});
    frmMain->StartQueryThread({.IPv4Address = notADevice.HostPort()}, {.ManualAdd = true});
    EXPECT_TRUE(hl::PressEscape(dialog));
  });
  frmAddNew->ShowModal();

  hl::SetModalHandler([&](Form&) {
    TfrmAddNew& d = *frmAddNew;
    hl::Type(*d.edtAddNew, "192.0.2.");
    // The wait ends once the good device is listed and one AddDevice line is logged. The dialog
    // shown again must be left untouched by those reports.
    ASSERT_TRUE(RunUntil([] { return Devices.size() == 1 && AddDeviceLines().size() == 1; },
                         std::chrono::seconds(20)));
    EXPECT_EQ(d.ModalResult(), DialogResult::None);
    EXPECT_TRUE(d.Visible());
    EXPECT_EQ(d.lblStatus->Caption(), "");
    EXPECT_EQ(d.edtAddNew->BackgroundColor(), Color::Default());
    EXPECT_EQ(d.edtAddNew->Text(), "192.0.2.");
    // This showing's own query still closes it.
    d.Wait();
    // A query of this showing, so its report closes the dialog.
    frmMain->StartQueryThread({.IPv4Address = good.HostPort()}, {.ManualAdd = true});
    EXPECT_TRUE(RunUntil([&] { return d.ModalResult() != DialogResult::None; },
                         std::chrono::seconds(20)));
  });
  frmAddNew->ShowModal();
  EXPECT_FALSE(frmAddNew->Visible());
  // The second query to the same device still leaves a single entry.
  ASSERT_EQ(Devices.size(), 1u);
  EXPECT_EQ(Devices[0].IPv4Address, good.HostPort());
}

// A logout that fails after a good login is the query's error: the dialog
// shows it and hands the entry back. Before, the query thread ended without
// a report, and the dialog stayed at "Please wait" with nothing logged.
TEST_F(AddDeviceChecks, AFailedLogoutIsShownInTheDialog) {
  // The device wants the password pw; the fault makes its logout answer 500.
  tfmtest::DeviceSim sim(R"({"password":"pw"})");
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  const std::string logout500 =
      R"({"kind":"status","status_line":"HTTP/1.1 500 Internal Server Error","what":"logout"})";
  ASSERT_GE(sim.SetFault(logout500), 0);
  const std::string error = "Logout failed: HTTP error HTTP/1.1 500 Internal Server Error";
  // Started as the dialog starts it; the simulated device is not on port 80.
  hl::SetModalHandler([&](Form& dialog) {
    frmAddNew->Wait();
    // Started directly, because the dialog's own query goes to port 80, where this simulator does
    // not listen.
    frmMain->StartQueryThread({.IPv4Address = sim.HostPort()},
                              {.Password = "pw", .ManualAdd = true});
    ASSERT_TRUE(RunUntil([] { return frmAddNew->lblStatus->Caption() != "Please wait"; },
                         std::chrono::seconds(20)));
    // The error text is followed by a line break, the device's address and a blank.
    ExpectError(*frmAddNew, "Error: " + error + LB + sim.HostPort() + " ");
    EXPECT_TRUE(hl::PressEscape(dialog));
  });
  frmAddNew->ShowModal();
  EXPECT_TRUE(Devices.empty());
  // Nothing is listed, and the log holds only the error line.
  EXPECT_EQ(AddDeviceLines(), (std::vector<std::string>{"[E] [AddDevice] IPv4: " + sim.HostPort() +
                                                        ", IPv6: , Error: " + error}));
}

#ifndef _WIN32
// The whole road: the query started by the dialog logs in with the password as
// typed, leading blank included, and its success closes the dialog. The
// device answers on port 80 of a loopback address of its own, where the
// dialog's query goes.
TEST_F(AddDeviceChecks, PasswordReachesTheDeviceUntrimmedAndSuccessClosesTheDialog) {
  // The dialog's query goes to port 80, which only root may listen on.
  if (geteuid() != 0) GTEST_SKIP() << "port 80 needs root";
  tfmtest::DeviceSim sim(R"({"password":" pw"})", {"--listen", "127.77.0.1:80"});
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  hl::SetModalHandler([&](Form& dialog) {
    hl::Type(*frmAddNew->edtAddNew, "127.77.0.1");
    hl::Type(*frmAddNew->edtPassword, " pw");
    // The leading blank of the password must reach the device unchanged.
    EXPECT_TRUE(hl::PressEnter(dialog));
    // Closing a modal dialog sets its result; the modal loop then ends.
    EXPECT_TRUE(RunUntil([] { return frmAddNew->ModalResult() != DialogResult::None; },
                         std::chrono::seconds(10)));
    // When the dialog closes, its status still shows the wait: success closes it without any
    // further text.
    EXPECT_EQ(frmAddNew->lblStatus->Caption(), "Please wait");
  });
  frmAddNew->ShowModal();
  EXPECT_FALSE(frmAddNew->Visible());
  ASSERT_EQ(Devices.size(), 1u);
  EXPECT_EQ(Devices[0].IPv4Address, "127.77.0.1");
  EXPECT_EQ(Devices[0].Password, " pw");
  // The simulator's counters show one good login and no failed ones.
  EXPECT_EQ(sim.State("logins_ok"), "1");
  EXPECT_EQ(sim.State("logins_failed"), "0");
}
#endif

}  // namespace
