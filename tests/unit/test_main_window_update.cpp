// The two action buttons of the device list: the password entry against the
// simulated device, and the update start with its confirmation and its one
// manual upload thread. Every listed address is on loopback.
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "DeviceSim.h"
#include "MainWindowTest.h"
#include "SelectedRows.h"
#include "uDeviceData.h"
#include "uFirmwareVersion.h"
#include "uProgramImages.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

// Sanitizers reserve address space of their own: a limit on it breaks them.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define TFM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define TFM_SANITIZED 1
#endif
#endif

namespace {

using namespace tk;
using namespace mainwindowtest;
namespace hl = tk::headless;
using Access = TfrmMainTestAccess;
using tfmtest::DeviceSim;
using tfmtest::SelectedRows;

constexpr auto Bound = std::chrono::seconds(20);
const std::string Supported = "7.14.0.3 (2023-01-10)";

// A record as a query leaves it for a device at host (an address with port).
TZarnDevice Device(const std::string& name, const std::string& host) {
  TZarnDevice d;
  d.NodeName = name;
  d.IPv4Address = host;
  d.DataUrl = BuildDeviceUrl(host, false, false);
  d.BaseUrl = BuildDeviceUrl(host, false, true);
  d.NodeTypeText = "Regular node";
  d.SerialNumber = "SN-" + name;
  d.DomainName = "Plant A";
  return d;
}

TZarnDevice Locked(const std::string& name, const std::string& host) {
  TZarnDevice d = Device(name, host);
  d.AuthRequired = true;
  d.DomainName.clear();  // a protected device keeps its domain to itself
  d.NodeTypeText.clear();
  return d;
}

TZarnDevice Updatable(const std::string& name, const std::string& host) {
  TZarnDevice d = Device(name, host);
  d.FirmwareVersion = Supported;
  d.NeedsMigration = true;
  return d;
}

int ImageOf(const TZarnDevice& d) {
  if (d.AuthRequired && d.Password.empty()) return ImageLocked;
  if (d.FirmwareVersion == FinalFirmwareVersion) return ImageFinal;
  if (IsSupportedFirmware(d.FirmwareVersion)) return ImageCanUpdate;
  return ImageUnsupported;
}

// Lists a block as the device list does: a header row (ImageHeader, no
// sub-items), then one row per device with exactly five sub-items.
void ListBlock(const std::string& header, const std::vector<TZarnDevice>& devices) {
  ListView& list = *frmMain->ListView1;
  ListItem& head = list.AddItem();
  head.SetCaption(header);
  head.SetImageIndex(ImageHeader);
  for (const TZarnDevice& d : devices) {
    Devices.push_back(d);
    ListItem& row = list.AddItem();
    row.SetCaption("    " + d.NodeName);
    row.SetImageIndex(ImageOf(d));
    row.AddSubItem(d.NodeTypeText);
    row.AddSubItem(d.IPv4Address.empty() ? d.IPv6Address : d.IPv4Address);
    row.AddSubItem(d.FirmwareVersion);
    row.AddSubItem(d.Uptime);
    row.AddSubItem(d.SerialNumber);
  }
}

void ClearList() {
  frmMain->ListView1->ClearSelection();
  frmMain->ListView1->Clear();
  Devices.clear();
}

void Select(std::initializer_list<int> rows) {
  for (int row : rows) frmMain->ListView1->Item(row).SetSelected(true);
}

bool LogHasLineStarting(const std::string& start) {
  for (const std::string& line : frmMain->ListBox1->Items())
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

class MainWindowUpdate : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    CreateAndShow();
    // The list as a running discovery shows it.
    frmMain->Timer1.SetEnabled(true);
    frmMain->PageControl1->SetActivePageIndex(TfrmMain::PageSelectDevice);
  }

  static void AnswerPassword(std::optional<std::string> answer) {
    hl::SetPasswordBoxResponder([answer](const PasswordBoxRequest&) { return answer; });
  }

  // The password entry up to the handling of its check's result: the check
  // runs away from the window, which takes the result in as an event.
  static void EnterPassword() {
    frmMain->btnPasswordClick();
    EXPECT_TRUE(RunUntil([] { return !Access::PasswordCheck(*frmMain); }, Bound));
  }

  // A locked device, selected, whose login is never answered: a check of the
  // password the box answers lasts until it is cut.
  static void ListLockedDeviceThatNeverAnswersTheLogin(DeviceSim& sim) {
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    ASSERT_TRUE(sim.SetPassword("right"));
    ASSERT_GE(sim.SetFault(R"({"kind":"silent","what":"login"})"), 0);
    ListBlock("Domain: ", {Locked("Zarn-1234567", sim.HostPort())});
    Select({1});
    AnswerPassword("right");
  }

