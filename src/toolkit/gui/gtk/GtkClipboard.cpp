// The clipboard (CLIPBOARD selection, what Ctrl+V pastes).
#include "gtk/GtkSupport.h"

namespace tk::backend {

void SetClipboardText(const std::string& text) {
  // The length is passed explicitly, so the text is set up to its size and not up to its first
  // nul.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                         static_cast<gint>(text.size()));
}

std::string ClipboardText() {
  // Blocks until the selection's owner answers; a clipboard with no text gives null, which is
  // returned as an empty string.
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

}  // namespace tk::backend
