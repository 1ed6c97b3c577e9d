// The device list of the main window: where query reports land, the header
// and image rules, the status line and legend, the selection rules and the
// two action buttons, the node-adding progress and the manual-add outcome.

#include <chrono>
#include <string>
#include <vector>

#include "DeviceSim.h"
#include "MainLoop.h"
#include "MainWindowTest.h"
#include "SelectedRows.h"
#include "uFirmwareVersion.h"
#include "uProgramImages.h"

namespace {

using namespace tk;
using namespace mainwindowtest;
namespace hl = tk::headless;
using Access = TfrmMainTestAccess;
using tfmtest::SelectedRows;
using tfmtest::DeviceSim;

// These version strings drive the image rules below: in
// ImageOfADeviceRowTakesTheFirstRuleThatMatches, Supported gives ImageCanUpdate, Unsupported gives
// ImageUnsupported, and Final with no lock gives ImageFinal.
const std::string Supported = "7.16.0.5 (2023-02-01)";
const std::string Unsupported = "7.10.2.1 (2019-04-11)";
const std::string Final(FinalFirmwareVersion);

// What sets a test device apart; MakeDevice fills in the rest of its record.
struct DeviceTraits {
  // The order of these fields matters, because tests fill them by position. {"m1", "AA"} sets name
  // and MAC, and {"d1", "BB", "AA"} also names the MAC of the domain master; the rest keep these
  // defaults.
  std::string name = "";
  std::string mac = "";
  std::string masterMac = "";
  std::string domain = "Office";
  std::string version = Supported;
  bool locked = false;
};

// Every call gets the next IPv4 address from one counter, so devices do not match by address
// unless a test copies a record. The counter is static and is never reset between tests.
TZarnDevice MakeDevice(const DeviceTraits& traits) {
  static int next = 0;
  TZarnDevice d;
  d.NodeName = traits.name;
  d.MacAddress = traits.mac;
  d.DomainMasterMac = traits.masterMac;
  d.DomainName = traits.domain;
  d.FirmwareVersion = traits.version;
  d.AuthRequired = traits.locked;
  // The counter runs 1, 2, … and the last octet is next % 250 + 1. Call 1 gives .2, call 249 gives
  // .250, call 250 gives .1 and call 251 gives .2 again, so addresses repeat after 250 devices.
  d.IPv4Address = "198.51.100." + std::to_string(++next % 250 + 1);
  // The serial comes from the name alone, so two devices with the same name get the same serial.
  // ExpectRowsMatchDevices compares sub-item 4 with it.
  d.SerialNumber = "SN-" + traits.name;
  return d;
}

// One query report as a thread hands it over.
struct Report {
  // The fields are filled by position as well: {traits, 1, 3} is node 1 of 3 read through its
  // master. index and count of 0 mark a device reported on its own, and a non-empty error marks a
  // failed read.
  DeviceTraits device;
  int index = 0;
  int count = 0;
  std::string error = "";
};

// Each test starts with a shown window, an empty device list, and f pointing at it.
class MainWindowDeviceList : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    CreateAndShow();  // discovery runs: no addresses, so nothing is sent
    // f does not own the window. Tests that recreate the forms, such as AutomaticModeListsNothing,
    // must reset it.
    f = frmMain;
  }

  // Sends a report straight into QueryResult, with no thread involved. manualAdd is false unless
  // the test passes true.
  void Deliver(const Report& r, bool manualAdd = false) {
    f->QueryResult(MakeDevice(r.device), r.error, r.index, r.count, manualAdd);
  }

  // "[image] caption" per row, top to bottom.
  std::vector<std::string> Rows() const {
    // Header rows show ImageHeader, which is 2 in the expected strings. Device captions are
    // indented by four spaces, so "[4]     m1" is a device row that can be updated.
    std::vector<std::string> rows;
    for (int i = 0; i < f->ListView1->Count(); ++i) {
      const ListItem& item = f->ListView1->Item(i);
      rows.push_back("[" + std::to_string(item.ImageIndex()) + "] " + item.Caption());
    }
    return rows;
  }

  std::vector<std::string> DeviceNames() const {
    std::vector<std::string> names;
    for (const TZarnDevice& d : Devices) names.push_back(d.NodeName);
    return names;
  }

  // Every device row shows the entry of Devices at its position.
  void ExpectRowsMatchDevices() const {
    // Header rows have no sub-items and are skipped. The device rows must follow the order of
    // Devices one to one. The ASSERT guards Devices[next], and the last check catches devices that
    // have no row.
    std::size_t next = 0;
    for (int i = 0; i < f->ListView1->Count(); ++i) {
      const ListItem& item = f->ListView1->Item(i);
      if (item.SubItemCount() == 0) continue;
      ASSERT_LT(next, Devices.size());
      EXPECT_EQ(item.Caption(), "    " + Devices[next].NodeName);
      EXPECT_EQ(item.SubItems()[4], Devices[next].SerialNumber);
      ++next;
    }
    EXPECT_EQ(next, Devices.size());
  }

  TfrmMain* f = nullptr;
};

// ------------------------------------------------------------ block positions

struct BlockCase {
  // The name only labels the case in SCOPED_TRACE output.
  const char* name;
  std::vector<Report> reports;
  std::vector<std::string> rows;
};