  static std::string CheckingText(const std::string& name, const std::string& address) {
    return "Checking the password of '" + name + "' (" + address + ") ...";
  }
};

// ---- Password entry ----

TEST_F(MainWindowUpdate, CancelOrEmptyPasswordLeavesDiscoveryRunning) {
  ListBlock("Domain: Plant A", {Locked("Zarn-7", "127.0.0.1:1")});
  Select({1});
  const TZarnDevice before = Devices[0];
  for (const std::optional<std::string>& answer :
       {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    AnswerPassword(answer);
    EnterPassword();
    EXPECT_TRUE(frmMain->Timer1.Enabled());
    EXPECT_EQ(Devices[0], before);
    EXPECT_EQ(frmMain->ListView1->Item(1).ImageIndex(), ImageLocked);
  }
  ASSERT_EQ(hl::PasswordBoxes().size(), 2u);
  EXPECT_EQ(hl::PasswordBoxes()[0].title, "Password protected device");
  EXPECT_EQ(hl::PasswordBoxes()[0].prompt,
            "Please enter the web interface password of the device 'Zarn-7' (IP address "
            "127.0.0.1:1):");
  EXPECT_TRUE(hl::MessageBoxes().empty());
}

TEST_F(MainWindowUpdate, NothingSelectedAsksNothing) {
  ListBlock("Domain: Plant A", {Locked("Zarn-7", "127.0.0.1:1")});
  AnswerPassword("pw");
  frmMain->btnPasswordClick();
  frmMain->btnUpdateClick();
  EXPECT_TRUE(hl::PasswordBoxes().empty());
  EXPECT_TRUE(hl::MessageBoxes().empty());
  EXPECT_TRUE(frmMain->Timer1.Enabled());
}

TEST_F(MainWindowUpdate, HeaderAloneAsksForTheFirstDeviceOfItsBlock) {
  TZarnDevice byIPv6 = Locked("Zarn-9", "");
  byIPv6.IPv6Address = "::1";
  ListBlock("Domain: Plant A", {Locked("Zarn-7", "127.0.0.1:1"), Locked("Zarn-8", "127.0.0.1:2")});
  ListBlock("[Unknown Domain]", {byIPv6, Locked("Zarn-10", "127.0.0.1:3")});
  AnswerPassword(std::nullopt);
  Select({3});
  frmMain->btnPasswordClick();
  ASSERT_EQ(hl::PasswordBoxes().size(), 1u);
  EXPECT_EQ(hl::PasswordBoxes()[0].title, "Password protected device");
  EXPECT_EQ(hl::PasswordBoxes()[0].prompt,
            "Please enter the web interface password of the device 'Zarn-9' (IP address ::1):");
}

TEST_F(MainWindowUpdate, WrongPasswordShowsTheLoginErrorAndKeepsTheDeviceLocked) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_TRUE(sim.SetPassword("right"));
  ListBlock("Domain: ", {Locked("Zarn-1234567", sim.HostPort())});
  Select({1});
  const TZarnDevice before = Devices[0];
  AnswerPassword("wrong");

  EnterPassword();

  ASSERT_EQ(hl::MessageBoxes().size(), 1u);
  const hl::MessageBoxCall& box = hl::MessageBoxes()[0];
  EXPECT_EQ(box.kind, MessageKind::Error);
  EXPECT_EQ(box.title, "Login error");
  EXPECT_EQ(box.text, "Wrong password or the device failed to create a new login session.");
  EXPECT_EQ(box.buttons, MessageButtons::Ok);
  EXPECT_EQ(Devices[0], before);
  EXPECT_EQ(frmMain->ListView1->Item(1).ImageIndex(), ImageLocked);
  EXPECT_EQ(frmMain->ListView1->Item(0).Caption(), "Domain: ");
  EXPECT_EQ(sim.State("logins_failed"), "1");
  // Discovery stopped; the counts were refreshed in their finished form.
  EXPECT_FALSE(frmMain->Timer1.Enabled());
  EXPECT_EQ(frmMain->lblDiscoveryStatus->Caption(), "1 device found. Discovery finished.");
  EXPECT_EQ(frmMain->lblLocked->Caption(),
            "1 device cannot be accessed because of password protection");
  for (const std::string& line : frmMain->ListBox1->Items())
    EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
}

