// Smoke program for the GTK 2 backend: shows the demo window (one of each
// control, widgets_demo_window.h), checks that worker threads' synchronous calls are served inside
// nested loops (modal form, message box, the error box of an escaping
// exception), takes a screenshot and quits by itself.
//
// Usage: gtk_widgets_demo [--screenshot FILE.png]
// Exit code 0 when every check passed.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Gui.h"
#include "MainLoop.h"
#include "widgets_demo_window.h"
#include "gtk/GtkSupport.h"

namespace {

using namespace tk;
using namespace widgetsdemo;

// Answers the message box that is open now with OK and returns its text.
std::string AnswerOpenMessageBox() {
  std::string text;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
    gchar* shown = nullptr;
    g_object_get(w->data, "text", &shown, nullptr);
    text = shown ? shown : "";
    g_free(shown);
    gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
  }
  g_list_free(windows);
  return text;
}

// Runs the action on the dialog (message box, password box, file chooser)
// that is open now.
void ActOnOpenDialog(const std::function<void(GtkDialog*)>& action) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      action(GTK_DIALOG(w->data));
  g_list_free(windows);
}

// The first widget of the type inside the container, depth first.
GtkWidget* FindInside(GtkWidget* widget, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = FindInside(GTK_WIDGET(c->data), type);
  g_list_free(children);
  return found;
}

class Scenario {
 public:
  Scenario(DemoWindow& window, std::string screenshot)
      : window_(window), screenshot_(std::move(screenshot)) {}

  void Start() { Next([this] { ModalFormEndedByWorker(); }); }

 private:
  // Each step runs from the event loop, so everything queued before it
  // (drawing, resizing) has had its turn.
  void Next(std::function<void()> step) { PostToMainThread(std::move(step)); }

  void ModalFormEndedByWorker() {
    Form dialog;
    SetUpModalDialog(dialog);
    std::thread worker;
    dialog.OnShow = [&](Form& f) {
      worker = CallFromWorker([&f] { f.SetModalResult(DialogResult::Ok); });
    };
    DialogResult result = dialog.ShowModal();
    worker.join();
    Check(result == DialogResult::Ok, "a worker's synchronous call is served inside a modal form");
    Next([this] { MessageBoxAnsweredByWorker(); });
  }

  void MessageBoxAnsweredByWorker() {
    std::string seen;
    std::thread worker = CallFromWorker([&] { seen = AnswerOpenMessageBox(); });
    DialogResult result = ShowMessageBox(MessageKind::Information, App().Title(),
                                         "Served while this box is open");
    worker.join();
    Check(result == DialogResult::Ok && seen == "Served while this box is open",
          "a worker's synchronous call is served inside a message box");
    Next([this] { ExceptionBecomesErrorBox(); });
  }

  void ExceptionBecomesErrorBox() {
    window_.throwing->OnClick = [](Button&) { throw std::runtime_error("Cannot create file"); };
    std::string seen;
    std::thread worker = CallFromWorker([&] { seen = AnswerOpenMessageBox(); });
    gtk_button_clicked(GTK_BUTTON(gtk::WidgetPeer::Of(window_.throwing)->Widget()));
    worker.join();
    Check(seen == "Cannot create file", "an exception escaping a click shows the error box");
    window_.throwing->OnClick = nullptr;
    Next([this] { PasswordBoxGivesTheTypedText(); });
  }

  void PasswordBoxGivesTheTypedText() {
    std::thread worker = CallFromWorker([] {
      ActOnOpenDialog([](GtkDialog* dialog) {
        GtkWidget* entry = FindInside(GTK_WIDGET(dialog), GTK_TYPE_ENTRY);
        gtk_entry_set_text(GTK_ENTRY(entry), " pass word");
        gtk_dialog_response(dialog, GTK_RESPONSE_OK);
      });
    });
    std::optional<std::string> typed = PasswordBox("Password protected device", "Please enter");
    worker.join();
    Check(typed == " pass word", "the password box gives the typed text");
    Next([this] { SaveDialogAddsTheExtension(); });
  }

