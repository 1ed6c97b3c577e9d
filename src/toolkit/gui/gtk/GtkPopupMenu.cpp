// Pop-up menus: a GtkMenu built from the items each time it opens and
// destroyed once it has closed and its item has run.
#include "Accelerator.h"
#include "PopupMenu.h"
#include "gtk/GtkSupport.h"

namespace tk::backend {
namespace {

using namespace tk::gtk;

// A screen position that PlaceAt hands to GTK.
struct Placement {
  int x;
  int y;
};

// The menu position callback. Setting pushIn to TRUE lets GTK move the menu back onto the screen
// when it would run past an edge.
void PlaceAt(GtkMenu*, gint* x, gint* y, gboolean* pushIn, gpointer data) {
  auto* at = static_cast<Placement*>(data);
  *x = at->x;
  *y = at->y;
  *pushIn = TRUE;
}

}  // namespace

// A new GtkMenu is built on every call, so the captions and states of the items are read at the
// moment the menu opens.
void ShowPopupMenu(PopupMenu& menu, const Control* at, int x, int y) {
  GtkWidget* gtkMenu = gtk_menu_new();
  // Sinking the floating reference makes this function the owner. The idle callback's
  // g_object_unref balances it.
  g_object_ref_sink(gtkMenu);
  for (int i = 0; i < menu.Count(); ++i) {
    MenuItem& item = menu.Item(i);
    // Hidden items are skipped, so menu positions do not match item indices. Each entry instead
    // carries a pointer to its own MenuItem.
    if (!item.Visible()) continue;
    GtkWidget* entry = gtk_menu_item_new_with_mnemonic(AcceleratorToMnemonic(item.Caption()).c_str());
    gtk_widget_set_sensitive(entry, item.Enabled());
    g_signal_connect(entry, "activate", Signal(+[](GtkMenuItem*, gpointer data) {
                       auto* chosen = static_cast<MenuItem*>(data);
                       // The click runs through AtEventBoundary, like every other event from GTK.
                       AtEventBoundary([&] { chosen->Click(); });
                     }),
                     &item);
    gtk_menu_shell_append(GTK_MENU_SHELL(gtkMenu), entry);
    gtk_widget_show(entry);
  }
  // The chosen item is activated after the menu has closed; free it later.
  g_signal_connect(gtkMenu, "deactivate", Signal(+[](GtkMenuShell* shell, gpointer) {
                     g_idle_add(+[](gpointer data) -> gboolean {
                       GtkWidget* m = GTK_WIDGET(data);
                       gtk_widget_destroy(m);
                       g_object_unref(m);
                       return FALSE;
                     }, shell);
                   }),
                   nullptr);

  guint32 time = gtk_get_current_event_time();
  WidgetPeer* peer = WidgetPeer::Of(at);
  // When there is no peer or no realized window, the else branch passes no position function, and
  // GTK places the menu at the pointer.
  GdkWindow* window = peer ? gtk_widget_get_window(peer->Outer()) : nullptr;
  if (window) {
    // This is static because GTK may call PlaceAt again after this function has returned. A later
    // pop-up overwrites it.
    static Placement placement;
    gint originX = 0, originY = 0;
    gdk_window_get_origin(window, &originX, &originY);
    GtkAllocation a;
    gtk_widget_get_allocation(peer->Outer(), &a);
    // The allocation of a windowless widget is relative to its parent's window, so it is added to
    // that window's origin.
    if (!gtk_widget_get_has_window(peer->Outer())) {
      originX += a.x;
      originY += a.y;
    }
    placement = Placement{originX + ToScreen(x), originY + ToScreen(y)};
    // x and y are design units relative to the control. ToScreen converts them before they are
    // added to the origin.
    gtk_menu_popup(GTK_MENU(gtkMenu), nullptr, nullptr, &PlaceAt, &placement, 0, time);
  } else {
    gtk_menu_popup(GTK_MENU(gtkMenu), nullptr, nullptr, nullptr, nullptr, 0, time);
  }
}

}  // namespace tk::backend