TEST_F(MainWindowUpdate, RightPasswordRefreshesTheRowAndItsHeader) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_TRUE(sim.SetPassword("right"));
  struct Case {
    std::string firmware;  // as the device reports it
    int image;
    bool staysSelected;
  } cases[] = {
      {"SomeWord 7.14.0.3_2023-01-10", ImageCanUpdate, true},
      {"SomeWord 7.16.8.40_2026-05-12", ImageFinal, false},
      {"SomeWord 6.9.0.1_2020-02-02", ImageUnsupported, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    ClearList();
    ASSERT_TRUE(sim.SetProfile(R"({"firmware":")" + c.firmware + R"("})"));
    ListBlock("Domain: ", {Locked("Zarn-1234567", sim.HostPort())});
    Select({1});
    frmMain->btnUpdate->SetEnabled(true);
    AnswerPassword("right");

    EnterPassword();

    EXPECT_TRUE(hl::MessageBoxes().empty());
    const TZarnDevice& d = Devices[0];
    EXPECT_EQ(d.Password, "right");
    EXPECT_EQ(d.SerialNumber, "1234567");
    ListItem& row = frmMain->ListView1->Item(1);
    EXPECT_EQ(row.ImageIndex(), c.image);
    EXPECT_EQ(row.Caption(), "    Zarn-1234567");
    EXPECT_EQ(row.SubItems(),
              (StringList{"Regular node", sim.HostPort(), d.FirmwareVersion, d.Uptime, "1234567"}));
    EXPECT_FALSE(d.FirmwareVersion.empty());
    EXPECT_FALSE(d.Uptime.empty());
    EXPECT_EQ(frmMain->ListView1->Item(0).Caption(), "Domain: Plant A (1 node)");
    EXPECT_FALSE(frmMain->Timer1.Enabled());
    // The selection rules run again: a row that can't be updated lets go.
    EXPECT_EQ(row.Selected(), c.staysSelected);
    EXPECT_EQ(frmMain->btnUpdate->Enabled(), c.staysSelected);
    EXPECT_FALSE(frmMain->btnPassword->Enabled());
  }
}

#ifdef _WIN32
// The Windows build's discovery start fixes the widths of "Role", "Firmware
// version" and "Serial number"; a locked device listed first shows none of
// them, and its row refreshed after the password lets them follow their
// content again.
TEST_F(MainWindowUpdate, RightPasswordLetsTheFilledColumnsFollowTheirContentOnWindows) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_TRUE(sim.SetPassword("right"));
  TZarnDevice locked = Locked("Zarn-1234567", sim.HostPort());
  locked.SerialNumber.clear();
  ListBlock("Domain: ", {locked});
  const ListView& list = *frmMain->ListView1;
  for (int column : {1, 3, 5}) ASSERT_FALSE(list.Column(column).autoSize) << column;
  Select({1});
  AnswerPassword("right");

  EnterPassword();

  ASSERT_EQ(Devices[0].Password, "right");
  for (int column : {1, 3, 5}) EXPECT_TRUE(list.Column(column).autoSize) << column;
}
#endif

TEST_F(MainWindowUpdate, ReportsServedWhileTheBoxIsOpenDoNotMoveThePasswordToAnotherDevice) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_TRUE(sim.SetPassword("right"));
  ListBlock("Domain: ", {Locked("Zarn-1234567", sim.HostPort())});
  Select({1});
  const TZarnDevice other = Locked("Other", "127.0.0.1:1");
  hl::SetPasswordBoxResponder([&](const PasswordBoxRequest&) {
    // A query report lands above the asked row while the box is open.
    ListView& list = *frmMain->ListView1;
    list.InsertItem(0).SetSubItem(4, "SN-Other");
    list.Item(0).SetImageIndex(ImageLocked);
    Devices.insert(Devices.begin(), other);
    return std::optional<std::string>("right");
  });

  EnterPassword();

  ASSERT_EQ(Devices.size(), 2u);
  EXPECT_EQ(Devices[0], other);
  EXPECT_EQ(Devices[1].Password, "right");
  EXPECT_EQ(frmMain->ListView1->Item(0).ImageIndex(), ImageLocked);
  EXPECT_EQ(frmMain->ListView1->Item(2).ImageIndex(), ImageCanUpdate);
  EXPECT_TRUE(hl::MessageBoxes().empty());
}

