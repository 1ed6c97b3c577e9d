// Screenshots of the main window's five pages and of the add-device dialog,
// with sample content in the lists, for looking at the layout. Runs the real
// windows on the GTK 2 backend, switches the pages by code and quits by
// closing the main window.
//
// Usage: main_window_pages DIRECTORY
// Writes DIRECTORY/main-window-page-N.png (N = page index) and
// DIRECTORY/add-device-dialog.png. Exit code 0 when every screenshot was taken.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "Gui.h"
#include "MainLoop.h"
#include "uAddNew.h"
#include "uMain.h"
#include "uStartup.h"

namespace {

int failures = 0;

void Screenshot(const std::string& file) {
  tk::App().ProcessMessages();
  gdk_window_process_all_updates();
  gdk_display_sync(gdk_display_get_default());
  std::string command = "import -window root '" + file + "'";
  bool ok = std::system(command.c_str()) == 0;
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", file.c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

void AddRow(tk::ListView& list, int image, const std::string& caption,
            std::initializer_list<const char*> columns) {
  tk::ListItem& item = list.AddItem();
  item.SetCaption(caption);
  item.SetImageIndex(image);
  for (const char* text : columns) item.AddSubItem(text);
}

void FillSampleContent(TfrmMain& f) {
  for (const char* line :
       {"[2026-05-18 16:38:24] Discovery start. OS: Linux", "",
        "[2026-05-18 16:38:24] [I] [mDNS] The UDP server is now active with 2 bindings",
        "QueryThread created 4242"})
    f.ListBox1->AddItem(line);

  // The Scanning page as a discovery tick without answers leaves it.
  f.Label16->Show();
  f.btnSaveLog1->Show();
  f.btnAdd1->Show();
  f.ProgressBar1->SetStyle(tk::ProgressStyle::Marquee);

  tk::ListView& list = *f.ListView1;
  list.BeginUpdate();
  AddRow(list, 2, "Domain: Hall A (3 nodes)", {});
  AddRow(list, 4, "    master-01", {"Master node", "192.0.2.10", "7.16.0.4", "3d 04:12", "21080042"});
  AddRow(list, 1, "    node-02", {"Regular node", "192.0.2.11", "", "", ""});
  AddRow(list, 3, "    node-03",
         {"Regular node", "192.0.2.12", "7.16.8.40 (2026-05-12)", "0d 00:05", "21080077"});
  AddRow(list, 2, "[Unknown Domain]", {});
  AddRow(list, 0, "    device (Read timed out)", {"", "192.0.2.20", "", "", ""});
  AddRow(list, 5, "    legacy", {"Regular node", "192.0.2.21", "6.2.0.1", "12d 01:00", "1907"});
  list.EndUpdate();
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

class Tour {
 public:
  explicit Tour(std::string dir) : dir_(std::move(dir)) {}

  void Start() {
    Next([this] {
      FillSampleContent(*frmMain);
      Page(1);
    });
  }

 private:
  static void Next(std::function<void()> step) { tk::PostToMainThread(std::move(step)); }

  void Page(int index) {
    frmMain->PageControl1->SetActivePageIndex(index);
    // One turn of the loop lets the page lay out and draw.
    Next([this, index] {
      Screenshot(dir_ + "/main-window-page-" + std::to_string(index) + ".png");
      if (index == 0)
        Next([this] { Dialog(); });
      else
        Next([this, index] { Page(index == 4 ? 0 : index + 1); });
    });
  }

  void Dialog() {
    Next([this] {
      Screenshot(dir_ + "/add-device-dialog.png");
      frmAddNew->SetModalResult(tk::DialogResult::Cancel);
    });
    frmAddNew->ShowModal();
    Next([] { frmMain->Close(); });
  }

  std::string dir_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  std::string error;
  if (!StartApplication(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }

  Tour tour(argv[1]);
  auto show = frmMain->OnShow;
  frmMain->OnShow = [&](tk::Form& form) {
    show(form);
    tour.Start();
  };

  // Bounds the run.
  tk::Timer watchdog;
  watchdog.SetInterval(60000);
  watchdog.OnTimer = [](tk::Timer&) {
    std::fprintf(stderr, "FAIL the page tour did not finish in time\n");
    std::_Exit(3);
  };
  watchdog.SetEnabled(true);

  tk::App().Run();
  EndApplication();
  return failures == 0 ? 0 : 1;
}
