// Screenshots of the main window's five pages and of the add-device dialog,
// with sample content in the lists, for looking at the layout. Runs the real
// windows on the GTK 2 backend, switches the pages by code and quits by
// closing the main window. On the way, as a user does with xdotool:
// scrolls the device list sideways with its scroll bar's arrow, and saves the
// log by pressing Enter in the save dialog (the file lands in the current
// folder).
//
// Usage: main_window_pages DIRECTORY
// Writes DIRECTORY/main-window-page-N.png (N = page index),
// DIRECTORY/device-list-scrolled-{before,after}.png,
// DIRECTORY/device-list-row-clicked.png, DIRECTORY/save-dialog.png
// and DIRECTORY/add-device-dialog.png. Exit code 0 when every check passed.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <thread>

#include "Gui.h"
#include "MainLoop.h"
#include "Text.h"
#include "gtk/GtkSupport.h"
#include "uAddNew.h"
#include "uMain.h"
#include "uStartup.h"

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

// Lets the window system deliver what is under way and the windows draw.
void Settle() {
  gdk_display_sync(gdk_display_get_default());
  tk::App().ProcessMessages();
  gdk_window_process_all_updates();
  gdk_display_sync(gdk_display_get_default());
}

void Screenshot(const std::string& file) {
  Settle();
  std::string command = "import -window root '" + file + "'";
  Check(std::system(command.c_str()) == 0, file);
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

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
  AddRow(list, 0, "    gateway-workshop-east (Connect timed out)", {"", "192.0.2.22", "", "", ""});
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
      else if (index == 2)
        Next([this] { ScrollListRight(); });
      else
        Next([this, index] { Page(index == 4 ? 0 : index + 1); });
    });
  }

  // Runs the command on a thread of its own, so that the event loop serves
  // what it does to the windows, then the next step.
  void Meanwhile(std::string command, std::function<void(bool ok)> then) {
    helper_ = std::thread([command = std::move(command), then = std::move(then)] {
      bool ok = Run(command);
      tk::PostToMainThread([ok, then] { then(ok); });
    });
  }

  void JoinHelper() {
    if (helper_.joinable()) helper_.join();
  }

  // The device list is wider than its view: three clicks on the right arrow
  // of its scroll bar move rows, header and thumb together, and a relayout
  // of the window (a status text, a new row) keeps them there.
  void ScrollListRight() {
    GtkWidget* scroller = tk::gtk::WidgetPeer::Of(frmMain->ListView1)->Outer();
    GtkWidget* bar = gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(scroller));
    if (!gtk_widget_get_visible(bar)) {
      Check(false, "the device list shows a horizontal scroll bar");
      Next([this] { SaveLogByEnter(); });
      return;
    }
    Screenshot(dir_ + "/device-list-scrolled-before.png");
    GtkAllocation a;
    gtk_widget_get_allocation(bar, &a);
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(bar), &x, &y);
    x += a.x + a.width - a.height / 2;  // the arrow is a square at the right end
    y += a.y + a.height / 2;
    Meanwhile("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                  " click --repeat 3 --delay 150 1",
              [this, scroller](bool ok) {
                JoinHelper();
                Settle();
                Check(ok, "xdotool clicks the scroll bar's right arrow");
                GtkAdjustment* h = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller));
                double expected = std::min(3 * gtk_adjustment_get_step_increment(h),
                                           gtk_adjustment_get_upper(h) - gtk_adjustment_get_page_size(h));
                Check(std::abs(gtk_adjustment_get_value(h) - expected) < 1,
                      "three clicks on the arrow scroll three steps (" +
                          std::to_string(gtk_adjustment_get_value(h)) + " of " +
                          std::to_string(expected) + ")");
                CheckListScrolledTo(scroller, expected, "after the clicks");

                frmMain->lblDiscoveryStatus->SetCaption("6 devices found. Scanning for more devices ...");
                AddRow(*frmMain->ListView1, 3, "    node-04",
                       {"Regular node", "192.0.2.13", "7.16.8.40 (2026-05-12)", "1d 02:00", "21080078"});
                Settle();
                CheckListScrolledTo(scroller, expected, "after a relayout");
                Screenshot(dir_ + "/device-list-scrolled-after.png");
                Next([this, scroller, expected] { ClickRowWhileScrolled(scroller, expected); });
              });
  }

  // A click on a row of the scrolled list selects it where it is.
  void ClickRowWhileScrolled(GtkWidget* scroller, double value) {
    GtkTreeView* tree = GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(scroller)));
    const int row = 3;
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle cell;
    gtk_tree_view_get_cell_area(tree, path, gtk_tree_view_get_column(tree, 2), &cell);
    gtk_tree_path_free(path);
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_tree_view_get_bin_window(tree), &x, &y);
    x += cell.x + cell.width / 2;
    y += cell.y + cell.height / 2;
    Meanwhile("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1",
              [this, scroller, value, row](bool ok) {
                JoinHelper();
                Settle();
                Check(ok && frmMain->ListView1->Item(row).Selected() &&
                          frmMain->ListView1->SelectedCount() == 1,
                      "a click selects the row under the pointer");
                CheckListScrolledTo(scroller, value, "after a click on a row");
                Screenshot(dir_ + "/device-list-row-clicked.png");
                Next([this] { SaveLogByEnter(); });
              });
  }

  static void CheckListScrolledTo(GtkWidget* scroller, double value, const std::string& when) {
    GtkAdjustment* h = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller));
    GtkTreeView* tree = GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(scroller)));
    GtkWidget* bar = gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(scroller));
    gint rowsX = 0, headerX = 0, y = 0;
    gdk_window_get_position(gtk_tree_view_get_bin_window(tree), &rowsX, &y);
    // The column buttons draw on the header's window.
    GtkWidget* header = gtk_tree_view_get_column(tree, 0)->button;
    gdk_window_get_position(gtk_widget_get_window(header), &headerX, &y);
    gint sliderStart = 0, sliderEnd = 0;
    gtk_range_get_slider_range(GTK_RANGE(bar), &sliderStart, &sliderEnd);
    GtkAllocation a;
    gtk_widget_get_allocation(bar, &a);
    int offset = -static_cast<int>(value);
    Check(std::abs(gtk_adjustment_get_value(h) - value) < 1, "the list keeps its scroll position " + when);
    Check(rowsX == offset && headerX == offset,
          "rows and header are scrolled together " + when + " (rows " + std::to_string(rowsX) +
              ", header " + std::to_string(headerX) + ", expected " + std::to_string(offset) + ")");
    // The slider leaves the left arrow (a square) and some trough behind it.
    Check(sliderStart > a.height, "the scroll bar's thumb has left the left end " + when);
    if (sliderStart <= a.height) return;
    // What the user takes for the thumb: the darker of the two.
    int thumb = Brightness(bar, (sliderStart + sliderEnd) / 2, a.height / 2);
    int trough = Brightness(bar, (a.height + sliderStart) / 2, a.height / 2);
    Check(thumb < trough, "the thumb (brightness " + std::to_string(thumb) +
                              ") is darker than the trough it left (" + std::to_string(trough) +
                              ") " + when);
  }

  // Red + green + blue of the pixel on the screen, x and y in the widget.
  static int Brightness(GtkWidget* widget, int x, int y) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    GdkPixbuf* pixel = gdk_pixbuf_get_from_drawable(nullptr, gtk_widget_get_window(widget), nullptr,
                                                    a.x + x, a.y + y, 0, 0, 1, 1);
    if (!pixel) return -1;
    const guchar* p = gdk_pixbuf_get_pixels(pixel);
    int sum = p[0] + p[1] + p[2];
    g_object_unref(pixel);
    return sum;
  }

  // "Save log ..." on the Select Device page, then Enter in the save dialog
  // with the proposed name: the log lands in the current folder.
  void SaveLogByEnter() {
    const std::string title = "Save log file as";
    Meanwhile("xdotool search --sync --onlyvisible --name '^" + title + "$' windowfocus --sync"
              " && import -window root '" + dir_ + "/save-dialog.png'"
              " && xdotool key Return",
              [this](bool ok) { Check(ok, "the save dialog shows and takes Enter"); });
    frmMain->btnSaveLog2->Click();
    JoinHelper();
    std::string expected = tk::JoinLines(frmMain->ListBox1->Items()) + "\n";
    int saved = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path())) {
      std::string name = entry.path().filename().string();
      if (name.rfind("main_window_pages_", 0) == 0 && entry.path().extension() == ".txt") {
        ++saved;
        std::ifstream file(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        Check(text == expected,
              "the saved log holds the log's lines: " + name);
      }
    }
    Check(saved == 1, "Enter saved the log in the current folder");
    Next([this] { Page(3); });
  }

  void Dialog() {
    Next([this] {
      Check(Run("xprop -name '" + frmAddNew->Caption() + "' _NET_WM_ICON | grep -q 'Icon (64 x 64)'"),
            "the add-device dialog carries the application icon");
      Screenshot(dir_ + "/add-device-dialog.png");
      frmAddNew->SetModalResult(tk::DialogResult::Cancel);
    });
    frmAddNew->ShowModal();
    Next([] { frmMain->Close(); });
  }

  std::string dir_;
  std::thread helper_;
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