// Before, the check ran on the main thread: the window was frozen and
// unpainted until the device answered, and a close waited for the answer.
TEST_F(MainWindowUpdate, TheWindowServesEventsWhileThePasswordIsChecked) {
  DeviceSim sim;
  ASSERT_NO_FATAL_FAILURE(ListLockedDeviceThatNeverAnswersTheLogin(sim));
  for (Button* button : {frmMain->btnPassword, frmMain->btnUpdate}) button->SetEnabled(true);

  frmMain->btnPasswordClick();

  const std::string checking = CheckingText("Zarn-1234567", sim.HostPort());
  EXPECT_EQ(frmMain->lblDiscoveryStatus->Caption(), checking);
  EXPECT_FALSE(frmMain->Timer1.Enabled());
  for (Button* button :
       {frmMain->btnPassword, frmMain->btnUpdate, frmMain->btnAdd1, frmMain->btnAdd2})
    EXPECT_FALSE(button->Enabled()) << button->Caption();
  ASSERT_TRUE(sim.WaitFor("requests", 2));  // the data read and the unanswered login

  // Events are served meanwhile; what they do leaves the check's state alone.
  bool servedDuringCheck = false;
  PostToMainThread([&] { servedDuringCheck = Access::PasswordCheck(*frmMain) != nullptr; });
  EXPECT_TRUE(RunUntil([&] { return servedDuringCheck; }, Bound));
  frmMain->UpdateDeviceCounts();  // as a query report does
  frmMain->ListView1SelectItem(nullptr, frmMain->ListView1->Selected(), true);
  EXPECT_EQ(frmMain->lblDiscoveryStatus->Caption(), checking);
  EXPECT_FALSE(frmMain->btnPassword->Enabled());
  EXPECT_FALSE(frmMain->btnUpdate->Enabled());
  // A second entry, an update start or a manual add starts nothing.
  frmMain->btnPasswordClick();
  frmMain->btnUpdateClick();
  frmMain->btnAddClick();
  EXPECT_EQ(hl::PasswordBoxes().size(), 1u);
  EXPECT_TRUE(hl::MessageBoxes().empty());
  EXPECT_TRUE(hl::ModalForms().empty());
  EXPECT_TRUE(Devices[0].Password.empty());
}

TEST_F(MainWindowUpdate, ACloseDuringThePasswordCheckCutsItAndEndsWithinSeconds) {
  DeviceSim sim;
  ASSERT_NO_FATAL_FAILURE(ListLockedDeviceThatNeverAnswersTheLogin(sim));
  frmMain->btnPasswordClick();
  ASSERT_TRUE(sim.WaitFor("requests", 2));

  const auto start = std::chrono::steady_clock::now();
  frmMain->Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(App().Terminated());
  EXPECT_EQ(Access::PasswordCheck(*frmMain), nullptr);
  // The cut check reports nothing and changes nothing.
  while (ProcessPending()) {
  }
  EXPECT_TRUE(hl::MessageBoxes().empty());
  EXPECT_TRUE(Devices[0].Password.empty());
  EXPECT_EQ(frmMain->ListView1->Item(1).ImageIndex(), ImageLocked);
}

// Rows inserted by reports served during the check: the result goes to the
// checked device's entry and row, found again by the device's identity.
TEST_F(MainWindowUpdate, TheCheckedDeviceTakesItsResultWhereverItsRowMovedDuringTheCheck) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_TRUE(sim.SetPassword("right"));
  ListBlock("Domain: ", {Locked("Zarn-1234567", sim.HostPort())});
  Select({1});
  AnswerPassword("right");
  frmMain->btnPasswordClick();
  ASSERT_NE(Access::PasswordCheck(*frmMain), nullptr);
  // A report of another domain lands above the checked block.
  const TZarnDevice other = Locked("Other", "127.0.0.1:1");
  ListView& list = *frmMain->ListView1;
  ListItem& head = list.InsertItem(0);
  head.SetCaption("Domain: ");
  head.SetImageIndex(ImageHeader);
  ListItem& row = list.InsertItem(1);
  row.SetCaption("    Other");
  row.SetImageIndex(ImageLocked);
  for (int i = 0; i < 5; ++i) row.AddSubItem("");
  Devices.insert(Devices.begin(), other);

  EXPECT_TRUE(RunUntil([] { return !Access::PasswordCheck(*frmMain); }, Bound));

  EXPECT_TRUE(hl::MessageBoxes().empty());
  EXPECT_EQ(Devices[0], other);
  EXPECT_EQ(Devices[1].Password, "right");
  EXPECT_EQ(list.Item(1).ImageIndex(), ImageLocked);
  EXPECT_EQ(list.Item(0).Caption(), "Domain: ");
  EXPECT_EQ(list.Item(3).ImageIndex(), ImageCanUpdate);
  EXPECT_EQ(list.Item(3).SubItems().at(4), "1234567");
  EXPECT_EQ(list.Item(2).Caption(), "Domain: Plant A (1 node)");
}