TEST_F(MainWindowDeviceList, ReportsLandInTheBlockOfTheirDomainMaster) {
  // The last case shows how matching works. n1 opens an Office block although its master AA is not
  // listed. m2 opens Lab. n2 names master AA and lands behind n1, because n1 carries the same
  // master address.
  const BlockCase cases[] = {
      {"a device reported by its own thread opens its own block",
       {{{"m1", "AA"}}, {{"d1", "BB", "AA"}}},
       {"[2] Domain: Office (1 node)", "[4]     m1", "[2] Domain: Office (1 node)", "[4]     d1"}},
      {"nodes go right behind the last device of their master",
       {{{"m1", "AA"}},
        {{"m2", "CC", "", "Lab"}},
        {{"n1", "B1", "AA"}, 1, 1},
        {{"n2", "B2", "AA"}, 1, 1}},
       {"[2] Domain: Office (1 node)", "[4]     m1", "[4]     n1", "[4]     n2",
        "[2] Domain: Lab (1 node)", "[4]     m2"}},
      {"a node behind the last device of the list is appended without a header",
       {{{"m1", "AA"}}, {{"n1", "B1", "AA"}, 1, 1}},
       {"[2] Domain: Office (1 node)", "[4]     m1", "[4]     n1"}},
      {"a node whose master is not listed gets a header",
       {{{"m1", "AA"}}, {{"n1", "B1", "ZZ", "Lab"}, 1, 1}},
       {"[2] Domain: Office (1 node)", "[4]     m1", "[2] Domain: Lab (1 node)", "[4]     n1"}},
      {"a node without a master address gets a header",
       {{{"m1", "AA"}}, {{"n1", "", "", "Office"}, 1, 1}},
       {"[2] Domain: Office (1 node)", "[4]     m1", "[2] Domain: Office (1 node)", "[4]     n1"}},
      {"a node matched through another node's master address",
       {{{"n1", "B1", "AA"}, 1, 1}, {{"m2", "CC", "", "Lab"}}, {{"n2", "B2", "AA"}, 1, 1}},
       {"[2] Domain: Office (1 node)", "[4]     n1", "[4]     n2", "[2] Domain: Lab (1 node)",
        "[4]     m2"}},
  };
  // All cases share one window, so each case must begin from an empty list and an empty Devices.
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Stopping first makes the start below begin a new run, and rows from the previous case are
    // gone.
    f->StopDiscovery();
    f->StartDiscovery();  // a fresh list
    for (const Report& r : c.reports) Deliver(r);
    EXPECT_EQ(Rows(), c.rows);
    ExpectRowsMatchDevices();
  }
}

// IPv4 is cleared here, so the address column must fall back to IPv6. The failed report keeps its
// IPv4 address, and that column shows it.
TEST_F(MainWindowDeviceList, DeviceRowShowsItsFieldsAndAFailedQueryItsError) {
  TZarnDevice d = MakeDevice({"node-7", "AA"});
  d.NodeTypeText = "Master node";
  d.Uptime = "3 days";
  d.IPv4Address = "";
  d.IPv6Address = "2001:DB8:0:0:0:0:0:7";
  f->QueryResult(d, "", 0, 0, false);
  const TZarnDevice failed = MakeDevice({"node-8", "BB"});
  f->QueryResult(failed, "Connection refused", 0, 0, false);

  // There are two blocks because each report has an empty master MAC: header, node-7, header,
  // node-8.
  ASSERT_EQ(f->ListView1->Count(), 4);
  const ListItem& row = f->ListView1->Item(1);
  EXPECT_EQ(row.Caption(), "    node-7");
  // The sub-item order is node type, address, firmware, uptime, serial. The serial is index 4,
  // which the other checks read.
  EXPECT_EQ(row.SubItems(),
            (StringList{"Master node", "2001:DB8:0:0:0:0:0:7", Supported, "3 days", "SN-node-7"}));
  // Row 2 is the header of the second block. Header rows have no sub-items.
  EXPECT_EQ(f->ListView1->Item(2).SubItemCount(), 0);
  EXPECT_EQ(f->ListView1->Item(3).Caption(), "    node-8 (Connection refused)");
  EXPECT_EQ(f->ListView1->Item(3).ImageIndex(), ImageFailed);
  EXPECT_EQ(f->ListView1->Item(3).SubItems()[1], failed.IPv4Address);
}

// ------------------------------------------------------------ one row per device

// However many reports of a device arrive in a run, it keeps the one row it
// got first: the same MAC address, or the same IPv4 address where a report
// carries no MAC address (a failed read). A row of a failed read shows the
// device's first good report instead.
TEST_F(MainWindowDeviceList, EachDeviceIsListedOncePerRun) {
  TZarnDevice manual = MakeDevice({"manual", "D1"});
  TZarnDevice master = MakeDevice({"master", "M1"});
  TZarnDevice node = MakeDevice({"node", "N1", "M1"});
  // The MAC is cleared, so this report can only match node by its IPv4 address, which is copied
  // from node.
  TZarnDevice failedNode = node;  // read through its master, which failed
  failedNode.MacAddress.clear();
  failedNode.SerialNumber.clear();
  TZarnDevice renamed = node;  // another address, the same device
  // The MAC stays and the address changes, so matching must go by MAC here.
  renamed.IPv4Address = "198.51.100.250";
  struct Step {
    const TZarnDevice* device;
    int index, count;
    bool manualAdd;
    std::string error = "";
  };
  struct Case {
    const char* path;
    std::vector<Step> steps;
    std::vector<std::string> rows;
  } cases[] = {
      {"a device added by hand later answers discovery",
       {{&manual, 0, 0, true}, {&manual, 0, 0, false}},
       {"[2] Domain: Office (1 node)", "[4]     manual"}},
      {"a node listed through its master later answers discovery itself",
       {{&master, 0, 0, false}, {&node, 1, 1, false}, {&node, 0, 0, false}},
       {"[2] Domain: Office (1 node)", "[4]     master", "[4]     node"}},
      {"a node whose read through its master failed later answers discovery itself",
       {{&master, 0, 0, false}, {&failedNode, 1, 1, false, "Read timed out"}, {&node, 0, 0, false}},
       {"[2] Domain: Office (1 node)", "[4]     master", "[4]     node"}},
      {"a node read through its master fails when it answers discovery later",
       {{&master, 0, 0, false}, {&node, 1, 1, false}, {&failedNode, 0, 0, false, "Read timed out"}},
       {"[2] Domain: Office (1 node)", "[4]     master", "[4]     node"}},
      {"a node added by hand is reported again by its master after the password",
       {{&node, 0, 0, true}, {&master, 0, 0, false}, {&node, 1, 1, false}},
       {"[2] Domain: Office (1 node)", "[4]     node", "[2] Domain: Office (1 node)",
        "[4]     master"}},
      {"a device answering from a second address",
       {{&node, 0, 0, false}, {&renamed, 0, 0, false}},
       {"[2] Domain: Office (1 node)", "[4]     node"}},
  };
  // Each case starts a fresh run, as in the block test, so one device's earlier row cannot carry
  // over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    f->StopDiscovery();
    f->StartDiscovery();
    for (const Step& step : c.steps)
      f->QueryResult(*step.device, step.error, step.index, step.count, step.manualAdd);
    EXPECT_EQ(Rows(), c.rows);
    // Each device row shows its entry of Devices.
    std::size_t deviceRows = 0;
    for (int i = 0; i < f->ListView1->Count(); ++i) {
      const ListItem& item = f->ListView1->Item(i);
      if (item.SubItemCount() == 0) continue;
      ASSERT_LT(deviceRows, Devices.size());
      EXPECT_EQ(item.SubItems()[4], Devices[deviceRows++].SerialNumber);
    }
    EXPECT_EQ(deviceRows, Devices.size());
    // The count uses the singular only for exactly one device: 1 gives "1 device found", and 0 or
    // 2 give "devices".
    EXPECT_EQ(f->lblDiscoveryStatus->Caption(),
              std::to_string(Devices.size()) + " device" + (Devices.size() == 1 ? "" : "s") +
                  " found. Scanning for more devices ...");
  }
}

// A query of the previous run reports after the new run has listed its
// device: the device keeps its one row in the new list.
TEST_F(MainWindowDeviceList, ALateReportOfThePreviousRunDoesNotListItsDeviceTwice) {
  tfmtest::DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  // This query thread belongs to the old run. Stopping and starting discovery right after it
  // leaves its report pending.
  f->StartQueryThread({.IPv4Address = sim.HostPort(), .NodeName = "dev"});
  f->StopDiscovery();
  f->StartDiscovery();  // the new run, before the old query reported
  std::string error;
  // The same device is read again on this thread with a blocking query and listed in the new run
  // before the old report arrives.
  const TZarnDevice listed =
      QueryDevice({.IPv4Address = sim.HostPort(), .NodeName = "dev"}, "", error);
  ASSERT_EQ(error, "");
  f->QueryResult(listed, "", 0, 0, false);
  ASSERT_EQ(Devices.size(), 1u);

  // Once the old thread is gone from QueryThreads, its late report has been handled, and it must
  // not have added a second row.
  ASSERT_TRUE(RunUntil([&] { return TfrmMainTestAccess::QueryThreads(*f).empty(); },
                       std::chrono::seconds(20)));
  EXPECT_EQ(Devices.size(), 1u);
  // The domain in the header comes from the simulated device's answer, not from MakeDevice.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"[2] Domain: Plant A (1 node)", "[4]     dev"}));
}

// ------------------------------------------------------------ header and image rules