  void SaveDialogAddsTheExtension() {
    SaveDialog dialog;
    SetUpSaveDialog(dialog, g_get_tmp_dir());
    std::string proposed;
    std::thread worker = CallFromWorker([&] {
      ActOnOpenDialog([&](GtkDialog* d) {
        if (GtkWidget* name = FindInside(GTK_WIDGET(d), GTK_TYPE_ENTRY))
          proposed = gtk_entry_get_text(GTK_ENTRY(name));
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), "tfm-demo-log");
        gtk_dialog_response(d, GTK_RESPONSE_ACCEPT);
      });
    });
    bool chosen = dialog.Execute();
    worker.join();
    Check(proposed == "proposed_2026-05-18_1638.txt", "the save dialog proposes the file name");
    Check(chosen && dialog.FileName() == std::string(g_get_tmp_dir()) + "/tfm-demo-log.txt",
          "the save dialog adds the default extension");
    Next([this] { PopupMenuItemCopies(); });
  }

  void PopupMenuItemCopies() {
    menu_.AddItem("&Copy row").OnClick = [](MenuItem&) { SetClipboardText("copied row"); };
    menu_.AddItem("Copy &all");
    menu_.PopupAt(*window_.logBox, 10, 10);
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* shell = nullptr;
    for (GList* w = windows; w && !shell; w = w->next)
      if (gtk_widget_get_visible(GTK_WIDGET(w->data)))
        shell = FindInside(GTK_WIDGET(w->data), GTK_TYPE_MENU);
    g_list_free(windows);
    GList* items = shell ? gtk_container_get_children(GTK_CONTAINER(shell)) : nullptr;
    Check(items && g_list_length(items) == 2, "the pop-up menu shows its two items");
    if (items) gtk_menu_shell_activate_item(GTK_MENU_SHELL(shell), GTK_WIDGET(items->data), TRUE);
    g_list_free(items);
    Check(ClipboardText() == "copied row", "a menu item's click puts text on the clipboard");
    Next([this] { loop_.Run([this] { Screenshot(); }); });
  }

  void Screenshot() {
    Check(window_.list->Item(1).Selected(), "the list keeps its selection");
    App().ProcessMessages();
    gdk_window_process_all_updates();
    gdk_display_sync(gdk_display_get_default());
    if (!screenshot_.empty()) {
      std::string command = "import -window root '" + screenshot_ + "'";
      Check(std::system(command.c_str()) == 0, "screenshot " + screenshot_);
    }
    window_.SetClientSize(900, 600);
    Next([this] { AnchorsFollowTheResize(); });
  }

  // Waits, turn by turn of the event loop, until the window system has
  // resized the window; the watchdog bounds the wait.
  void AnchorsFollowTheResize() {
    if (window_.ClientSize() != (Size{900, 600})) {
      Next([this] { AnchorsFollowTheResize(); });
      return;
    }
    Check(window_.update->Bounds() == (Rect{770, 560, 120, 30}),
          "a button anchored right and bottom follows the resize");
    Check(window_.pages->Bounds() == (Rect{10, 40, 610, 397}), "a page control anchored on all sides stretches");
    TabSheet& page = window_.pages->Page(0);
    Check(page.ClientWidth() > 550 && window_.list->Bounds().Right() == page.ClientWidth() - 12,
          "the list on the page keeps its distance to the page's right edge");
    window_.Close();
  }

  DemoWindow& window_;
  std::string screenshot_;
  PopupMenu menu_;
  LoopChecks loop_{window_};
};

}  // namespace

int main(int argc, char** argv) {
  std::string screenshot;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--screenshot") screenshot = argv[i + 1];

  App().SetTitle("Tessarion Firmware Migrator");
  App().SetScaled(true);
  try {
    App().Initialize();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }

  DemoWindow window;
  App().SetMainForm(&window);
  Scenario scenario(window, screenshot);
  window.OnShow = [&](Form&) { scenario.Start(); };

  // Bounds the run: a check that hangs ends the program as a failure.
  Timer watchdog;
  guichecks::StartWatchdog(watchdog, 30000, "the demo", [&screenshot] {
    if (screenshot.empty()) return;
    // What the screen showed when it hung.
    std::string command = "import -window root '" + screenshot + ".hung.png'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "no screenshot\n");
  });

  App().Run();
  std::printf("%d passed, %d failed\n", Passes(), Failures());
  return Failures() == 0 ? 0 : 1;
}