// A logout that fails after a good login: before, the record kept the
// password and the new data while the row and its header still showed the
// device locked, and the password button stayed off for the locked row.
// Now the login takes effect nowhere and the box says why.
TEST_F(MainWindowUpdate, AFailedLogoutLeavesRecordRowAndHeaderLocked) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_TRUE(sim.SetPassword("right"));
  struct Case {
    std::string fault;
    std::string cause;  // empty: the system's message for the reset
  } cases[] = {
      {R"({"kind":"status","what":"logout","status_line":"HTTP/1.1 500 Internal Server Error"})",
       "HTTP error HTTP/1.1 500 Internal Server Error"},
      {R"({"kind":"reset","what":"logout"})", ""},
  };
  const std::string accepted =
      "The device accepted the password, but ending its login session failed. The password "
      "is not kept." + LB;
  std::size_t boxes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ClearList();
    ASSERT_TRUE(sim.ClearFaults());
    ASSERT_GE(sim.SetFault(c.fault), 0);
    ListBlock("Domain: ", {Locked("Zarn-1234567", sim.HostPort())});
    Select({1});
    const TZarnDevice before = Devices[0];
    const StringList subItems = frmMain->ListView1->Item(1).SubItems();
    const std::string loginsBefore = sim.State("logins_ok");
    AnswerPassword("right");

    EnterPassword();

    EXPECT_NE(sim.State("logins_ok"), loginsBefore);  // the login itself succeeded
    ASSERT_EQ(hl::MessageBoxes().size(), ++boxes);
    const hl::MessageBoxCall& box = hl::MessageBoxes().back();
    EXPECT_EQ(box.kind, MessageKind::Error);
    EXPECT_EQ(box.title, "Login error");
    ASSERT_EQ(box.text.rfind(accepted, 0), 0u) << box.text;
    if (!c.cause.empty()) {
      EXPECT_EQ(box.text.substr(accepted.size()), c.cause);
    }
    EXPECT_GT(box.text.size(), accepted.size());
    EXPECT_EQ(Devices[0], before);
    EXPECT_EQ(frmMain->ListView1->Item(1).ImageIndex(), ImageLocked);
    EXPECT_EQ(frmMain->ListView1->Item(1).SubItems(), subItems);
    EXPECT_EQ(frmMain->ListView1->Item(0).Caption(), "Domain: ");
    EXPECT_EQ(frmMain->lblDiscoveryStatus->Caption(), "1 device found. Discovery finished.");
    // The user can try again.
    EXPECT_TRUE(frmMain->btnPassword->Enabled());
    EXPECT_TRUE(frmMain->btnAdd2->Enabled());
  }
}

TEST_F(MainWindowUpdate, MasterWithNodesHandsTheNodesToAQueryThread) {
  DeviceSim master(R"({"node_type":"DOMAIN_MASTER","node_name":"Master","serial":"1000",
      "mac":"02:00:00:00:00:01","master_mac":"02:00:00:00:00:01"})");
  DeviceSim node1(
      R"({"node_name":"Node-1","mac":"02:00:00:00:00:02","master_mac":"02:00:00:00:00:01"})");
  DeviceSim node2(
      R"({"node_name":"Node-2","mac":"02:00:00:00:00:03","master_mac":"02:00:00:00:00:01"})");
  ASSERT_TRUE(node1.Started()) << node1.StartError();
  ASSERT_TRUE(node2.Started()) << node2.StartError();
  ASSERT_TRUE(master.Started()) << master.StartError();
  for (DeviceSim* sim : {&master, &node1, &node2}) ASSERT_TRUE(sim->SetPassword("right"));
  ASSERT_TRUE(master.SetProfile(R"({"remote_addresses":")" + node1.HostPort() + ",0.0.0.0," +
                                node2.HostPort() + R"("})"));
  ListBlock("Domain: ", {Locked("Master", master.HostPort())});
  ListBlock("Domain: Plant B (1 node)", {Updatable("Other", "127.0.0.1:1")});
  Select({0, 1});
  AnswerPassword("right");

  EnterPassword();

  EXPECT_TRUE(hl::MessageBoxes().empty());
  EXPECT_EQ(Devices[0].NodeAddresses, (StringList{node1.HostPort(), node2.HostPort()}));
  EXPECT_EQ(frmMain->ListView1->Item(0).Caption(), "Domain: Plant A (3 nodes)");
  EXPECT_EQ(frmMain->ListView1->Item(1).ImageIndex(), ImageCanUpdate);
  EXPECT_TRUE(SelectedRows(*frmMain->ListView1).empty());
  EXPECT_FALSE(frmMain->btnPassword->Enabled());
  EXPECT_FALSE(frmMain->btnUpdate->Enabled());
  EXPECT_EQ(Access::QueryThreads(*frmMain).size(), 1u);
  EXPECT_TRUE(LogHasLineStarting("QueryThread created "));

  // The thread reads the nodes with the password and they join the block.
  EXPECT_TRUE(RunUntil([] { return Devices.size() == 4; }, Bound));
  ASSERT_EQ(frmMain->ListView1->Count(), 6);
  EXPECT_EQ(frmMain->ListView1->Item(4).Caption(), "Domain: Plant B (1 node)");
  EXPECT_EQ(node1.State("logins_ok"), "1");
  EXPECT_EQ(node2.State("logins_ok"), "1");
}

