// The save dialog: GTK's file chooser in save mode.
#include <unistd.h>

#include "Form.h"
#include "SaveDialog.h"
#include "gtk/GtkSupport.h"

namespace tk::backend {
namespace {

bool Writable(const char* dir) {
  return dir && g_file_test(dir, G_FILE_TEST_IS_DIR) && access(dir, W_OK | X_OK) == 0;
}

// The current folder, or the home folder when the current one is gone or
// cannot take the file (a program started from "/", for instance).
std::string DefaultFolder() {
  gchar* current = g_get_current_dir();
  std::string folder = Writable(current) ? current : g_get_home_dir();
  g_free(current);
  return folder;
}

}  // namespace

std::optional<std::string> ShowSaveDialog(const SaveDialogRequest& request) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      request.title.c_str(), gtk::WindowOf(request.owner), GTK_FILE_CHOOSER_ACTION_SAVE,
      GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_SAVE, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, request.overwritePrompt);

  std::vector<FileFilter> filters = ParseFileFilter(request.filter);
  for (std::size_t i = 0; i < filters.size(); ++i) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, filters[i].description.c_str());
    for (const std::string& pattern : filters[i].patterns)
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    if (static_cast<int>(i) + 1 == request.filterIndex) gtk_file_chooser_set_filter(chooser, filter);
  }

  // Without a folder GTK opens on its recently used files, where a name
  // alone cannot be saved.
  if (!request.initialDir.empty()) {
    gchar* dir = g_filename_from_utf8(request.initialDir.c_str(), -1, nullptr, nullptr, nullptr);
    if (dir) gtk_file_chooser_set_current_folder(chooser, dir);
    g_free(dir);
  } else {
    gtk_file_chooser_set_current_folder(chooser, DefaultFolder().c_str());
  }
  std::string name = request.fileName;
  if (std::size_t slash = name.find_last_of('/'); slash != std::string::npos) {
    gchar* dir = g_filename_from_utf8(name.substr(0, slash + 1).c_str(), -1, nullptr, nullptr, nullptr);
    if (dir) gtk_file_chooser_set_current_folder(chooser, dir);
    g_free(dir);
    name.erase(0, slash + 1);
  }
  gtk_file_chooser_set_current_name(chooser, name.c_str());

  std::optional<std::string> result;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
      if (gchar* utf8 = g_filename_to_utf8(file, -1, nullptr, nullptr, nullptr)) {
        result = std::string(utf8);
        g_free(utf8);
      }
      g_free(file);
    }
  }
  gtk_widget_destroy(dialog);
  return result;
}

}  // namespace tk::backend
