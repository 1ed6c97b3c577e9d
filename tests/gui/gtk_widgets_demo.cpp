// The widget demo (widgets_demo_window.h) on the GTK 2 backend: answers its
// dialogs through GTK, takes a screenshot of the screen and quits by itself.
//
// Usage: gtk_widgets_demo [--screenshot FILE.png]
// Exit code 0 when every check passed.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Gui.h"
#include "gtk/GtkSupport.h"
#include "widgets_demo_window.h"

namespace {

using widgetsdemo::Check;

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

// A flood fills the log with 100,000 lines: a list box that goes must not
// report the removal of each to the accessibility interface (one message
// each to a screen reader, seconds of the program's close on a busy machine).
void LongListGoesQuietly() {
  constexpr int Lines = 2000;
  auto form = std::make_unique<tk::Form>();
  auto& box = form->Add<tk::ListBox>();
  for (int i = 0; i < Lines; ++i) box.Items().push_back("line " + std::to_string(i));
  box.ItemsChanged();
  AtkObject* accessible = gtk_widget_get_accessible(tk::gtk::WidgetPeer::Of(&box)->Widget());
  g_object_ref(accessible);
  Check(std::string(G_OBJECT_TYPE_NAME(accessible)) == "GailTreeView",
        "the list box's accessible is GAIL's (" + std::string(G_OBJECT_TYPE_NAME(accessible)) + ")");
  int removals = 0;
  const gulong handler = g_signal_connect(
      accessible, "children-changed::remove",
      G_CALLBACK(+[](AtkObject*, guint, gpointer, gpointer data) { ++*static_cast<int*>(data); }),
      &removals);
  form.reset();
  g_signal_handler_disconnect(accessible, handler);
  g_object_unref(accessible);
  // GTK reports its one column's removal.
  Check(removals <= 1, "a list box of " + std::to_string(Lines) + " lines goes with " +
                           std::to_string(removals) + " removals reported to the accessibility interface");
}

class GtkShell : public widgetsdemo::Shell {
 public:
  explicit GtkShell(std::string screenshot) : screenshot_(std::move(screenshot)) {}

  std::string AnswerMessageBox() override {
    std::string text;
    ActOnOpenDialog([&](GtkDialog* dialog) {
      if (!GTK_IS_MESSAGE_DIALOG(dialog)) return;
      gchar* shown = nullptr;
      g_object_get(dialog, "text", &shown, nullptr);
      text = shown ? shown : "";
      g_free(shown);
      gtk_dialog_response(dialog, GTK_RESPONSE_OK);
    });
    return text;
  }

  void AnswerPasswordBox(const std::optional<std::string>& text) override {
    ActOnOpenDialog([&](GtkDialog* dialog) {
      if (!text) {
        gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
        return;
      }
      GtkWidget* entry = FindInside(GTK_WIDGET(dialog), GTK_TYPE_ENTRY);
      gtk_entry_set_text(GTK_ENTRY(entry), text->c_str());
      gtk_dialog_response(dialog, GTK_RESPONSE_OK);
    });
  }

  std::string AnswerSaveDialog(const std::string& name) override {
    std::string proposed;
    ActOnOpenDialog([&](GtkDialog* dialog) {
      if (GtkWidget* entry = FindInside(GTK_WIDGET(dialog), GTK_TYPE_ENTRY))
        proposed = gtk_entry_get_text(GTK_ENTRY(entry));
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
      gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
    });
    return proposed;
  }

  std::string TempDir() override { return std::string(g_get_tmp_dir()) + "/"; }

  void Click(tk::Button& button) override {
    gtk_button_clicked(GTK_BUTTON(tk::gtk::WidgetPeer::Of(&button)->Widget()));
  }

  // A GTK pop-up menu opens without a loop of its own: the menu is found
  // among the shown windows and its item activated.
  int ChooseFirstMenuItem(tk::PopupMenu& menu, tk::Control& control) override {
    menu.PopupAt(control, 10, 10);
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* shell = nullptr;
    for (GList* w = windows; w && !shell; w = w->next)
      if (gtk_widget_get_visible(GTK_WIDGET(w->data)))
        shell = FindInside(GTK_WIDGET(w->data), GTK_TYPE_MENU);
    g_list_free(windows);
    GList* items = shell ? gtk_container_get_children(GTK_CONTAINER(shell)) : nullptr;
    int shown = static_cast<int>(g_list_length(items));
    if (items) gtk_menu_shell_activate_item(GTK_MENU_SHELL(shell), GTK_WIDGET(items->data), TRUE);
    g_list_free(items);
    return shown;
  }

  // A modal GTK window does not disable the others: it grabs the input.
  bool TakesInput(const tk::Form& form) override {
    GtkWidget* window = tk::gtk::WidgetPeer::Of(&form)->Outer();
    GtkWidget* grab = gtk_grab_get_current();
    return gtk_widget_is_sensitive(window) && (!grab || gtk_widget_get_toplevel(grab) == window);
  }

  void Screenshot() override {
    tk::App().ProcessMessages();
    gdk_window_process_all_updates();
    gdk_display_sync(gdk_display_get_default());
    if (screenshot_.empty()) return;
    std::string command = "import -window root '" + screenshot_ + "'";
    Check(std::system(command.c_str()) == 0, "screenshot " + screenshot_);
  }

  void OwnChecks(widgetsdemo::DemoWindow&, std::function<void()> done) override {
    LongListGoesQuietly();
    done();
  }

  void Hung() override {
    if (screenshot_.empty()) return;
    // What the screen showed when it hung.
    std::string command = "import -window root '" + screenshot_ + ".hung.png'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "no screenshot\n");
  }

 private:
  std::string screenshot_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string screenshot;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--screenshot") screenshot = argv[i + 1];
  // GAIL, the accessibility interface that screen readers and the end-to-end
  // tests read, as those runs load it.
  g_setenv("GTK_MODULES", "gail", TRUE);
  GtkShell shell(screenshot);
  return widgetsdemo::Run(shell);
}