// ---- Update start ----

// Every listed device of the update tests is served by one simulated device
// whose reported firmware ends each attempt at once (nothing to upload).
class MainWindowUpdateStart : public MainWindowUpdate {
 protected:
  DeviceSim sim{R"({"firmware":"SomeWord 6.9.0.1_2020-02-02"})"};

  void SetUp() override {
    MainWindowUpdate::SetUp();
    ASSERT_TRUE(sim.Started()) << sim.StartError();
  }

  void TearDown() override {
    if (frmMain) {
      auto& thread = Access::UploadThread(*frmMain);
      if (thread) {
        EXPECT_TRUE(RunUntil([&] { return thread->Finished(); }, Bound));
      }
    }
    MainWindowUpdate::TearDown();
  }

  static void Answer(DialogResult answer) {
    hl::SetMessageBoxResponder([answer](const MessageBoxRequest&) { return answer; });
  }

  // Records the attempts' status texts of the run that just started, in order,
  // while the window goes on getting every report.
  std::vector<std::string> RecordAttempts() {
    auto& thread = Access::UploadThread(*frmMain);
    std::vector<std::string> attempts;
    if (!thread) return attempts;
    thread->OnStatus = [&attempts](TUploadStatus status) {
      if (status.Stage == TUploadStage::AttemptRunning &&
          status.StatusText.starts_with("Uploading "))
        attempts.push_back(status.StatusText);
      frmMain->UploadStatus(status);
    };
    EXPECT_TRUE(RunUntil([&] { return thread->Finished(); }, Bound));
    return attempts;
  }
};

// A selected locked device is skipped, as the notice says, even when its
// version is supported: the run and the question hold the others only.
TEST_F(MainWindowUpdateStart, OthersFirstMastersLastLockedSkippedAndTheRunStarts) {
  TZarnDevice master = Updatable("Master", sim.HostPort());
  master.IsDomainMaster = true;
  TZarnDevice lockedSupported = Locked("Locked", sim.HostPort());
  lockedSupported.FirmwareVersion = Supported;
  ListBlock("Domain: Plant A (2 nodes)", {master, Updatable("Node", sim.HostPort())});
  ListBlock("Domain: Plant B (1 node)", {Updatable("Other", sim.HostPort()), lockedSupported});
  Select({0, 1, 2, 3, 4, 5});
  Answer(DialogResult::Yes);

  frmMain->btnUpdateClick();

  ASSERT_EQ(hl::MessageBoxes().size(), 1u);
  const hl::MessageBoxCall& box = hl::MessageBoxes()[0];
  EXPECT_EQ(box.kind, MessageKind::Information);
  EXPECT_EQ(box.title, Title);
  EXPECT_EQ(box.text,
            "Notice: One selected device is password protected and cannot be updated. It will be "
            "skipped." +
                LB + LB + "Update 3 selected devices now?");
  EXPECT_EQ(box.buttons, MessageButtons::YesNo);

  TfrmMain& f = *frmMain;
  EXPECT_EQ(f.PageControl1->ActivePageIndex(), TfrmMain::PageFirmwareUpdate);
  EXPECT_FALSE(f.btnUpdate->Enabled());
  EXPECT_FALSE(f.btnDiscovery->Enabled());
  EXPECT_TRUE(f.Label2->Visible());
  EXPECT_EQ(f.Label2->Caption(), "0 of 3 devices are done");
  EXPECT_TRUE(f.ProgressBar6->Visible());
  EXPECT_EQ(f.ProgressBar6->Max(), 3);
  EXPECT_EQ(f.ProgressBar6->Position(), 0);
  const std::string at = " (" + sim.HostPort() + ")";
  EXPECT_EQ(RecordAttempts(),
            (std::vector<std::string>{"Uploading migration firmware to 'Node'" + at,
                                      "Uploading migration firmware to 'Other'" + at,
                                      "Uploading migration firmware to 'Master'" + at}));
  EXPECT_FALSE(f.Timer1.Enabled());
  EXPECT_EQ(f.lblDiscoveryStatus->Caption(), "4 devices found. Discovery finished.");
}

