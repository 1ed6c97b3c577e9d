// The backend-neutral part of the main window's page tour (page_tour.h).
#include "page_tour.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "Gui.h"
#include "MainLoop.h"
#include "uAddNew.h"
#include "uDeviceRows.h"
#include "uMain.h"
#include "uStartup.h"

namespace page_tour {
namespace {

void Next(std::function<void()> step) { tk::PostToMainThread(std::move(step)); }

void FillSampleContent(TfrmMain& f) {
  for (const char* line :
       {"[2026-05-18 16:38:24] Discovery start. OS: Linux", "",
        "[2026-05-18 16:38:24] [I] [mDNS] The UDP server is now active with 2 bindings",
        "QueryThread created 4242"})
    f.ListBox1->AddItem(line);

  // The Scanning page as a discovery tick without answers leaves it: the
  // no-devices hint in the place of the no-network hint, which the tour's
  // namespace without a network brought up at the start.
  f.Label4->Hide();
  f.Label16->Show();
  f.btnSaveLog1->Show();
  f.btnAdd1->Show();
  f.ProgressBar1->SetStyle(tk::ProgressStyle::Marquee);

  tk::ListView& list = *f.ListView1;
  list.BeginUpdate();
  AddRow(list, ImageHeader, "Domain: Hall A (3 nodes)", {});
  AddRow(list, ImageCanUpdate, "    master-01",
         {"Master node", "192.0.2.10", "7.16.0.4", "3d 04:12", "21080042"});
  AddRow(list, ImageLocked, "    node-02", {"Regular node", "192.0.2.11", "", "", ""});
  AddRow(list, ImageFinal, "    node-03",
         {"Regular node", "192.0.2.12", "7.16.8.40 (2026-05-12)", "0d 00:05", "21080077"});
  AddRow(list, ImageHeader, "[Unknown Domain]", {});
  AddRow(list, ImageFailed, "    device (Read timed out)", {"", "192.0.2.20", "", "", ""});
  AddRow(list, ImageFailed, "    gateway-workshop-east (Connect timed out)",
         {"", "192.0.2.22", "", "", ""});
  AddRow(list, ImageUnsupported, "    legacy",
         {"Regular node", "192.0.2.21", "6.2.0.1", "12d 01:00", "1907"});
  list.EndUpdate();
  // As listing devices with these texts does on every platform (the Windows
  // build stops the columns following their content when it empties the list).
  for (int subItem : {device_rows::RoleColumn, device_rows::FirmwareColumn,
                      device_rows::SerialColumn})
    list.SetColumnAutoSize(device_rows::ListColumnOf(subItem), true);
  f.lblLocked->SetCaption("1 device cannot be accessed because of password protection");
  f.lblCanUpdate->SetCaption("1 device can be updated");
  f.lblNoUpdate->SetCaption("1 device is already migrated");
  f.lblDiscoveryStatus->SetCaption("5 devices found. Scanning for more devices ...");
  f.ProgressBar2->SetStyle(tk::ProgressStyle::Marquee);

  f.ProgressBar3->SetPosition(60);
  f.ProgressBar4->SetPosition(100);
  f.ProgressBar6->SetMax(2);
  f.ProgressBar6->SetPosition(1);

  for (const char* serial : {"21080042", "21080077"}) {
    auto& label = f.Panel1->Add<tk::Label>();
    label.SetCaption(serial);
    auto& bar = f.Panel1->Add<tk::ProgressBar>();
    bar.SetSmooth(true);
    bar.SetPosition(40);
  }
}

// Every shown control of the page lies inside it: none is cut off by the
// window's edge.
void CheckControlsInside(const tk::TabSheet& page, int index) {
  std::string outside;
  for (const tk::Control* c : page.Children()) {
    const tk::Rect& b = c->Bounds();
    if (c->Visible() && (b.left < 0 || b.top < 0 || b.Right() > page.ClientWidth() ||
                         b.Bottom() > page.ClientHeight()))
      outside += " " + (c->Name().empty() ? "\"" + c->Caption() + "\"" : c->Name()) + " at " +
                 std::to_string(b.left) + "," + std::to_string(b.top) + " " + std::to_string(b.width) +
                 "x" + std::to_string(b.height) + ";";
  }
  Check(outside.empty(), "page " + std::to_string(index) + ": every control lies inside the " +
                             std::to_string(page.ClientWidth()) + "x" +
                             std::to_string(page.ClientHeight()) + " page" + outside);
}

bool Overlap(const tk::Rect& a, const tk::Rect& b) {
  return a.left < b.Right() && b.left < a.Right() && a.top < b.Bottom() && b.top < a.Bottom();
}

std::string Describe(const tk::Control& c) {
  const tk::Rect& b = c.Bounds();
  return (c.Name().empty() ? "\"" + c.Caption() + "\"" : c.Name()) + " at " + std::to_string(b.left) +
         "," + std::to_string(b.top) + " " + std::to_string(b.width) + "x" + std::to_string(b.height);
}

// No two shown controls of the page overlap that lay apart at the designed
// size (a banner and the picture on it overlap by design).
void CheckControlsApart(const tk::TabSheet& page, int index,
                        const std::map<const tk::Control*, tk::Rect>& designed) {
  std::string overlapping;
  const auto& children = page.Children();
  for (std::size_t i = 0; i < children.size(); ++i)
    for (std::size_t j = i + 1; j < children.size(); ++j) {
      const tk::Control& a = *children[i];
      const tk::Control& b = *children[j];
      if (!a.Visible() || !b.Visible() || !designed.count(&a) || !designed.count(&b)) continue;
      if (!Overlap(designed.at(&a), designed.at(&b)) && Overlap(a.Bounds(), b.Bounds()))
        overlapping += " " + Describe(a) + " and " + Describe(b) + ";";
    }
  Check(overlapping.empty(), "page " + std::to_string(index) + ": no two controls overlap at " +
                                 std::to_string(page.ClientWidth()) + "x" +
                                 std::to_string(page.ClientHeight()) + overlapping);
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Pages 1 and 2 (Select Device: the device list's checks, then the log saved
// from there), 3, 4, 0, then the add-device dialog and the end.
class Tour {
 public:
  Tour(std::string dir, Shell& shell) : dir_(std::move(dir)), shell_(shell) {}

  void Start() {
    Next([this] {
      FillSampleContent(*frmMain);
      Page(TfrmMain::PageScanning);
    });
  }

 private:
  void Page(int index) {
    frmMain->PageControl1->SetActivePageIndex(index);
    // One turn of the loop lets the page lay out and draw.
    Next([this, index] {
      shell_.Screenshot(dir_ + "/main-window-page-" + std::to_string(index) + ".png");
      const tk::TabSheet& page = frmMain->PageControl1->Page(index);
      CheckControlsInside(page, index);
      for (const tk::Control* c : page.Children()) designed_[c] = c->Bounds();
      if (index == TfrmMain::PageDebugLog)
        Next([this] { Smallest(); });
      else if (index == TfrmMain::PageSelectDevice)
        Next([this] { shell_.CheckDeviceList(dir_, [this] { SaveLogByEnter(); }); });
      else
        Next([this, index] {
          Page(index == TfrmMain::PageAutoMode ? TfrmMain::PageDebugLog : index + 1);
        });
    });
  }

  // "Save log ..." on the Select Device page, then Enter in the save dialog
  // with the proposed name: the log lands in the current folder, its lines
  // each ended by the platform's line end.
  void SaveLogByEnter() {
    shell_.AnswerSaveDialog(dir_ + "/save-dialog.png");
    frmMain->btnSaveLog2->Click();
    shell_.SaveDialogAnswered();
    std::string expected;
    for (const std::string& line : frmMain->ListBox1->Items()) {
      expected += line;
      expected += shell_.SavedLineEnd();
    }
    int saved = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path())) {
      std::string name = entry.path().filename().string();
      if (name.rfind("main_window_pages_", 0) == 0 && entry.path().extension() == ".txt") {
        ++saved;
        Check(ReadWholeFile(entry.path()) == expected, "the saved log holds the log's lines: " + name);
      }
    }
    Check(saved == 1, "Enter saved the log in the current folder");
    Next([this] { Page(TfrmMain::PageFirmwareUpdate); });
  }

  // The window shrunk as far as it goes: the size it stops at is its
  // smallest, at least 500 x 300, and there pages 1 to 4 keep every control
  // inside and apart.
  void Smallest() {
    shell_.Shrink(*frmMain);
    shell_.Settle();
    const tk::Size smallest = frmMain->MinClientSize();
    const tk::Size now = frmMain->ClientSize();
    Check(smallest.width >= 500 && smallest.height >= 300,
          "the smallest size " + std::to_string(smallest.width) + "x" +
              std::to_string(smallest.height) + " is at least 500x300");
    // Screen pixels back to design pixels may round by one.
    Check(std::abs(now.width - smallest.width) <= 1 && std::abs(now.height - smallest.height) <= 1,
          "the window stops at its smallest size " + std::to_string(smallest.width) + "x" +
              std::to_string(smallest.height) + " (it is " + std::to_string(now.width) + "x" +
              std::to_string(now.height) + ")");
    SmallestPage(TfrmMain::PageScanning);
  }

  void SmallestPage(int index) {
    frmMain->PageControl1->SetActivePageIndex(index);
    Next([this, index] {
      shell_.Screenshot(dir_ + "/main-window-smallest-page-" + std::to_string(index) + ".png");
      const tk::TabSheet& page = frmMain->PageControl1->Page(index);
      CheckControlsInside(page, index);
      CheckControlsApart(page, index, designed_);
      Next([this, index] {
        if (index < TfrmMain::PageAutoMode)
          SmallestPage(index + 1);
        else
          Dialog();
      });
    });
  }

  void Dialog() {
    Next([this] {
      shell_.CheckAddDeviceDialog(*frmAddNew);
      shell_.Screenshot(dir_ + "/add-device-dialog.png");
      frmAddNew->SetModalResult(tk::DialogResult::Cancel);
    });
    frmAddNew->ShowModal();
    Next([] { frmMain->Close(); });
  }

  std::string dir_;
  Shell& shell_;
  std::map<const tk::Control*, tk::Rect> designed_;  // at the designed size
};

}  // namespace

void AddRow(tk::ListView& list, int image, const std::string& caption,
            std::initializer_list<const char*> columns) {
  tk::ListItem& item = list.AddItem();
  item.SetCaption(caption);
  item.SetImageIndex(image);
  for (const char* text : columns) item.AddSubItem(text);
}

void Helper::Start(std::function<bool()> work, std::function<void(bool ok)> then) {
  Join();
  thread_ = std::thread([work = std::move(work), then = std::move(then)] {
    bool ok = work();
    if (then) tk::PostToMainThread([ok, then] { then(ok); });
  });
}

void Helper::Join() {
  if (thread_.joinable()) thread_.join();
}

int Run(int argc, char** argv, Shell& shell, int timeLimitMs) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  std::string error;
  if (!StartApplication(false, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }

  Tour tour(argv[1], shell);
  auto show = frmMain->OnShow;
  frmMain->OnShow = [&](tk::Form& form) {
    show(form);
    tour.Start();
  };

  // Bounds the run.
  tk::Timer watchdog;
  guichecks::StartWatchdog(watchdog, timeLimitMs, "the page tour");

  tk::App().Run();
  FreeForms();
  const bool passed = guichecks::Failures() == 0;
  std::printf("%s\n", passed ? "TOUR PASSED" : "TOUR FAILED");
  std::fflush(stdout);
  return passed ? 0 : 1;
}

}  // namespace page_tour
