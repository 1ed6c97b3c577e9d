// The page tour (page_tour.h) on the GTK 2 backend. Beside the screenshots,
// as a user does with xdotool: scrolls the device list sideways with its
// scroll bar's arrow and clicks a row of the scrolled list (rows, header and
// thumb must move together: a theme fault once left them apart), and saves
// the log by pressing Enter in the save dialog. The add-device dialog must
// carry the application icon.
//
// Usage: main_window_pages DIRECTORY
// Writes what the tour writes (page_tour.h) and
// DIRECTORY/device-list-scrolled-{before,after}.png,
// DIRECTORY/device-list-row-clicked.png. Exit code 0 when every check passed.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "Gui.h"
#include "MainLoop.h"
#include "gtk/GtkSupport.h"
#include "page_tour.h"
#include "uMain.h"
#include "uProgramImages.h"

namespace {

using page_tour::Check;

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

class GtkShell : public page_tour::Shell {
 public:
  void Settle() override {
    gdk_display_sync(gdk_display_get_default());
    tk::App().ProcessMessages();
    gdk_window_process_all_updates();
    gdk_display_sync(gdk_display_get_default());
  }

  void Screenshot(const std::string& file) override {
    Settle();
    Check(Run("import -window root '" + file + "'"), file);
  }

  void CheckDeviceList(const std::string& dir, std::function<void()> done) override {
    dir_ = dir;
    done_ = std::move(done);
    ScrollListRight();
  }

  void AnswerSaveDialog(const std::string& screenshot) override {
    const std::string title = "Save log file as";
    std::string command = "xdotool search --sync --onlyvisible --name '^" + title +
                          "$' windowfocus --sync && import -window root '" + screenshot +
                          "' && xdotool key Return";
    helper_.Start([command] { return Run(command); },
                  [](bool ok) { Check(ok, "the save dialog shows and takes Enter"); });
  }

  void SaveDialogAnswered() override { helper_.Join(); }

  std::string SavedLineEnd() const override { return "\n"; }

  void Shrink(tk::Form& form) override {
    GtkWidget* window = tk::gtk::WidgetPeer::Of(&form)->Outer();
    const tk::Size before = form.ClientSize();
    gtk_window_resize(GTK_WINDOW(window), 1, 1);
    // Until the window system has answered with the size it gave (2 s at most).
    for (int i = 0; i < 100 && form.ClientSize() == before; ++i) {
      Settle();
      g_usleep(20000);
    }
    Settle();
  }

  void CheckAddDeviceDialog(tk::Form& dialog) override {
    Check(Run("xprop -name '" + dialog.Caption() + "' _NET_WM_ICON | grep -q 'Icon (64 x 64)'"),
          "the add-device dialog carries the application icon");
  }

 private:
  static void Next(std::function<void()> step) { tk::PostToMainThread(std::move(step)); }

  // Runs the command on the helper thread, so that the event loop serves
  // what it does to the windows, then the next step.
  void Meanwhile(std::string command, std::function<void(bool ok)> then) {
    helper_.Start([command = std::move(command)] { return Run(command); }, std::move(then));
  }

  // The device list is wider than its view: three clicks on the right arrow
  // of its scroll bar move rows, header and thumb together, and a relayout
  // of the window (a status text, a new row) keeps them there.
  void ScrollListRight() {
    GtkWidget* scroller = tk::gtk::WidgetPeer::Of(frmMain->ListView1)->Outer();
    GtkWidget* bar = gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(scroller));
    if (!gtk_widget_get_visible(bar)) {
      Check(false, "the device list shows a horizontal scroll bar");
      Next(done_);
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
                helper_.Join();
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
                page_tour::AddRow(*frmMain->ListView1, ImageFinal, "    node-04",
                                  {"Regular node", "192.0.2.13", "7.16.8.40 (2026-05-12)", "1d 02:00",
                                   "21080078"});
                Settle();
                CheckListScrolledTo(scroller, expected, "after a relayout");
                Screenshot(dir_ + "/device-list-scrolled-after.png");
                Next([this, scroller, expected] { ClickRowWhileScrolled(scroller, expected); });
              });
  }

  // A click on a row of the scrolled list selects it where it is (a locked
  // device: the list keeps only rows that can be acted on selected).
  void ClickRowWhileScrolled(GtkWidget* scroller, double value) {
    GtkTreeView* tree = GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(scroller)));
    const int row = 2;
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
                helper_.Join();
                Settle();
                Check(ok && frmMain->ListView1->Item(row).Selected() &&
                          frmMain->ListView1->SelectedCount() == 1,
                      "a click selects the row under the pointer");
                CheckListScrolledTo(scroller, value, "after a click on a row");
                Screenshot(dir_ + "/device-list-row-clicked.png");
                Next(done_);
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

  std::string dir_;
  std::function<void()> done_;
  page_tour::Helper helper_;
};

}  // namespace

int main(int argc, char** argv) {
  GtkShell shell;
  return page_tour::Run(argc, argv, shell, 60000);
}