TEST_F(MainWindowUpdateStart, QuestionsAndNotices) {
  TZarnDevice byIPv6 = Updatable("Six", "");
  byIPv6.IPv6Address = "::1";
  TZarnDevice lockedSupported = Locked("LockedToo", "127.0.0.1:2");
  lockedSupported.FirmwareVersion = Supported;
  const std::string one =
      "Notice: One selected device is password protected and cannot be "
      "updated. It will be skipped." +
      LB + LB;
  struct Case {
    std::vector<TZarnDevice> devices;  // all selected, one block
    std::string text;
  } cases[] = {
      {{Updatable("Alpha", "127.0.0.1:1")},
       "Do you want to update the firmware of the device 'Alpha' (IP address 127.0.0.1:1) now?"},
      {{byIPv6}, "Do you want to update the firmware of the device 'Six' (IP address ::1) now?"},
      {{Updatable("Alpha", "127.0.0.1:1"), Locked("Locked", "127.0.0.1:2")},
       one + "Do you want to update the firmware of the device 'Alpha' (IP address 127.0.0.1:1) "
             "now?"},
      {{lockedSupported, Updatable("Alpha", "127.0.0.1:1")},
       one + "Do you want to update the firmware of the device 'Alpha' (IP address 127.0.0.1:1) "
             "now?"},
      {{Locked("L1", "127.0.0.1:3"), Updatable("Alpha", "127.0.0.1:1"), Locked("L2", "127.0.0.1:4"),
        Updatable("Beta", "127.0.0.1:5")},
       "Notice: 2 selected devices are password protected and cannot be updated. They will be "
       "skipped." +
           LB + LB + "Update 2 selected devices now?"},
  };
  Answer(DialogResult::No);
  for (const Case& c : cases) {
    ClearList();
    frmMain->Timer1.SetEnabled(true);
    ListBlock("Domain: Plant A", c.devices);
    for (int row = 1; row < frmMain->ListView1->Count(); ++row) Select({row});
    const TZarnDeviceArray before = Devices;

    frmMain->btnUpdateClick();

    ASSERT_FALSE(hl::MessageBoxes().empty());
    const hl::MessageBoxCall& box = hl::MessageBoxes().back();
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.kind, MessageKind::Information);
    EXPECT_EQ(box.buttons, MessageButtons::YesNo);
    // No: nothing starts, discovery stays stopped, the list is as it was.
    EXPECT_EQ(Access::UploadThread(*frmMain), nullptr);
    EXPECT_EQ(frmMain->PageControl1->ActivePageIndex(), TfrmMain::PageSelectDevice);
    EXPECT_EQ(Devices, before);
    EXPECT_FALSE(frmMain->Timer1.Enabled());
    EXPECT_TRUE(frmMain->lblDiscoveryStatus->Caption().ends_with(" Discovery finished."));
  }
  EXPECT_EQ(hl::MessageBoxes().size(), std::size(cases));
}

TEST_F(MainWindowUpdateStart, WarningWhenNothingCanBeUpdated) {
  TZarnDevice lockedSupported = Locked("LockedToo", "127.0.0.1:7");
  lockedSupported.FirmwareVersion = Supported;
  TZarnDevice unsupported = Device("Old", "127.0.0.1:1");
  unsupported.FirmwareVersion = "6.9.0.1 (2020-02-02)";
  TZarnDevice migrated = Device("New", "127.0.0.1:2");
  migrated.FirmwareVersion = std::string(FinalFirmwareVersion);
  struct Case {
    std::vector<TZarnDevice> devices;
    std::vector<int> rows;  // selected
    std::string text;
  } cases[] = {
      {{unsupported, migrated}, {0, 1, 2}, "No device is selected that can be updated."},
      {{Updatable("Alpha", "127.0.0.1:3")}, {0}, "No device is selected that can be updated."},
      {{Locked("L1", "127.0.0.1:4")},
       {1},
       "No device is selected that can be updated. But 1 devices cannot be accessed because of "
       "unknown passwords."},
      {{lockedSupported},
       {1},
       "No device is selected that can be updated. But 1 devices cannot be accessed because of "
       "unknown passwords."},
      {{Locked("L1", "127.0.0.1:4"), Locked("L2", "127.0.0.1:5"), Locked("L3", "127.0.0.1:6")},
       {1, 2, 3},
       "No device is selected that can be updated. But 3 devices cannot be accessed because of "
       "unknown passwords."},
  };
  for (const Case& c : cases) {
    ClearList();
    ListBlock("Domain: Plant A", c.devices);
    for (int row : c.rows) Select({row});
    frmMain->btnUpdateClick();
    ASSERT_FALSE(hl::MessageBoxes().empty());
    const hl::MessageBoxCall& box = hl::MessageBoxes().back();
    EXPECT_EQ(box.kind, MessageKind::Warning);
    EXPECT_EQ(box.title, Title);
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.buttons, MessageButtons::Ok);
    EXPECT_EQ(Access::UploadThread(*frmMain), nullptr);
  }
  EXPECT_EQ(hl::MessageBoxes().size(), std::size(cases));
}

