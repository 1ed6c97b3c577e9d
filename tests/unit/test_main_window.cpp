// The main window after its creation: globals, captions, controls, places;
// and the start-up that finds a firmware image missing.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "MainWindowTest.h"
#include "Resources.h"
#include "uFirmwareVersion.h"
#include "uProgramImages.h"

namespace {

using namespace tk;
using namespace mainwindowtest;
namespace hl = tk::headless;
using Access = TfrmMainTestAccess;

using MainWindowCreate = MainWindowTest;

// Each global is first set away from its default, so the expectations after CreateForms can only
// pass if creating the forms resets them rather than leaving them as they were.
TEST_F(MainWindowCreate, FormCreateResetsTheGlobalsAndSetsTheRunTimeCaptions) {
  AutoMode = true;
  UploadInProgress = true;
  Devices.push_back(TZarnDevice{});
  ProcessedIPs.Add("192.0.2.1");

  // CreateForms builds frmMain, and also frmAddNew as the firmware test checks, so every
  // expectation below reads the window's state straight after its creation.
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
  // The "&" marks the accelerator letter, and FocusControl ties that accelerator to the device
  // list, so the key moves focus to ListView1.
  EXPECT_EQ(f.Label7->Caption(),
            "Please select a &domain or device to migrate to version 7.16.8.40 (2026-05-12)");
  EXPECT_EQ(f.Label7->FocusControl(), f.ListView1);
  EXPECT_EQ(f.Label5->Caption(),
            "Automatic update mode is active." + LB +
                "Any discovered Tessarion device in factory default will be updated to version "
                "7.16.8.40 (2026-05-12).");

  // The tabs are hidden, so the pages change only when the window sets ActivePageIndex itself,
  // starting on the Scanning page.
  EXPECT_EQ(f.PageControl1->ActivePageIndex(), TfrmMain::PageScanning);
  EXPECT_FALSE(f.PageControl1->ShowTabs());
  EXPECT_FALSE(f.btnCancel->Visible());
  EXPECT_FALSE(f.btnCancel->Enabled());
  EXPECT_TRUE(f.ListView1->Options().doubleBuffered);
  // The timer already has its 4000 ms interval but stays off after creation; the automatic-mode
  // tests show it being enabled when the window is shown.
  EXPECT_EQ(f.Timer1.Interval(), 4000);
  EXPECT_FALSE(f.Timer1.Enabled());
  // No message box and no termination means the firmware images loaded; the MainWindowFirmware
  // test covers the case where this fails.
  EXPECT_TRUE(hl::MessageBoxes().empty());
  EXPECT_FALSE(App().Terminated());
}

// The window cannot be made smaller than its pages need: at its smallest
// size the bottom buttons stand side by side, the heading is whole, and every
// control of every page lies inside it (the pages' texts as the window shows
// them; headless text is 7 pixels a character).
TEST_F(MainWindowCreate, AtItsSmallestSizeEveryPageKeepsItsControlsInsideAndApart) {
  CreateForms();
  TfrmMain& f = *frmMain;
  const Size smallest = f.MinClientSize();
  // The minimum must lie between 500x300 and the default client size of 760x533 checked in
  // WindowAndPages.
  EXPECT_GE(smallest.width, 500);
  EXPECT_GE(smallest.height, 300);
  EXPECT_LE(smallest.width, 760);
  EXPECT_LE(smallest.height, 533);

  f.SetClientSize(smallest.width, smallest.height);
  // Each right edge must not pass the next button's left edge, so at the minimum width the four
  // buttons keep their order without overlapping.
  EXPECT_LE(f.btnSaveLog2->Bounds().Right(), f.btnAdd2->Left());
  EXPECT_LE(f.btnAdd2->Bounds().Right(), f.btnPassword->Left());
  EXPECT_LE(f.btnPassword->Bounds().Right(), f.btnUpdate->Left());
  EXPECT_LE(f.Label16->Bounds().Bottom(), f.btnSaveLog1->Top());
  for (int i = 0; i < f.PageControl1->PageCount(); ++i) {
    const TabSheet& page = f.PageControl1->Page(i);
    // The page control fills the client area and shows no tabs, so every page's client size must
    // equal the window's.
    EXPECT_EQ(page.ClientSize(), smallest);
    for (const Control* c : page.Children()) {
      const Rect& b = c->Bounds();
      // The streamed message names the page, the caption and the rectangle of the control that
      // spills out, so a failure points at the exact control.
      EXPECT_TRUE(b.left >= 0 && b.top >= 0 && b.Right() <= smallest.width &&
                  b.Bottom() <= smallest.height)
          << "page " << i << ": \"" << c->Caption() << "\" at " << b.left << "," << b.top << " "
          << b.width << "x" << b.height;
    }
  }
  // The no-devices hint keeps to at most 720 wide in a wide window.
  f.SetClientSize(1200, 700);
  // The hint wraps its text but caps its width at 720 even when the window is 1200 wide.
  EXPECT_EQ(f.Label16->Width(), 720);
}

TEST_F(MainWindowCreate, WindowAndPages) {
  CreateForms();
  TfrmMain& f = *frmMain;
  // 760x533 is the starting size; the resize test measures its offsets from it.
  EXPECT_EQ(f.ClientSize(), (Size{760, 533}));
  EXPECT_EQ(f.Placement(), FormPlacement::ScreenCenter);
  EXPECT_EQ(f.PageControl1->Align(), AlignMode::Client);
  const struct {
    int index;
    TabSheet* page;
    std::string caption;
  } pages[] = {
      {TfrmMain::PageDebugLog, f.tabDebug, "Debug Log"},
      {TfrmMain::PageScanning, f.tabScanning, "Scanning"},
      {TfrmMain::PageSelectDevice, f.tabSelectDevice, "Select Device"},
      {TfrmMain::PageFirmwareUpdate, f.tabFirmwareUpdate, "Firmware Update"},
      {TfrmMain::PageAutoMode, f.tabAuto, "Auto Mode"},
  };
  ASSERT_EQ(f.PageControl1->PageCount(), 5);
  for (int i = 0; i < 5; ++i) {
    // The page constants must equal their positions in the control, so that ActivePageIndex can be
    // compared with them directly.
    EXPECT_EQ(pages[i].index, i);
    // Comparing addresses proves each named sheet field is the page at that index, not just a page
    // with the same caption.
    EXPECT_EQ(&f.PageControl1->Page(i), pages[i].page);
    EXPECT_EQ(pages[i].page->Caption(), pages[i].caption);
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
  // LB is joined between lines, so each expected caption is compared line by line with its breaks.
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
  // The visibility flag is the state right after creation; the entries set to false start hidden.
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

  // ASSERT_EQ stops the test before Item(2) if the menu has fewer than three items.
  ASSERT_EQ(f.PopupMenu1.Count(), 3);
  EXPECT_EQ(f.MenuItem1->Caption(), "&Copy row");
  EXPECT_EQ(f.MenuItem2->Caption(), "Copy &all");
  EXPECT_EQ(f.MenuItem3->Caption(), "&Save all ...");
  EXPECT_EQ(&f.PopupMenu1.Item(0), f.MenuItem1);
  EXPECT_EQ(&f.PopupMenu1.Item(2), f.MenuItem3);
}

// The Windows build starts the "Serial number" column at its minimum width.
#ifdef _WIN32
constexpr int kSerialNumberWidth = 140;
#else
// On other platforms the serial number column starts wider, at 245, while its minimum width stays
// at 140.
constexpr int kSerialNumberWidth = 245;
#endif

TEST_F(MainWindowCreate, DeviceListColumnsAndSettings) {
  CreateForms();
  const ListView& list = *frmMain->ListView1;
  // The fields are caption, starting width, minimum width and auto-size, in the order the loop
  // compares them.
  const ListColumn columns[] = {
      {"Device", 90, 90, true},      {"Role", 50, 50, true},
      {"IP address", 90, 90, true},  {"Firmware version", 140, 140, true},
      {"Uptime", 90, 90, true},      {"Serial number", kSerialNumberWidth, 140, true},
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
  // The list, the window's ImageList1 and the picture controls below all point to the one
  // ProgramImageList, which holds 7 images.
  EXPECT_EQ(list.SmallImages(), &ProgramImageList());
  EXPECT_EQ(list.SmallImageSize(), 24);
  EXPECT_EQ(frmMain->ImageList1, &ProgramImageList());
  EXPECT_EQ(ProgramImageList().Count(), 7);
}

TEST_F(MainWindowCreate, PlacesAndPictures) {
  CreateForms();
  TfrmMain& f = *frmMain;
  // Rect is {left, top, width, height}, so this bar spans x from 264 to 363 and y from 72 to 92.
  EXPECT_EQ(f.ProgressBar1->Bounds(), (Rect{264, 72, 99, 20}));
  EXPECT_GT(f.Label12->Left(), f.ProgressBar1->Bounds().Right());
  // The centres are compared doubled, to avoid halving odd sums: the bar gives 72*2+20 = 164, so a
  // label 14 high passes with a top of 74 or 75.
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
    // Every bar starts 75 pixels right of Label25, the widest label, so all four bars line up in
    // one column.
    EXPECT_EQ(bar->Left(), f.Label25->Bounds().Right() + 75);
    EXPECT_TRUE(bar->Smooth());
  }
  EXPECT_EQ(f.ProgressBar3->Width(), 152);
  EXPECT_EQ(f.ProgressBar3->Height(), 20);
  EXPECT_GT(f.btnCancel->Left(), f.ProgressBar3->Bounds().Right());

  struct Picture {
    Image* image;
    int index;
  } pictures[] = {{f.imgLocked, ImageLocked},
                  {f.imgCanUpdate, ImageCanUpdate},
                  {f.imgNoUpdate, ImageFinal},
                  {f.Image1, ImageWarning}};
  for (const Picture& p : pictures) {
    EXPECT_EQ(p.image->ImageIndex(), p.index);
    EXPECT_EQ(p.image->Images(), &ProgramImageList());
    EXPECT_EQ(p.image->ImageSize(), 24);
  }

  EXPECT_EQ(f.Shape1->Kind(), ShapeKind::Circle);
  EXPECT_EQ(f.Shape1->Width(), 24);
  EXPECT_EQ(f.Shape1->Height(), 24);
  EXPECT_EQ(f.Shape1->BrushColor(), colors::White);
  // The white circle sits below the rounded rectangle, not on top of it.
  EXPECT_GT(f.Shape1->Top(), f.Shape2->Bounds().Bottom());
  EXPECT_EQ(f.Shape2->Kind(), ShapeKind::RoundRect);
  EXPECT_EQ(f.Shape2->PenColor(), Color::WindowBackground());
  EXPECT_TRUE(f.Label5->WordWrap());
  EXPECT_GT(f.Panel1->Left(), f.Shape1->Bounds().Right());
  // The panel lays out its children two per line; the automatic-mode tests fill it with a
  // serial-number label and a bar for each upload.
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

  // From 760x533 this adds 140 to the width and 67 to the height, the deltas used in the
  // expectations below.
  f.SetClientSize(900, 600);  // 140 wider, 67 higher
  // The list grows by both deltas, so it is held to all four sides of the window.
  EXPECT_EQ(f.ListView1->Bounds(), (Rect{list.left, list.top, list.width + 140, list.height + 67}));
  // The update button keeps its size and moves by both deltas, following the bottom-right corner.
  EXPECT_EQ(f.btnUpdate->Bounds(), (Rect{update.left + 140, update.top + 67, update.width, update.height}));
  // The save button moves down only, following the bottom-left corner.
  EXPECT_EQ(f.btnSaveLog2->Bounds(), (Rect{save.left, save.top + 67, save.width, save.height}));
  EXPECT_EQ(f.imgNoUpdate->Bounds(), (Rect{legend.left, legend.top + 67, legend.width, legend.height}));
  EXPECT_EQ(f.btnDiscovery->Bounds().left, discovery.left + 140);
  EXPECT_EQ(f.btnAdd1->Bounds().top, add.top + 67);
  // The scanning bar stays at its creation rectangle, fixed to the top-left.
  EXPECT_EQ(f.ProgressBar1->Bounds(), (Rect{264, 72, 99, 20}));
  // The bottom buttons sit below the legend and the list at every size.
  EXPECT_LT(f.ListView1->Bounds().Bottom(), f.imgLocked->Top());
  EXPECT_LT(f.ProgressBar2->Bounds().Bottom(), f.btnSaveLog2->Top());
}

// ------------------------------------------------------------ firmware failure

using MainWindowFirmware = MainWindowTest;

TEST_F(MainWindowFirmware, AMissingImageShowsTheErrorBoxAndTheProgramEndsWithoutDiscovery) {
  // Each pass removes one of the two firmware resources, so both load failures are checked.
  for (std::string_view missing : {MigrationFirmwareResource, FinalFirmwareResource}) {
    SCOPED_TRACE(std::string(missing));
    // Each pass gets its own headless session, and the count of exactly one message box relies on
    // that.
    hl::Session fresh;
    App().SetTitle(Title);
    // The resource is copied before it is unregistered, so it can be registered again afterwards.
    std::optional<RawResource> image = FindRawResource(missing);
    ASSERT_TRUE(image);
    UnregisterRawResource(missing);
    // FirmwareLoaded is cleared so that CreateForms tries the load again instead of relying on an
    // earlier success.
    FirmwareLoaded = false;

    CreateForms();
    // The resource is registered again straight after creation, before any ASSERT can end the
    // pass, so later passes and tests still find it.
    RegisterRawResource(missing, *image);

    ASSERT_EQ(hl::MessageBoxes().size(), 1u);
    const hl::MessageBoxCall& box = hl::MessageBoxes()[0];
    EXPECT_EQ(box.kind, MessageKind::Error);
    EXPECT_EQ(box.title, Title);
    EXPECT_EQ(box.text,
              "Failed to load firmware data. This file is broken. Please obtain a new version "
              "from Vorlix.");
    EXPECT_EQ(box.buttons, MessageButtons::Ok);
    // The application is marked terminated, yet both forms are still created, as the two checks
    // below require.
    EXPECT_TRUE(App().Terminated());
    ASSERT_NE(frmMain, nullptr);
    ASSERT_NE(frmAddNew, nullptr);

    // With Terminated already set, Run shows the window and returns; the checks below confirm that
    // showing it started no timer, no server call and no log output.
    App().Run();  // shows the window; the loop ends at once
    EXPECT_FALSE(frmMain->Timer1.Enabled());
    EXPECT_TRUE(server->calls.empty());
    EXPECT_TRUE(frmMain->ListBox1->Items().empty());
    EXPECT_EQ(frmMain->PageControl1->ActivePageIndex(), TfrmMain::PageScanning);
    EXPECT_EQ(hl::MessageBoxes().size(), 1u);

    // The forms are freed so the next pass can create them again in its fresh session.
    FreeForms();
  }
  // Both images are loaded again after the loop, so the tests that follow start with the firmware
  // loaded; the call must return true.
  EXPECT_TRUE(LoadFirmwareResources(std::string(MigrationFirmwareResource),
                                    std::string(FinalFirmwareResource)));
}

}  // namespace