TEST_F(MainWindowDeviceList, HeaderCaptionFollowsTheDeviceThatOpenedTheBlock) {
  struct Case {
    std::string domain;
    bool auth;
    std::string password;
    int nodes;
    std::string caption;
  };
  // As these cases show, an empty domain gives "[Unknown Domain]" whatever the lock. A locked
  // device without a password shows no count. Otherwise the count is the node addresses plus the
  // device itself: 3 addresses give "4 nodes", and 0 give "1 node".
  const Case cases[] = {
      {"", false, "", 0, "[Unknown Domain]"},
      {"", true, "", 3, "[Unknown Domain]"},
      {"Office", true, "", 3, "Domain: Office"},
      {"Office", true, "secret", 3, "Domain: Office (4 nodes)"},
      {"Office", false, "", 0, "Domain: Office (1 node)"},
      {"Office", false, "", 1, "Domain: Office (2 nodes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    TZarnDevice d = MakeDevice({"m", "", "", c.domain});
    d.AuthRequired = c.auth;
    d.Password = c.password;
    d.NodeAddresses.assign(static_cast<std::size_t>(c.nodes), "192.0.2.99");
    // Each report has no master MAC and so opens its own block. Its header therefore lands at the
    // row count from before the report.
    const int header = f->ListView1->Count();
    f->QueryResult(d, "", 0, 0, false);
    EXPECT_EQ(f->ListView1->Item(header).Caption(), c.caption);
    EXPECT_EQ(f->ListView1->Item(header).ImageIndex(), ImageHeader);
  }
}

TEST_F(MainWindowDeviceList, ImageOfADeviceRowTakesTheFirstRuleThatMatches) {
  struct Case {
    std::string error;
    bool auth;
    std::string password;
    std::string version;
    int image;
  };
  // These cases are in rule order. An error gives Failed even for a locked device. A lock without
  // a password gives Locked. A password lifts the lock. Final gives ImageFinal. The 7.14 and 7.16
  // versions can update, and Unsupported or an empty version gives ImageUnsupported.
  const Case cases[] = {
      {"Read timed out", true, "", Supported, ImageFailed},
      {"", true, "", Final, ImageLocked},
      {"", true, "secret", Final, ImageFinal},
      {"", false, "", Final, ImageFinal},
      {"", false, "", Supported, ImageCanUpdate},
      {"", false, "", "7.14.0.3 (2022-01-01)", ImageCanUpdate},
      {"", false, "", "7.16.5.1 (2025-06-01)", ImageCanUpdate},
      {"", false, "", Unsupported, ImageUnsupported},
      {"", false, "", "", ImageUnsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + " " + c.error);
    TZarnDevice d = MakeDevice({"d"});
    d.AuthRequired = c.auth;
    d.Password = c.password;
    d.FirmwareVersion = c.version;
    f->QueryResult(d, c.error, 0, 0, false);
    // The row just added is the last one, because every report here opens its own block.
    EXPECT_EQ(f->ListView1->Item(f->ListView1->Count() - 1).ImageIndex(), c.image);
  }
}

// ------------------------------------------------------------ counts

TEST_F(MainWindowDeviceList, StatusLineAndLegendCountZeroOneAndMore) {
  struct Case {
    const char* name;
    std::vector<DeviceTraits> devices;
    bool discoveryRuns;
    std::string status, locked, canUpdate, migrated;
  };
  // Zero takes the plural wording, so the zero cases build their expected text from this suffix.
  const std::string lockedMany = " devices cannot be accessed because of password protection";
  const Case cases[] = {
      {"none while running",
       {},
       true,
       "0 devices found. Scanning for more devices ...",
       "0" + lockedMany,
       "0 devices can be updated",
       "0 devices are already migrated"},
      {"one locked and supported counts twice",
       {{"a", "A1", "", "Office", Supported, true}},
       true,
       "1 device found. Scanning for more devices ...",
       "1 device cannot be accessed because of password protection",
       "1 device can be updated",
       "0 devices are already migrated"},
      {"several, discovery finished",
       {{"a", "A1", "", "Office", Supported, true},
        {"b", "B1"},
        {"c", "C1", "", "Office", Final},
        {"d", "D1", "", "Office", Final},
        {"e", "E1", "", "Office", Unsupported}},
       false,
       "5 devices found. Discovery finished.",
       "1 device cannot be accessed because of password protection",
       "2 devices can be updated",
       "2 devices are already migrated"},
      {"one already migrated, discovery finished",
       {{"c", "C1", "", "Office", Final}},
       false,
       "1 device found. Discovery finished.",
       "0" + lockedMany,
       "0 devices can be updated",
       "1 device is already migrated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f->StopDiscovery();
    f->StartDiscovery();
    for (const DeviceTraits& d : c.devices) Deliver({d});
    // Stopping discovery changes the status line's ending from "Scanning for more devices ..." to
    // "Discovery finished.".
    if (!c.discoveryRuns) f->StopDiscovery();
    // The bar is forced to Marquee first, so the last check shows that UpdateDeviceCounts sets
    // Normal once discovery has stopped and leaves Marquee while it runs.
    f->ProgressBar2->SetStyle(ProgressStyle::Marquee);
    f->UpdateDeviceCounts();
    EXPECT_EQ(f->lblDiscoveryStatus->Caption(), c.status);
    EXPECT_EQ(f->lblLocked->Caption(), c.locked);
    EXPECT_EQ(f->lblCanUpdate->Caption(), c.canUpdate);
    EXPECT_EQ(f->lblNoUpdate->Caption(), c.migrated);
    EXPECT_EQ(f->ProgressBar2->Style(),
              c.discoveryRuns ? ProgressStyle::Marquee : ProgressStyle::Normal);
  }
}

TEST_F(MainWindowDeviceList, FirstDeviceSwitchesFromScanningToSelectDeviceOnly) {
  // Only the scanning page gives way to device selection. Any other page shown by then is left as
  // it is.
  EXPECT_EQ(f->PageControl1->ActivePageIndex(), TfrmMain::PageScanning);
  Deliver({{"a", "A1"}});
  EXPECT_EQ(f->PageControl1->ActivePageIndex(), TfrmMain::PageSelectDevice);
  EXPECT_EQ(f->lblDiscoveryStatus->Caption(), "1 device found. Scanning for more devices ...");

  f->PageControl1->SetActivePageIndex(TfrmMain::PageFirmwareUpdate);
  Deliver({{"b", "B1"}});
  EXPECT_EQ(f->PageControl1->ActivePageIndex(), TfrmMain::PageFirmwareUpdate);
}

// ------------------------------------------------------------ selection

// Rows: 0 header Office, 1 m1 locked (1), 2 n1 can update (4), 3 n2 failed (0),
// 4 n3 migrated (3), 5 n4 unsupported (5), 6 header Lab, 7 l1 can update (4).
class MainWindowDeviceSelection : public MainWindowDeviceList {
 protected:
  void SetUp() override {
    MainWindowDeviceList::SetUp();
    // m1 is locked and has no password, so its Office header shows no node count.
    Deliver({{"m1", "AA", "", "Office", Supported, true}});
    Deliver({{"n1", "B1", "AA"}, 1, 1});
    // The error gives n2 the failed image (0) and adds the error to its caption.
    Deliver({{"n2", "B2", "AA"}, 1, 1, "Connection refused"});
    Deliver({{"n3", "B3", "AA", "Office", Final}, 1, 1});
    Deliver({{"n4", "B4", "AA", "Office", Unsupported}, 1, 1});
    Deliver({{"l1", "CC", "", "Lab"}});
    ASSERT_EQ(Rows(),
              (std::vector<std::string>{"[2] Domain: Office", "[1]     m1", "[4]     n1",
                                        "[0]     n2 (Connection refused)", "[3]     n3",
                                        "[5]     n4", "[2] Domain: Lab (1 node)", "[4]     l1"}));
  }
  // A shorthand for the window's list that the tests below click on and select in.
  ListView& List() { return *f->ListView1; }
};

TEST_F(MainWindowDeviceSelection, RowsThatCannotBeActedOnDoNotStaySelected) {
  // Rows 3, 4 and 5 are failed, migrated and unsupported. A click on any of them leaves nothing
  // selected and both buttons off.
  for (int row : {3, 4, 5}) {
    SCOPED_TRACE(row);
    hl::ClickItem(List(), row);
    EXPECT_TRUE(SelectedRows(List()).empty());
    EXPECT_FALSE(f->btnPassword->Enabled());
    EXPECT_FALSE(f->btnUpdate->Enabled());
  }
  hl::ClickItem(List(), 1);
  EXPECT_EQ(SelectedRows(List()), (std::vector<int>{1}));
  // Adding a row that cannot be acted on leaves the selection as it was.
  hl::ClickItem(List(), 4, ShiftState{false, true, false});
  EXPECT_EQ(SelectedRows(List()), (std::vector<int>{1}));
}

TEST_F(MainWindowDeviceSelection, ClickingAHeaderSelectsTheLockedAndUpdatableRowsOfItsBlock) {
  // A header click selects the header together with m1 (locked) and n1 (can update), but not the
  // rows of n2 to n4 in the same block.
  hl::ClickItem(List(), 0);
  EXPECT_EQ(SelectedRows(List()), (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(f->btnPassword->Enabled());  // three rows
  EXPECT_TRUE(f->btnUpdate->Enabled());

  hl::ClickItem(List(), 6);
  EXPECT_EQ(SelectedRows(List()), (std::vector<int>{6, 7}));
  // Devices holds m1, n1, n2, n3, n4 and l1, so l1 is index 5, and header row 6 resolves to it.
  EXPECT_EQ(f->DeviceIndexOfRow(6), 5);  // the header stands for l1
  EXPECT_FALSE(f->btnPassword->Enabled());
  EXPECT_TRUE(f->btnUpdate->Enabled());
}

TEST_F(MainWindowDeviceSelection, TwoSelectedRowsThatAreNotNeighboursGiveNoDevice) {
  // A single locked device enables the password button. The Ctrl-click below must turn it off
  // again.
  hl::ClickItem(List(), 1);
  EXPECT_TRUE(f->btnPassword->Enabled());
  hl::ClickItem(List(), 7, ShiftState{false, true, false});
  EXPECT_EQ(SelectedRows(List()), (std::vector<int>{1, 7}));
  // Rows 1 and 7 are not neighbours, so neither resolves to a device.
  EXPECT_EQ(f->DeviceIndexOfRow(1), -1);
  EXPECT_EQ(f->DeviceIndexOfRow(7), -1);
  EXPECT_FALSE(f->btnPassword->Enabled());
  EXPECT_TRUE(f->btnUpdate->Enabled());  // row 7 can be updated
}

TEST_F(MainWindowDeviceSelection, DeviceIndexOfRowCountsDeviceRowsOnly) {
  struct Case {
    std::vector<int> selected;
    int row;
    int index;
  };
  // By these cases, headers are skipped when counting device rows: row 2 gives 1, and row 7 gives
  // 5 because headers 0 and 6 are not counted. A header gives its first device. Two neighbouring
  // rows both give the first one's device. No rows, rows that are not neighbours, or three rows
  // give -1.
  const Case cases[] = {
      {{}, 1, -1},    {{1}, 1, 0},     {{2}, 2, 1},        {{7}, 7, 5},
      {{0}, 0, 0},    {{6}, 6, 5},     {{1, 2}, 1, 0},     {{1, 2}, 2, 0},
      {{6, 7}, 6, 5}, {{1, 7}, 1, -1}, {{1, 2, 7}, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.selected) + " row " + std::to_string(c.row));
    List().ClearSelection();
    for (int r : c.selected) List().Item(r).SetSelected(true);
    ASSERT_EQ(SelectedRows(List()), c.selected);
    EXPECT_EQ(f->DeviceIndexOfRow(c.row), c.index);
  }
}

TEST_F(MainWindowDeviceSelection, ButtonsFollowTheNumberAndKindOfSelectedRows) {
  struct Case {
    const char* name;
    std::vector<int> selected;  // selected by code: no header takes its block along
    bool password;
    bool update;
  };
  // Password is on only where one or two selected rows resolve to a locked device: {0}, {1} and
  // {1, 2} resolve to m1. Update follows the cases as listed; a header selected by code does not
  // count as updatable.
  const Case cases[] = {
      {"none", {}, false, false},
      {"one locked device that can be updated", {1}, true, true},
      {"one unlocked device that can be updated", {2}, false, true},
      {"one header decides the password by its first device", {0}, true, false},
      {"one header of an unlocked device", {6}, false, false},
      {"two neighbours, the first locked", {1, 2}, true, true},
      {"header and its locked device", {0, 1}, true, false},
      {"two neighbours, the first unlocked", {6, 7}, false, true},
      {"three with an updatable row", {0, 1, 2}, false, true},
      {"three without an updatable row", {0, 1, 6}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List().ClearSelection();
    for (int r : c.selected) List().Item(r).SetSelected(true);
    ASSERT_EQ(SelectedRows(List()), c.selected);
    EXPECT_EQ(f->btnPassword->Enabled(), c.password);
    EXPECT_EQ(f->btnUpdate->Enabled(), c.update);
  }
}

// Linux turns Ctrl+Space into the Select key; on Windows it reaches the list
// as it was pressed.
TEST_F(MainWindowDeviceSelection, CtrlSpaceBecomesTheSelectKeyOnLinuxOnly) {
#ifdef _WIN32
  // The expected result of Ctrl+Space depends on the platform, as the comment above says.
  constexpr std::uint16_t kCtrlSpace = keys::Space;
#else
  constexpr std::uint16_t kCtrlSpace = keys::Select;
#endif
  struct Case {
    std::uint16_t key;
    ShiftState shift;
    std::uint16_t result;
  };
  // Ctrl turns Space into kCtrlSpace even with the other two modifiers held. Space alone, Space
  // with only the first modifier, and other keys with Ctrl come back unchanged.
  const Case cases[] = {
      {keys::Space, {false, true, false}, kCtrlSpace},
      {keys::Space, {true, true, true}, kCtrlSpace},
      {keys::Space, {}, keys::Space},
      {keys::Space, {true, false, false}, keys::Space},
      {keys::Down, {false, true, false}, keys::Down},
      {'A', {false, true, false}, 'A'},
  };
  // The key code is streamed into the failure message to tell the cases apart.
  for (const Case& c : cases) EXPECT_EQ(hl::KeyDown(List(), c.key, c.shift), c.result) << c.key;
}

// A second click on a selected header (which takes the other rows out of the
// selection and changes nothing of the header itself) keeps its block's
// devices selected, as the first click did.
TEST_F(MainWindowDeviceSelection, ClickingASelectedHeaderSelectsItsBlockAgain) {
  // The second pass is the click on a header that is already selected, and it must give the same
  // three rows as the first.
  for (int click = 1; click <= 2; ++click) {
    SCOPED_TRACE(click);
    hl::ClickItem(List(), 0);
    EXPECT_EQ(SelectedRows(List()), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(f->btnUpdate->Enabled());
  }
}

// ------------------------------------------------------------ node-adding progress

TEST_F(MainWindowDeviceList, AddingNodesShowsProgressAndItsEndGivesTheButtonsBack) {
  // m1 is locked and the only device, so selecting row 1 enables the password button, which the
  // node reports below must take away.
  Deliver({{"m1", "AA", "", "Office", Supported, true}});
  hl::ClickItem(*f->ListView1, 1);
  ASSERT_TRUE(f->btnPassword->Enabled());

  // Node i of 3 keeps the node-adding state. The bar becomes a smooth Normal bar with maximum 3
  // and position i, and all three buttons stay off.
  for (int i = 1; i <= 2; ++i) {
    Deliver({{"n" + std::to_string(i), "B" + std::to_string(i), "AA"}, i, 3});
    EXPECT_TRUE(Access::AddingNodes(*f));
    EXPECT_EQ(f->lblDiscoveryStatus->Caption(), "Please wait. Adding " + std::to_string(i) +
                                                    " of 3 regular nodes of domain 'Office'.");
    EXPECT_EQ(f->ProgressBar2->Style(), ProgressStyle::Normal);
    EXPECT_TRUE(f->ProgressBar2->Smooth());
    EXPECT_EQ(f->ProgressBar2->Max(), 3);
    EXPECT_EQ(f->ProgressBar2->Position(), i);
    EXPECT_FALSE(f->btnPassword->Enabled());
    EXPECT_FALSE(f->btnUpdate->Enabled());
    EXPECT_FALSE(f->btnAdd2->Enabled());
  }
  // Selection changes while nodes are added keep both buttons off.
  hl::ClickItem(*f->ListView1, 2);
  EXPECT_FALSE(f->btnUpdate->Enabled());
  hl::ClickItem(*f->ListView1, 1);
  EXPECT_FALSE(f->btnPassword->Enabled());

  // Index 3 of 3 is the last node. The state ends, the bar returns to an empty Marquee, and the
  // buttons are set again from the selection, which is still m1.
  Deliver({{"n3", "B3", "AA"}, 3, 3});
  EXPECT_FALSE(Access::AddingNodes(*f));
  EXPECT_EQ(f->ProgressBar2->Style(), ProgressStyle::Marquee);
  EXPECT_FALSE(f->ProgressBar2->Smooth());
  EXPECT_EQ(f->ProgressBar2->Position(), 0);
  EXPECT_TRUE(f->btnAdd2->Enabled());
  EXPECT_TRUE(f->btnPassword->Enabled());  // m1 is still selected
  EXPECT_EQ(f->lblDiscoveryStatus->Caption(), "4 devices found. Scanning for more devices ...");
  EXPECT_EQ(DeviceNames(), (std::vector<std::string>{"m1", "n1", "n2", "n3"}));
}

TEST_F(MainWindowDeviceList, ANodeDiscoveryHandledAlreadyIsNotListedButAdvancesTheProgress) {
  Deliver({{"m1", "AA"}});
  TZarnDevice node = MakeDevice({"n1", "B1", "AA"});
  // An address already in ProcessedIPs keeps the node out of the list, but its index still moves
  // the progress to 1 of 2.
  ProcessedIPs.Add(node.IPv4Address);
  f->QueryResult(node, "", 1, 2, false);
  EXPECT_EQ(DeviceNames(), (std::vector<std::string>{"m1"}));
  EXPECT_EQ(f->lblDiscoveryStatus->Caption(),
            "Please wait. Adding 1 of 2 regular nodes of domain 'Office'.");
  // Only m1 is listed, so the counts stay at one device while nodes are being added.
  EXPECT_EQ(f->lblCanUpdate->Caption(), "1 device can be updated");

  // The last node is handled as well: the state ends and the counts follow.
  TZarnDevice last = MakeDevice({"n2", "B2", "AA"});
  ProcessedIPs.Add(last.IPv4Address);
  f->QueryResult(last, "", 2, 2, false);
  EXPECT_FALSE(Access::AddingNodes(*f));
  EXPECT_EQ(DeviceNames(), (std::vector<std::string>{"m1"}));
  EXPECT_EQ(f->lblDiscoveryStatus->Caption(), "1 device found. Scanning for more devices ...");
}

TEST_F(MainWindowDeviceList, AutomaticModeListsNothing) {
  // Recreating the forms replaces the window, so f must point at the new one.
  RecreateFormsInAutoMode();
  f = frmMain;
  Deliver({{"a", "A1"}});
  // In automatic mode neither a direct report nor a node report is listed, and the page stays on
  // scanning.
  Deliver({{"n", "B1", "A1"}, 1, 1});
  EXPECT_TRUE(Devices.empty());
  EXPECT_EQ(f->ListView1->Count(), 0);
  EXPECT_EQ(f->PageControl1->ActivePageIndex(), TfrmMain::PageScanning);
}

// A node whose logout fails after a good login is reported with that
// failure, listed as failed, and the last node ends the node-adding state as
// usual. Before, the failure ended the query thread without a report, and
// the window stayed in that state: no discovery, no action buttons.
TEST_F(MainWindowDeviceList, ANodeWhoseLogoutFailsIsListedFailedAndTheNodeAddingEnds) {
  // Both simulated nodes require the password pw. The 500 fault is set on node2's logout only.
  DeviceSim node1(R"({"password":"pw","mac":"02:00:00:00:00:11"})");
  DeviceSim node2(R"({"password":"pw","mac":"02:00:00:00:00:12"})");
  ASSERT_TRUE(node1.Started()) << node1.StartError();
  ASSERT_TRUE(node2.Started()) << node2.StartError();
  const std::string logout500 =
      R"({"kind":"status","status_line":"HTTP/1.1 500 Internal Server Error","what":"logout"})";
  ASSERT_GE(node2.SetFault(logout500), 0);
  // The listed master whose password was just entered: its nodes are read.
  TZarnDevice master = MakeDevice({"m1", "AA"});
  // Marked as master with both nodes' addresses, so the password query on it reads the two nodes.
  master.IsDomainMaster = true;
  master.NodeAddresses = {node1.HostPort(), node2.HostPort()};
  f->QueryResult(master, "", 0, 0, false);
  // The query targets the listed master with the password and ReuseListed. The wait ends when its
  // thread has left QueryThreads.
  f->StartQueryThread({.IPv4Address = master.IPv4Address}, {.Password = "pw", .ReuseListed = true});
  ASSERT_TRUE(RunUntil([&] { return Access::QueryThreads(*f).empty(); }, std::chrono::seconds(30)));

  EXPECT_FALSE(Access::AddingNodes(*f));
  EXPECT_TRUE(f->btnAdd2->Enabled());
  EXPECT_EQ(f->lblDiscoveryStatus->Caption(), "3 devices found. Scanning for more devices ...");
  // The three devices are m1, node1 and node2. node1 keeps the password it logged in with, while
  // the failed node2 keeps none.
  ASSERT_EQ(Devices.size(), 3u);
  EXPECT_EQ(Devices[1].Password, "pw");
  EXPECT_EQ(Devices[2].IPv4Address, node2.HostPort());
  EXPECT_EQ(Devices[2].Password, "");
  // The rows are header, m1, node1, node2, so row 3 is the failed node2, shown with the failed
  // image 0.
  const ListItem& failed = f->ListView1->Item(3);
  EXPECT_EQ(failed.ImageIndex(), 0);
  EXPECT_EQ(failed.Caption(), "    " + Devices[2].NodeName +
                                  " (Logout failed: HTTP error HTTP/1.1 500 Internal Server Error)");
  // The login succeeded once, so the failure is the logout's alone.
  EXPECT_EQ(node2.State("logins_ok"), "1");
}

// ------------------------------------------------------------ manual add

TEST_F(MainWindowDeviceList, FailedManualAddIsLoggedWithTheReportedErrorAndNotListed) {
  struct Case {
    std::string error;
    bool dialogOpen;
    std::string shown;  // in the dialog
  };
  // A 404 is replaced by a fixed message in the dialog, and the other errors are shown as
  // reported. With the dialog hidden, nothing is written to it, but the log line is still added.
  const Case cases[] = {
      {"HTTP error HTTP/1.1 404 Not Found", true, "This is not a Tessarion device."},
      {"Connection refused", true, "Connection refused"},
      {"Error: HTTP error 500", true, "Error: HTTP error 500"},
      {"HTTP error HTTP/1.1 500 Internal Server Error", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    if (c.dialogOpen)
      frmAddNew->Show();
    else
      frmAddNew->Hide();
    // Only the addresses are set, and they appear in the log line and in the dialog text.
    TZarnDevice d;
    d.IPv4Address = "192.0.2.7";
    d.IPv6Address = "2001:DB8:0:0:0:0:0:7";
    // A marker in the label shows that a hidden dialog's status text is not written.
    if (!c.dialogOpen) frmAddNew->lblStatus->SetCaption("unchanged");
    f->QueryResult(d, c.error, 0, 0, true);
    EXPECT_EQ(f->ListBox1->Items().back(),
              "[E] [AddDevice] IPv4: 192.0.2.7, IPv6: 2001:DB8:0:0:0:0:0:7, Error: " + c.error);
    EXPECT_EQ(frmAddNew->Visible(), c.dialogOpen);  // the dialog stays for a correction
    // Failed manual adds touch neither Devices, the list, nor the count labels.
    EXPECT_TRUE(Devices.empty());
    EXPECT_EQ(f->ListView1->Count(), 0);
    EXPECT_EQ(f->lblLocked->Caption(), "");  // counts untouched
    EXPECT_EQ(frmAddNew->lblStatus->Caption(),
              c.dialogOpen ? "Error: " + c.shown + LB + "192.0.2.7 2001:DB8:0:0:0:0:0:7"
                           : "unchanged");
  }
}

// The failed last node is not listed, but it ends the node-adding state: the
// status line and the bar show the state of discovery again.
TEST_F(MainWindowDeviceList, ManualAddOfAMasterWhoseLastNodeFailsStillEndsTheNodeAdding) {
  struct Case {
    bool discoveryRuns;
    std::string status;
    ProgressStyle bar;
  } cases[] = {
      {true, "2 devices found. Scanning for more devices ...", ProgressStyle::Marquee},
      {false, "2 devices found. Discovery finished.", ProgressStyle::Normal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    f->StopDiscovery();
    f->StartDiscovery();
    // Discovery is stopped first in the second case, so the end of node adding must show
    // "Discovery finished." and a Normal bar.
    if (!c.discoveryRuns) f->StopDiscovery();  // as after an update
    frmAddNew->Show();
    // A good manual report of the master closes the dialog and lists m1.
    Deliver({{"m1", "AA"}}, true);
    EXPECT_FALSE(frmAddNew->Visible());  // closed by the first good report
    EXPECT_EQ(DeviceNames(), (std::vector<std::string>{"m1"}));

    Deliver({{"n1", "B1", "AA"}, 1, 2}, true);
    EXPECT_TRUE(Access::AddingNodes(*f));
    EXPECT_FALSE(f->btnAdd2->Enabled());
    // The last node's index equals the count, so its failed report ends the node-adding state
    // although it is not listed.
    Deliver({{"n2", "B2", "AA"}, 2, 2, "Connection timed out"}, true);
    EXPECT_FALSE(Access::AddingNodes(*f));
    EXPECT_TRUE(f->btnAdd2->Enabled());
    EXPECT_EQ(f->lblDiscoveryStatus->Caption(), c.status);
    EXPECT_EQ(f->ProgressBar2->Style(), c.bar);
    // m1 and n1 are both unlocked and Supported, so two devices can be updated.
    EXPECT_EQ(f->lblCanUpdate->Caption(), "2 devices can be updated");
    EXPECT_EQ(DeviceNames(), (std::vector<std::string>{"m1", "n1"}));
    // rfind with position 0 returns 0 only when the last log line begins with the AddDevice error
    // prefix.
    EXPECT_EQ(f->ListBox1->Items().back().rfind("[E] [AddDevice] IPv4: ", 0), 0u);
  }
}

}  // namespace