TEST_F(MainWindowUpdateStart, OneDeviceRunHidesTheTotalAndConfirmsByName) {
  frmMain->Label2->Show();
  frmMain->ProgressBar6->Show();
  ListBlock("Domain: Plant A (1 node)", {Updatable("Alpha", sim.HostPort())});
  Select({1});
  Answer(DialogResult::Yes);
  frmMain->btnUpdateClick();
  ASSERT_EQ(hl::MessageBoxes().size(), 1u);
  EXPECT_EQ(hl::MessageBoxes()[0].text,
            "Do you want to update the firmware of the device 'Alpha' "
            "(IP address " +
                sim.HostPort() + ") now?");
  EXPECT_FALSE(frmMain->Label2->Visible());
  EXPECT_FALSE(frmMain->ProgressBar6->Visible());
  EXPECT_EQ(frmMain->PageControl1->ActivePageIndex(), TfrmMain::PageFirmwareUpdate);
  EXPECT_EQ(RecordAttempts().size(), 1u);
}

TEST_F(MainWindowUpdateStart, OneManualRunAtATime) {
  // The device does not answer: the first run stays in its first request.
  ASSERT_GE(sim.SetFault(R"({"kind":"silent"})"), 0);
  TfrmMain& f = *frmMain;
  f.StartUpload({Updatable("First", sim.HostPort())});
  TUploadThread* first = Access::UploadThread(f).get();
  ASSERT_NE(first, nullptr);
  // The run reports its attempt first: the window has to serve it.
  ASSERT_TRUE(RunUntil([&] { return sim.State("requests") == "1"; }, Bound));

  f.PageControl1->SetActivePageIndex(TfrmMain::PageSelectDevice);
  f.btnUpdate->SetEnabled(true);
  f.StartUpload({Updatable("A", sim.HostPort()), Updatable("B", sim.HostPort())});
  EXPECT_EQ(Access::UploadThread(f).get(), first);
  EXPECT_FALSE(first->Finished());
  EXPECT_EQ(f.PageControl1->ActivePageIndex(), TfrmMain::PageSelectDevice);
  EXPECT_TRUE(f.btnUpdate->Enabled());
  EXPECT_FALSE(f.Label2->Visible());

  first->Terminate();
  first->AbortUpload();
  ASSERT_TRUE(RunUntil([&] { return first->Finished(); }, Bound));
  ASSERT_TRUE(sim.ClearFaults());

  // A finished run makes room for the next one.
  f.StartUpload({Updatable("A", sim.HostPort()), Updatable("B", sim.HostPort())});
  ASSERT_NE(Access::UploadThread(f), nullptr);
  EXPECT_EQ(f.Label2->Caption(), "0 of 2 devices are done");
  EXPECT_TRUE(f.Label2->Visible());
  EXPECT_EQ(f.PageControl1->ActivePageIndex(), TfrmMain::PageFirmwareUpdate);
  const std::string at = " (" + sim.HostPort() + ")";
  EXPECT_EQ(RecordAttempts(),
            (std::vector<std::string>{"Uploading migration firmware to 'A'" + at,
                                      "Uploading migration firmware to 'B'" + at}));
}

#if !defined(_WIN32) && !defined(TFM_SANITIZED)
// The system refuses the upload thread (here: no address space left for its
// stack): the error shows, and "&Restart discovery" leads back to discovery.
TEST_F(MainWindowUpdate, AnUploadThreadTheSystemRefusesLeavesTheWayBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ListBlock("Domain: Plant A", {Updatable("Alpha", "127.0.0.1:1")});
  Select({1});
  ASSERT_TRUE(frmMain->btnUpdate->Enabled());
  hl::SetMessageBoxResponder([](const MessageBoxRequest& box) {
    return box.buttons == MessageButtons::YesNo ? DialogResult::Yes : DialogResult::Ok;
  });
  const auto clickUpdateWithoutRoomForAThread = [] {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    // Small allocations still fit, a thread's stack does not.
    const rlim_t room =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2u << 20);
    const rlimit limit{room, room};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    hl::Click(*frmMain->btnUpdate);
    const bool shown =
        hl::MessageBoxes().size() == 2 && hl::MessageBoxes()[1].kind == MessageKind::Error;
    const bool wayBack = frmMain->btnDiscovery->Enabled() &&
                         Access::UploadThread(*frmMain) == nullptr &&
                         frmMain->PageControl1->ActivePageIndex() == TfrmMain::PageFirmwareUpdate;
    _exit(shown && wayBack ? 0 : 1);
  };
  EXPECT_EXIT(clickUpdateWithoutRoomForAThread(),
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace

