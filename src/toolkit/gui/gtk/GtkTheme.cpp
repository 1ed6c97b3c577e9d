// Corrections to GTK 2's built-in theme, used when no theme is installed or
// chosen (the usual case on current desktops, which theme GTK 3 and 4 only).
#include <cstring>

#include "gtk/GtkSupport.h"

namespace tk::gtk {

void MendBuiltInTheme() {
  gchar* theme = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-theme-name", &theme, nullptr);
  bool builtIn = theme && std::strcmp(theme, "Raleigh") == 0;
  g_free(theme);
  if (!builtIn) return;
  // The built-in scroll bar draws its trough darker than the thumb, so the
  // trough's part is taken for the thumb: scrolled to the right end, the
  // "thumb" seems to have jumped to the left. A light trough and a darker
  // thumb read the usual way.
  gtk_rc_parse_string(
      "style \"tfm-scrollbar\" {\n"
      "  bg[NORMAL] = \"#c4c1bb\"\n"
      "  bg[PRELIGHT] = \"#d2cfca\"\n"
      "  bg[ACTIVE] = \"#f1efec\"\n"
      "}\n"
      "class \"GtkScrollbar\" style \"tfm-scrollbar\"\n");
}

}  // namespace tk::gtk
