// The main window driven headless: what its creation sets up, the firmware
// failure at start-up, the order of its close with running threads, the
// debug log's saving and menu, and the add-device dialog's frame.
#if __has_include("Gui.h") && __has_include("headless/Headless.h") && __has_include("uMain.h")

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceSim.h"
#include "FakeUdpServer.h"
#include "Gui.h"
#include "MainLoop.h"
#include "Resources.h"
#include "headless/Headless.h"
#include "uAddNew.h"
#include "uFirmwareVersion.h"
#include "uMDNS.h"
#include "uMain.h"

// Reaches the window's private thread fields.
struct TfrmMainTestAccess {
  static std::vector<TQueryThread*>& QueryThreads(TfrmMain& f) { return f.FQueryThreads; }
  static std::vector<TUploadThread*>& UploadThreads(TfrmMain& f) { return f.FUploadThreads; }
  static TUploadThread*& UploadThread(TfrmMain& f) { return f.FUploadThread; }
  static bool AddingNodes(const TfrmMain& f) { return f.FAddingNodes; }
};

namespace {

using namespace tk;
namespace hl = tk::headless;
namespace fs = std::filesystem;
using Access = TfrmMainTestAccess;

const std::string Title = "Tessarion Firmware Migrator";
const std::string LB(tk::LineBreak);

class MainWindowTest : public ::testing::Test {
 protected:
  hl::Session session;
  FakeUdpServer* server = nullptr;

  void SetUp() override {
    App().SetTitle(Title);
    // Discovery goes to a recording stand-in with no addresses: nothing can
    // leave the machine.
    ResetMDNSForTesting();
    auto fake = std::make_unique<FakeUdpServer>();
    server = fake.get();
    SetMDNSServerForTesting(std::move(fake));
    SetMDNSAddressEnumeratorForTesting([](tk::StringList*) { return TIPAddressArray{}; });
  }

  void TearDown() override {
    delete frmMain;
    frmMain = nullptr;
    delete frmAddNew;
    frmAddNew = nullptr;
    ResetMDNSForTesting();
    SetUploadWorkHandlers(nullptr, nullptr, nullptr);
  }

  // The start-up of the program: main window, then the dialog.
  void CreateForms() {
    frmMain = new TfrmMain();
    App().SetMainForm(frmMain);
    frmAddNew = new TfrmAddNew();
  }

  void CreateAndShow() {
    CreateForms();
    frmMain->Show();
  }
};

// ------------------------------------------------------------ creation

using MainWindowCreate = MainWindowTest;

TEST_F(MainWindowCreate, FormCreateResetsTheGlobalsAndSetsTheRunTimeCaptions) {
  AutoMode = true;
  UploadInProgress = true;
  Devices.push_back(TZarnDevice{});
  ProcessedIPs.Add("192.0.2.1");

  CreateForms();
  TfrmMain& f = *frmMain;
  EXPECT_FALSE(AutoMode);
  EXPECT_FALSE(UploadInProgress);
  EXPECT_TRUE(Devices.empty());
  EXPECT_TRUE(ProcessedIPs.Empty());
  EXPECT_FALSE(Access::AddingNodes(f));
  EXPECT_TRUE(Access::QueryThreads(f).empty());
  EXPECT_TRUE(Access::UploadThreads(f).empty());
  EXPECT_EQ(Access::UploadThread(f), nullptr);

  EXPECT_EQ(f.Caption(), Title);
  EXPECT_EQ(f.Label7->Caption(),
            "Please select a &domain or device to migrate to version 7.16.8.40 (2026-05-12)");
  EXPECT_EQ(f.Label7->FocusControl(), f.ListView1);
  EXPECT_EQ(f.Label5->Caption(),
            "Automatic update mode is active." + LB +
                "Any discovered Tessarion device in factory default will be updated to version "
                "7.16.8.40 (2026-05-12).");

  EXPECT_EQ(f.PageControl1->ActivePageIndex(), 1);
  EXPECT_FALSE(f.PageControl1->ShowTabs());
  EXPECT_FALSE(f.btnCancel->Visible());
  EXPECT_FALSE(f.btnCancel->Enabled());
  EXPECT_TRUE(f.ListView1->Options().doubleBuffered);
  EXPECT_EQ(f.Timer1.Interval(), 4000);
  EXPECT_FALSE(f.Timer1.Enabled());
  EXPECT_TRUE(hl::MessageBoxes().empty());
  EXPECT_FALSE(App().Terminated());
}

TEST_F(MainWindowCreate, WindowAndPages) {
  CreateForms();
  TfrmMain& f = *frmMain;
  EXPECT_EQ(f.ClientSize(), (Size{760, 533}));
  EXPECT_EQ(f.MinClientSize(), (Size{500, 300}));
  EXPECT_EQ(f.Placement(), FormPlacement::ScreenCenter);
  EXPECT_EQ(f.PageControl1->Align(), AlignMode::Client);
  const std::vector<std::pair<TabSheet*, std::string>> pages = {
      {f.tabDebug, "Debug Log"},
      {f.tabScanning, "Scanning"},
      {f.tabSelectDevice, "Select Device"},
      {f.tabFirmwareUpdate, "Firmware Update"},
      {f.tabAuto, "Auto Mode"},
  };
  ASSERT_EQ(f.PageControl1->PageCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(&f.PageControl1->Page(i), pages[i].first);
    EXPECT_EQ(pages[i].first->Caption(), pages[i].second);
  }
  EXPECT_EQ(f.ListBox1->Align(), AlignMode::Client);
  EXPECT_EQ(f.ListBox1->Parent(), f.tabDebug);
}

TEST_F(MainWindowCreate, ControlTexts) {
  CreateForms();
  TfrmMain& f = *frmMain;
  struct Case {
    Control* control;
    std::string caption;
    bool visible;
  };
  const std::string noNetwork =
      "No network interface with a working connection is available." + LB +
      "Please make sure this computer is connected to a network and has a valid IP address "
      "configuration." +
      LB + "Waiting for network connection.";
  const std::string noDevices =
      "No devices discovered yet. Discovery takes longer than expected." + LB + LB +
      "Make sure this computer and the Tessarion device are connected to the same network. Or "
      "connect this computer to a Tessarion device directly." +
      LB + LB + "Restart the Tessarion device if discovery still fails." + LB + LB +
      "You can add a Tessarion device manually if it cannot be discovered.";
  const Case cases[] = {
      {f.Label12, "Device discovery ...", true},
      {f.Label4, noNetwork, false},
      {f.Label16, noDevices, false},
      {f.btnSaveLog1, "&Save log ...", false},
      {f.btnAdd1, "&Add device manually ...", false},
      {f.btnSaveLog2, "&Save log ...", true},
      {f.btnAdd2, "&Add device manually ...", true},
      {f.btnPassword, "&Enter password", true},
      {f.btnUpdate, "&Update selected", true},
      {f.Label1, "Current activity", true},
      {f.Label31, "[update state]", true},
      {f.Label3, "Progress details", true},
      {f.Label24, "Uploading firmware", true},
      {f.Label25, "The device is processing the upload", true},
      {f.Label26, "Waiting for the device to restart", true},
      {f.Label2, "[total progress]", true},
      {f.btnCancel, "Cancel upload", false},
      {f.btnSaveLog3, "&Save log ...", true},
      {f.btnDiscovery, "&Restart discovery", true},
      {f.Label6, "Active uploads: 0", true},
      {f.Button1, "Save log ...", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.control->Caption(), c.caption);
    EXPECT_EQ(c.control->Visible(), c.visible) << c.caption;
  }
  EXPECT_TRUE(f.Label1->Font().bold);
  EXPECT_TRUE(f.Label3->Font().bold);
  for (Label* legend : {f.lblLocked, f.lblCanUpdate, f.lblNoUpdate, f.lblDiscoveryStatus})
    EXPECT_EQ(legend->Caption(), "");

  ASSERT_EQ(f.PopupMenu1.Count(), 3);
  EXPECT_EQ(f.MenuItem1->Caption(), "&Copy row");
  EXPECT_EQ(f.MenuItem2->Caption(), "Copy &all");
  EXPECT_EQ(f.MenuItem3->Caption(), "&Save all ...");
  EXPECT_EQ(&f.PopupMenu1.Item(0), f.MenuItem1);
  EXPECT_EQ(&f.PopupMenu1.Item(2), f.MenuItem3);
}

TEST_F(MainWindowCreate, DeviceListColumnsAndSettings) {
  CreateForms();
  const ListView& list = *frmMain->ListView1;
  const ListColumn columns[] = {
      {"Device", 90, 90, true},      {"Role", 50, 50, true},
      {"IP address", 90, 90, true},  {"Firmware version", 140, 140, true},
      {"Uptime", 90, 90, true},      {"Serial number", 245, 140, true},
  };
  ASSERT_EQ(list.ColumnCount(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(list.Column(i).caption, columns[i].caption);
    EXPECT_EQ(list.Column(i).width, columns[i].width) << columns[i].caption;
    EXPECT_EQ(list.Column(i).minWidth, columns[i].minWidth) << columns[i].caption;
    EXPECT_TRUE(list.Column(i).autoSize) << columns[i].caption;
  }
  EXPECT_TRUE(list.MultiSelect());
  EXPECT_TRUE(list.Options().rowSelect);
  EXPECT_TRUE(list.Options().readOnly);
  EXPECT_FALSE(list.Options().hideSelection);
  EXPECT_FALSE(list.Options().columnClick);
  EXPECT_EQ(list.SmallImages(), &ProgramImageList());
  EXPECT_EQ(list.SmallImageSize(), 24);
  EXPECT_EQ(frmMain->ImageList1, &ProgramImageList());
  EXPECT_EQ(ProgramImageList().Count(), 7);
}

TEST_F(MainWindowCreate, PlacesAndPictures) {
  CreateForms();
  TfrmMain& f = *frmMain;
  EXPECT_EQ(f.ProgressBar1->Bounds(), (Rect{264, 72, 99, 20}));
  EXPECT_GT(f.Label12->Left(), f.ProgressBar1->Bounds().Right());
  EXPECT_LE(std::abs((f.Label12->Top() * 2 + f.Label12->Height()) - (72 * 2 + 20)), 1);
  EXPECT_EQ(f.Label4->Bounds().left, 16);
  EXPECT_EQ(f.Label4->Bounds().top, 120);
  EXPECT_EQ(f.Label16->Bounds().left, 16);
  EXPECT_EQ(f.Label16->Bounds().top, 120);
  EXPECT_TRUE(f.Label16->WordWrap());
  EXPECT_EQ(f.Label16->Width(), 720);
  EXPECT_EQ(f.ProgressBar2->Width(), 99);
  EXPECT_EQ(f.ProgressBar2->Height(), 20);

  // Firmware Update page: bars 75 right of the widest label, smooth.
  for (ProgressBar* bar : {f.ProgressBar3, f.ProgressBar4, f.ProgressBar5, f.ProgressBar6}) {
    EXPECT_EQ(bar->Left(), f.Label25->Bounds().Right() + 75);
    EXPECT_TRUE(bar->Smooth());
  }
  EXPECT_EQ(f.ProgressBar3->Width(), 152);
  EXPECT_EQ(f.ProgressBar3->Height(), 20);
  EXPECT_GT(f.btnCancel->Left(), f.ProgressBar3->Bounds().Right());

  struct Picture {
    Image* image;
    int index;
  } pictures[] = {{f.imgLocked, 1}, {f.imgCanUpdate, 4}, {f.imgNoUpdate, 3}, {f.Image1, 6}};
  for (const Picture& p : pictures) {
    EXPECT_EQ(p.image->ImageIndex(), p.index);
    EXPECT_EQ(p.image->Images(), &ProgramImageList());
    EXPECT_EQ(p.image->ImageSize(), 24);
  }

  EXPECT_EQ(f.Shape1->Kind(), ShapeKind::Circle);
  EXPECT_EQ(f.Shape1->Width(), 24);
  EXPECT_EQ(f.Shape1->Height(), 24);
  EXPECT_EQ(f.Shape1->BrushColor(), colors::White);
  EXPECT_GT(f.Shape1->Top(), f.Shape2->Bounds().Bottom());
  EXPECT_EQ(f.Shape2->Kind(), ShapeKind::RoundRect);
  EXPECT_EQ(f.Shape2->PenColor(), Color::WindowBackground());
  EXPECT_TRUE(f.Label5->WordWrap());
  EXPECT_GT(f.Panel1->Left(), f.Shape1->Bounds().Right());
  EXPECT_EQ(f.Panel1->MinSize(), (Size{252, 65}));
  EXPECT_EQ(f.Panel1->Flow().perLine, 2);
  EXPECT_EQ(f.Panel1->Flow().margin, 10);
  EXPECT_EQ(f.Panel1->Flow().spacing, 5);
  EXPECT_TRUE(f.Panel1->AutoSize());
}

TEST_F(MainWindowCreate, ControlsFollowTheWindowWhenItIsResized) {
  CreateForms();
  TfrmMain& f = *frmMain;
  const Rect list = f.ListView1->Bounds();
  const Rect update = f.btnUpdate->Bounds();
  const Rect save = f.btnSaveLog2->Bounds();
  const Rect legend = f.imgNoUpdate->Bounds();
  const Rect discovery = f.btnDiscovery->Bounds();
  const Rect add = f.btnAdd1->Bounds();

  f.SetClientSize(900, 600);  // 140 wider, 67 higher
  EXPECT_EQ(f.ListView1->Bounds(), (Rect{list.left, list.top, list.width + 140, list.height + 67}));
  EXPECT_EQ(f.btnUpdate->Bounds(), (Rect{update.left + 140, update.top + 67, update.width, update.height}));
  EXPECT_EQ(f.btnSaveLog2->Bounds(), (Rect{save.left, save.top + 67, save.width, save.height}));
  EXPECT_EQ(f.imgNoUpdate->Bounds(), (Rect{legend.left, legend.top + 67, legend.width, legend.height}));
  EXPECT_EQ(f.btnDiscovery->Bounds().left, discovery.left + 140);
  EXPECT_EQ(f.btnAdd1->Bounds().top, add.top + 67);
  EXPECT_EQ(f.ProgressBar1->Bounds(), (Rect{264, 72, 99, 20}));
  // The bottom buttons sit below the legend and the list at every size.
  EXPECT_LT(f.ListView1->Bounds().Bottom(), f.imgLocked->Top());
  EXPECT_LT(f.ProgressBar2->Bounds().Bottom(), f.btnSaveLog2->Top());
}

// ------------------------------------------------------------ firmware failure

using MainWindowFirmware = MainWindowTest;

TEST_F(MainWindowFirmware, AMissingImageShowsTheErrorBoxAndTheProgramEndsWithoutDiscovery) {
  for (std::string_view missing : {MigrationFirmwareResource, FinalFirmwareResource}) {
    SCOPED_TRACE(std::string(missing));
    hl::Session fresh;
    App().SetTitle(Title);
    std::optional<RawResource> image = FindRawResource(missing);
    ASSERT_TRUE(image);
    UnregisterRawResource(missing);
    FirmwareLoaded = false;

    CreateForms();
    RegisterRawResource(missing, *image);

    ASSERT_EQ(hl::MessageBoxes().size(), 1u);
    const hl::MessageBoxCall& box = hl::MessageBoxes()[0];
    EXPECT_EQ(box.kind, MessageKind::Error);
    EXPECT_EQ(box.title, Title);
    EXPECT_EQ(box.text,
              "Failed to load firmware data. This file is broken. Please obtain a new version "
              "from Vorlix.");
    EXPECT_EQ(box.buttons, MessageButtons::Ok);
    EXPECT_TRUE(App().Terminated());
    ASSERT_NE(frmMain, nullptr);
    ASSERT_NE(frmAddNew, nullptr);

    App().Run();  // shows the window; the loop ends at once
    EXPECT_FALSE(frmMain->Timer1.Enabled());
    EXPECT_TRUE(server->calls.empty());
    EXPECT_TRUE(frmMain->ListBox1->Items().empty());
    EXPECT_EQ(frmMain->PageControl1->ActivePageIndex(), 1);
    EXPECT_EQ(hl::MessageBoxes().size(), 1u);

    delete frmMain;
    frmMain = nullptr;
    delete frmAddNew;
    frmAddNew = nullptr;
  }
  EXPECT_TRUE(LoadFirmwareResources(std::string(MigrationFirmwareResource),
                                    std::string(FinalFirmwareResource)));
}

// ------------------------------------------------------------ close

// A query thread that reports once it has been asked to end: its report can
// only arrive while the window's close waits for it.
class ReportWhenTerminated : public TQueryThread {
 public:
  ReportWhenTerminated() : TQueryThread(true, TZarnDevice{}, "", false) {}
  ~ReportWhenTerminated() override { TerminateAndWait(); }

 protected:
  void Execute() override {
    while (!Terminated()) std::this_thread::yield();
    Synchronize([this] {
      if (OnDeviceReady) OnDeviceReady(TZarnDevice{}, "late", 0, 0, false);
    });
  }
};

class EndsAtOnce : public TQueryThread {
 public:
  EndsAtOnce() : TQueryThread(true, TZarnDevice{}, "", false) {}
  ~EndsAtOnce() override { TerminateAndWait(); }

 protected:
  void Execute() override {}
};

// An automatic upload thread that runs until the test lets it go.
class HeldUpload : public TUploadThread {
 public:
  HeldUpload() : TUploadThread(true, TZarnDeviceArray{}) {}
  ~HeldUpload() override {
    Release();
    TerminateAndWait();
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 protected:
  void Execute() override {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

using MainWindowClose = MainWindowTest;

TEST_F(MainWindowClose, WaitsForARunningQueryThreadAndServesItsReportDuringTheWait) {
  CreateAndShow();
  TfrmMain& f = *frmMain;
  f.Timer1.SetEnabled(true);
  ReportWhenTerminated thread;
  int reports = 0;
  bool hiddenAtReport = false, timerOffAtReport = false;
  thread.OnDeviceReady = [&](TZarnDevice, std::string error, std::int32_t, std::int32_t, bool) {
    ++reports;
    EXPECT_EQ(error, "late");
    hiddenAtReport = !f.Visible();
    timerOffAtReport = !f.Timer1.Enabled();
  };
  thread.Start();
  Access::QueryThreads(f).push_back(&thread);

  f.Close();

  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(hiddenAtReport);
  EXPECT_TRUE(timerOffAtReport);
  EXPECT_TRUE(thread.Finished());
  EXPECT_FALSE(f.Visible());
  EXPECT_TRUE(App().Terminated());
  ASSERT_FALSE(server->calls.empty());
  EXPECT_EQ(server->calls.back(), "Deactivate");  // StopMDNS
  Access::QueryThreads(f).clear();
}

#ifndef _WIN32
TEST_F(MainWindowClose, WaitsForAQueryThreadThatIsReadingADevice) {
  tfmtest::DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_GE(sim.SetFault(R"({"kind":"delay","seconds":1,"what":"data"})"), 0);
  CreateAndShow();
  TfrmMain& f = *frmMain;
  TZarnDevice device;
  device.IPv4Address = sim.HostPort();
  TQueryThread thread(true, device, "", false);
  std::vector<TZarnDevice> reports;
  std::string error = "none";
  thread.OnDeviceReady = [&](TZarnDevice d, std::string e, std::int32_t, std::int32_t, bool) {
    reports.push_back(d);
    error = e;
  };
  thread.Start();
  Access::QueryThreads(f).push_back(&thread);

  f.Close();

  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(error, "");
  EXPECT_FALSE(reports[0].SerialNumber.empty());
  EXPECT_TRUE(thread.Finished());
  EXPECT_TRUE(App().Terminated());
  Access::QueryThreads(f).clear();
}
#endif

TEST_F(MainWindowClose, FinishedThreadsAreNotAskedToEndAndAutomaticUploadsAreNotWaitedFor) {
  CreateAndShow();
  TfrmMain& f = *frmMain;
  EndsAtOnce finished;
  finished.Start();
  finished.WaitFor();
  HeldUpload upload;
  upload.Start();
  Access::QueryThreads(f).push_back(&finished);
  Access::UploadThreads(f).push_back(&upload);

  f.Close();

  EXPECT_FALSE(finished.Terminated());
  EXPECT_TRUE(upload.Terminated());
  EXPECT_FALSE(upload.Finished());  // the close did not wait for it
  EXPECT_TRUE(App().Terminated());
  upload.Release();
  upload.WaitFor();
  Access::QueryThreads(f).clear();
  Access::UploadThreads(f).clear();
}

#ifndef _WIN32
TEST_F(MainWindowClose, CutsTheRunningUploadWaitsForItsThreadAndFreesIt) {
  tfmtest::DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  CreateAndShow();  // loads the firmware images
  TfrmMain& f = *frmMain;
  const TDeviceTimeouts timeouts = DeviceTimeouts();
  DeviceTimeouts().UploadPost = 60000;  // only the cut ends the transfer soon
  std::string readError;
  TZarnDevice device = QueryDevice(sim.HostPort(), "", "", "", "", "", "", readError);
  ASSERT_EQ(readError, "");
  ASSERT_TRUE(IsSupportedFirmware(device.FirmwareVersion)) << device.FirmwareVersion;
  sim.ClearRequests();
  sim.SetFault(R"({"kind":"silent","what":"upload"})");

  auto* upload = new TUploadThread(true, TZarnDeviceArray{device});
  std::vector<TUploadStatus> reports;
  upload->OnStatus = [&](TUploadStatus status) { reports.push_back(status); };
  upload->Start();
  Access::UploadThread(f) = upload;
  // Its first report needs the main thread; then it uploads without it.
  ASSERT_TRUE(RunUntil([&] { return !reports.empty(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(sim.WaitFor("requests", 2, 20000));  // the token read and the firmware POST

  const auto start = std::chrono::steady_clock::now();
  f.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  EXPECT_EQ(Access::UploadThread(f), nullptr);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().Stage, 2);
  EXPECT_TRUE(reports.back().Finished);
  EXPECT_TRUE(App().Terminated());
  DeviceTimeouts() = timeouts;
}
#endif

// ------------------------------------------------------------ debug log

class MainWindowLog : public MainWindowTest {
 protected:
  fs::path dir;

  void SetUp() override {
    MainWindowTest::SetUp();
    dir = fs::temp_directory_path() /
          ("tfm-log-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    CreateAndShow();
  }
  void TearDown() override {
    fs::remove_all(dir);
    MainWindowTest::TearDown();
  }

  void SetLog(const tk::StringList& lines) {
    frmMain->ListBox1->Items() = lines;
    frmMain->ListBox1->ItemsChanged();
  }

  // Answers the save dialog with this path (nothing: Cancel).
  void AnswerSaveDialog(std::optional<std::string> path) {
    hl::SetSaveDialogResponder([path](const SaveDialogRequest&) { return path; });
  }

  static std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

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
  std::ofstream(file) << "an older and longer content\n\n\n";
  SetLog({"new"});
  AnswerSaveDialog(file.string());
  frmMain->btnSaveLog3Click();
  EXPECT_EQ(Bytes(file), "new" + LB);
}

TEST_F(MainWindowLog, TheDialogProposesProgramNameAndTimeInTheDefaultFolder) {
  AnswerSaveDialog(std::nullopt);
  const std::string before = FormatNow("yyyy-mm-dd_hhnn");
  frmMain->btnSaveLog3Click();
  const std::string after = FormatNow("yyyy-mm-dd_hhnn");
  ASSERT_EQ(hl::SaveDialogs().size(), 1u);
  const SaveDialogRequest& r = hl::SaveDialogs()[0].request;
  EXPECT_TRUE(r.fileName == "unit_tests_" + before + ".txt" ||
              r.fileName == "unit_tests_" + after + ".txt")
      << r.fileName;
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
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_TRUE(hl::MessageBoxes().empty());
}

TEST_F(MainWindowLog, AFileThatCannotBeCreatedShowsTheErrorBoxAndLeavesTheLog) {
  SetLog({"a", "b"});
  const std::string file = (dir / "vanished" / "log.txt").string();
  AnswerSaveDialog(file);
  frmMain->PageControl1->SetActivePageIndex(2);
  ASSERT_TRUE(hl::Click(*frmMain->btnSaveLog2));  // a user's click: the event boundary
  ASSERT_EQ(hl::MessageBoxes().size(), 1u);
  EXPECT_EQ(hl::MessageBoxes()[0].kind, MessageKind::Error);
  EXPECT_EQ(hl::MessageBoxes()[0].title, Title);
  EXPECT_NE(hl::MessageBoxes()[0].text.find("Unable to create file \"" + file + "\""),
            std::string::npos)
      << hl::MessageBoxes()[0].text;
  EXPECT_EQ(frmMain->ListBox1->Items(), (tk::StringList{"a", "b"}));
  EXPECT_FALSE(fs::exists(file));
}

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
    hl::SelectLine(*frmMain->ListBox1, c.selected);
    std::size_t before = hl::Popups().size();
    hl::MouseUp(*frmMain->ListBox1, c.button, {}, 20, 30);
    ASSERT_EQ(hl::Popups().size(), before + (c.opens ? 1 : 0));
    if (c.opens) {
      EXPECT_EQ(hl::Popups().back().menu, &frmMain->PopupMenu1);
      EXPECT_EQ(hl::Popups().back().at, nullptr);  // at the mouse pointer
    }
    EXPECT_EQ(frmMain->ListBox1->ItemIndex(), c.selected);
  }
}

TEST_F(MainWindowLog, CopyRowAndCopyAllPutTheirTextOnTheClipboard) {
  SetLog({"first", "zweite Zeile \xC3\xBC", ""});
  TfrmMain& f = *frmMain;

  hl::SelectLine(*f.ListBox1, 1);
  ASSERT_TRUE(hl::ClickMenuItem(*f.MenuItem1));
  EXPECT_EQ(ClipboardText(), "zweite Zeile \xC3\xBC");

  hl::SelectLine(*f.ListBox1, -1);
  SetClipboardText("old");
  ASSERT_TRUE(hl::ClickMenuItem(*f.MenuItem1));
  EXPECT_EQ(ClipboardText(), "");

  ASSERT_TRUE(hl::ClickMenuItem(*f.MenuItem2));
  EXPECT_EQ(ClipboardText(), "first" + LB + "zweite Zeile \xC3\xBC" + LB + LB);
}

// ------------------------------------------------------------ add-device dialog

using MainWindowAddDevice = MainWindowTest;

TEST_F(MainWindowAddDevice, BothAddButtonsShowTheSameModalDialogAndCancelClosesIt) {
  CreateAndShow();
  TfrmMain& f = *frmMain;
  std::vector<bool> focusedOnShow;
  hl::SetModalHandler([&](Form& dialog) {
    EXPECT_EQ(&dialog, frmAddNew);
    focusedOnShow.push_back(frmAddNew->edtAddNew->Focused());
    hl::Type(*frmAddNew->edtAddNew, "192.0.2.7");
    EXPECT_TRUE(hl::PressEscape(dialog));
  });
  f.btnAdd1->Click();
  f.PageControl1->SetActivePageIndex(2);
  ASSERT_TRUE(hl::Click(*f.btnAdd2));
  EXPECT_EQ(hl::ModalForms(), (std::vector<std::string>{"Add device manually", "Add device manually"}));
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
  EXPECT_EQ(d.btnCancel->Bounds().Right(), 410 - 16);
  EXPECT_EQ(d.btnCancel->Bounds().Bottom(), 390 - 16);
}

}  // namespace

#endif
