/*
 * Holds the GTK helpers shared by the peers: conversion of colors, fonts and keys, building and
 * caching of pixbufs, and the behavior of the WidgetPeer base. A subclass creates its widgets and
 * calls Adopt. Adopt sinks the outer widget, puts it into the parent's GtkFixed, connects the
 * mouse, key and focus signals, and applies the common properties. Connect records each widget it
 * connects to, so that the destructor can disconnect every handler whose data is this peer before
 * it destroys the outer widget. Every callback runs control code through AtEventBoundary, and
 * property changes that a subclass does not handle fall through to ApplyCommon.
 */
#include "gtk/GtkSupport.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "Application.h"
#include "Form.h"
#include "ImageList.h"
#include "MainLoop.h"

namespace tk::gtk {

GdkColor ToGdk(Color color) {
  GdkColor c{};
  // Multiplying by 257 maps 0..255 exactly onto 0..65535. For example, 255 becomes 65535 and 128
  // becomes 32896.
  c.red = static_cast<guint16>(color.Red() * 257);
  c.green = static_cast<guint16>(color.Green() * 257);
  c.blue = static_cast<guint16>(color.Blue() * 257);
  return c;
}

// Only the weight comes from the FontStyle. Family and size are copied from the default style. The
// caller must free the result, as ApplyFont does.
PangoFontDescription* FontOf(const FontStyle& font) {
  PangoFontDescription* description =
      pango_font_description_copy(gtk_widget_get_default_style()->font_desc);
  pango_font_description_set_weight(description,
                                    font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  return description;
}

ShiftState ShiftOf(guint state) {
  return ShiftState{(state & GDK_SHIFT_MASK) != 0, (state & GDK_CONTROL_MASK) != 0,
                    (state & GDK_MOD1_MASK) != 0};
}

std::uint16_t KeyCodeOf(guint keyval) {
  // Lowercase letters fold to uppercase codes, so both a and A give 'A'. Uppercase letters and
  // digits already have keyvals equal to their ASCII codes.
  if (keyval >= GDK_a && keyval <= GDK_z) return static_cast<std::uint16_t>(keyval - GDK_a + 'A');
  if (keyval >= GDK_A && keyval <= GDK_Z) return static_cast<std::uint16_t>(keyval);
  if (keyval >= GDK_0 && keyval <= GDK_9) return static_cast<std::uint16_t>(keyval);
  if (keyval >= GDK_F1 && keyval <= GDK_F12)
    return static_cast<std::uint16_t>(keys::F1 + (keyval - GDK_F1));
  switch (keyval) {
    case GDK_BackSpace: return keys::Back;
    // Shift+Tab arrives as ISO_Left_Tab. It maps to Tab, and the Shift key is reported separately
    // through ShiftOf.
    case GDK_Tab: case GDK_ISO_Left_Tab: return keys::Tab;
    case GDK_Return: case GDK_KP_Enter: return keys::Return;
    case GDK_Escape: return keys::Escape;
    case GDK_space: case GDK_KP_Space: return keys::Space;
    case GDK_Page_Up: return keys::PageUp;
    case GDK_Page_Down: return keys::PageDown;
    case GDK_End: return keys::End;
    case GDK_Home: return keys::Home;
    case GDK_Left: return keys::Left;
    case GDK_Up: return keys::Up;
    case GDK_Right: return keys::Right;
    case GDK_Down: return keys::Down;
    case GDK_Select: return keys::Select;
    case GDK_Insert: return keys::Insert;
    case GDK_Delete: return keys::Delete;
    case GDK_Shift_L: case GDK_Shift_R: return keys::Shift;
    case GDK_Control_L: case GDK_Control_R: return keys::Control;
    case GDK_Alt_L: case GDK_Alt_R: return keys::Alt;
    // None tells the key-press handler to leave the event to GTK.
    default: return keys::None;
  }
}

// The cache key is the list, the index and the pixel size. The cache keeps the returned pixbuf and
// never releases it, so callers must not unref it.
GdkPixbuf* PixbufOf(const ImageList* images, int index, int size) {
  if (!images || index < 0 || index >= images->Count()) return nullptr;
  // The size is at least one pixel, so a tiny scale never asks for an empty picture.
  int pixels = std::max(1, ToScreen(size));
  static std::map<std::tuple<const ImageList*, int, int>, GdkPixbuf*> cache;
  auto key = std::make_tuple(images, index, pixels);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  GdkPixbuf* pixbuf = NewPixbuf(images->Picture(index, pixels));
  cache[key] = pixbuf;
  return pixbuf;
}

// The caller gets a new pixbuf. Rows are copied one at a time, because the pixbuf's rowstride can
// be larger than width*4. The source is read as tightly packed RGBA, 4 bytes per pixel.
GdkPixbuf* NewPixbuf(const RgbaImage& picture) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, picture.width, picture.height);
  guchar* target = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < picture.height; ++y)
    std::copy_n(&picture.pixels[static_cast<std::size_t>(y) * picture.width * 4],
                picture.width * 4, target + static_cast<std::ptrdiff_t>(y) * stride);
  return pixbuf;
}

// Returns null when there is no control, no parent form, or no peer for the form.
GtkWindow* WindowOf(const Control* control) {
  if (!control) return nullptr;
  Form* form = const_cast<Control*>(control)->ParentForm();
  WidgetPeer* peer = form ? WidgetPeer::Of(form) : nullptr;
  return peer ? GTK_WINDOW(peer->Outer()) : nullptr;
}

void AtEventBoundary(const std::function<void()>& handling) { RunGuarded(handling); }

WidgetPeer* WidgetPeer::Of(const Control* control) {
  return control ? dynamic_cast<WidgetPeer*>(control->Peer()) : nullptr;
}

// Disconnects every handler connected with this peer as data, on each recorded widget, so that no
// callback reaches a freed peer.
WidgetPeer::~WidgetPeer() {
  for (GtkWidget* w : connected_)
    g_signal_handlers_disconnect_matched(w, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  // A tree view destroyed with its rows reports the removal of every cell to
  // the accessibility interface, one message each: seconds for a long log on
  // a busy machine. Without its model it goes at once.
  if (widget_ && GTK_IS_TREE_VIEW(widget_)) gtk_tree_view_set_model(GTK_TREE_VIEW(widget_), nullptr);
  // Destroying and then unreferencing the outer widget balances the ref_sink in Adopt.
  if (outer_) {
    gtk_widget_destroy(outer_);
    g_object_unref(outer_);
  }
}

// outer_ is the widget that is placed, sized, shown and made sensitive. widget_ takes the events,
// the background and the focus. The inner widget is shown here, and the outer one is left to
// ApplyVisible.
void WidgetPeer::Adopt(GtkWidget* outer, GtkWidget* widget) {
  outer_ = outer;
  widget_ = widget;
  g_object_ref_sink(outer_);
  if (outer_ != widget_) gtk_widget_show(widget_);
  // The widget is put at 0,0. The Bounds case of ApplyCommon below then moves and sizes it.
  if (WidgetPeer* parent = Of(owner_.Parent()); parent && parent->ClientArea())
    gtk_fixed_put(GTK_FIXED(parent->ClientArea()), outer_, 0, 0);

  // These masks make a widget that has its own window deliver release and key events.
  gtk_widget_add_events(widget_, GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK);
  Connect(widget_, "button-release-event",
          Signal(+[](GtkWidget* w, GdkEventButton* event, gpointer data) -> gboolean {
            auto* self = static_cast<WidgetPeer*>(data);
            // Button 3 is Right and button 2 is Middle. Every other number, including 1 and
            // anything above 3, counts as Left.
            MouseButton button = event->button == 3   ? MouseButton::Right
                                 : event->button == 2 ? MouseButton::Middle
                                                      : MouseButton::Left;
            gint x = 0, y = 0;
            // The pointer is read relative to outer_, so the coordinates match the control's
            // bounds even when the event came from an inner widget.
            gtk_widget_get_pointer(self->outer_ ? self->outer_ : w, &x, &y);
            ShiftState shift = ShiftOf(event->state);
            AtEventBoundary([&] { self->owner_.DoMouseUp(button, shift, ToDesign(x), ToDesign(y)); });
            // Returning FALSE leaves the release to GTK as well.
            return FALSE;
          }));
  Connect(widget_, "key-press-event",
          Signal(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
            auto* self = static_cast<WidgetPeer*>(data);
            std::uint16_t key = KeyCodeOf(event->keyval);
            if (key == keys::None) return FALSE;
            std::uint16_t after = key;
            AtEventBoundary([&] { after = self->owner_.DoKeyDown(key, ShiftOf(event->state)); });
            // For example, if DoKeyDown returns keys::None for Return, the result is TRUE and GTK
            // never sees the key. A handler that returns the key unchanged lets it through.
            return after != key;  // a changed key stops the original one
          }));
  Connect(widget_, "focus-in-event",
          Signal(+[](GtkWidget*, GdkEventFocus*, gpointer data) -> gboolean {
            auto* self = static_cast<WidgetPeer*>(data);
            AtEventBoundary([&] { self->owner_.DoFocusIn(); });
            return FALSE;
          }));

  // Brings the new widget into line with the control's current state. Bounds comes first, so the
  // widget is placed before ApplyVisible shows it.
  for (auto what : {backend::Property::Bounds, backend::Property::Enabled,
                    backend::Property::BackgroundColor, backend::Property::Font,
                    backend::Property::Visible})
    ApplyCommon(what);
}

// Reports the fixed's allocated size back in design units, so the container's client size follows
// GTK's layout.
void WidgetPeer::TrackClientArea(GtkWidget* fixed) {
  Connect(fixed, "size-allocate",
          Signal(+[](GtkWidget*, GtkAllocation* allocation, gpointer data) {
            auto* self = static_cast<WidgetPeer*>(data);
            auto* container = dynamic_cast<Container*>(&self->owner_);
            // Owners that are not containers have no client size to update.
            if (!container) return;
            Size size{ToDesign(allocation->width), ToDesign(allocation->height)};
            AtEventBoundary([&] { container->SetClientSizeFromBackend(size); });
          }));
}

void WidgetPeer::Connect(GtkWidget* target, const char* signal, GCallback callback) {
  g_signal_connect(target, signal, callback, this);
  // A widget is recorded once, even when several signals connect to it, because one disconnect by
  // data removes them all.
  if (std::find(connected_.begin(), connected_.end(), target) == connected_.end())
    connected_.push_back(target);
}

void WidgetPeer::ApplyCommon(backend::Property what) {
  switch (what) {
    case backend::Property::Bounds: ApplyBounds(); break;
    case backend::Property::Visible: ApplyVisible(); break;
    // Sensitivity is set on outer_, so the widgets inside it follow.
    case backend::Property::Enabled: gtk_widget_set_sensitive(outer_, owner_.Enabled()); break;
    case backend::Property::BackgroundColor: ApplyBackground(); break;
    case backend::Property::Font: ApplyFont(); break;
    default: break;
  }
}

void WidgetPeer::ApplyBounds() {
  WidgetPeer* parent = Of(owner_.Parent());
  // Controls without a parent peer, or whose parent has no client area, are not moved.
  if (!parent || !parent->ClientArea()) return;
  const Rect& r = owner_.Bounds();
  gtk_fixed_move(GTK_FIXED(parent->ClientArea()), outer_, ToScreen(r.left), ToScreen(r.top));
  gtk_widget_set_size_request(outer_, ToScreen(r.width), ToScreen(r.height));
}

void WidgetPeer::ApplyVisible() { gtk_widget_set_visible(outer_, owner_.Visible()); }

void WidgetPeer::ApplyBackground() {
  Color color = owner_.BackgroundColor();
  if (color.IsRgb()) {
    GdkColor c = ToGdk(color);
    gtk_widget_modify_bg(widget_, GTK_STATE_NORMAL, &c);
  } else {
    // A null color drops the override and restores the theme's background.
    gtk_widget_modify_bg(widget_, GTK_STATE_NORMAL, nullptr);
  }
}

void WidgetPeer::ApplyFont() {
  GtkWidget* text = TextWidget();
  // Peers without a text widget ignore font changes.
  if (!text) return;
  PangoFontDescription* description = FontOf(owner_.Font());
  gtk_widget_modify_font(text, description);
  pango_font_description_free(description);
}

// The size request is cleared for a moment to measure the natural requisition, and then restored.
// For example, a request of 80x24 set by ApplyBounds is cleared, a natural size of 57x21 is
// measured, and 80x24 is set back. ToDesignCeil rounds up, so the design size never comes out
// smaller than the widget needs.
Size WidgetPeer::NaturalSize() {
  gint width = 0, height = 0;
  gtk_widget_get_size_request(outer_, &width, &height);
  gtk_widget_set_size_request(outer_, -1, -1);
  GtkRequisition natural{};
  gtk_widget_size_request(outer_, &natural);
  gtk_widget_set_size_request(outer_, width, height);
  return Size{ToDesignCeil(natural.width), ToDesignCeil(natural.height)};
}

void WidgetPeer::GrabFocus() {
  // Widgets that cannot take focus are ignored without error.
  if (gtk_widget_get_can_focus(widget_)) gtk_widget_grab_focus(widget_);
}

void WidgetPeer::RepaintNow() {
  gtk_widget_queue_draw(outer_);
  // Processing the updates makes the expose happen now instead of on a later idle pass of the main
  // loop.
  if (GdkWindow* window = gtk_widget_get_window(outer_)) gdk_window_process_updates(window, TRUE);
}

// Returns the scrolled window and sets tree to the tree view inside it. Interactive search is
// turned off, so typing does not open GTK's search box.
GtkWidget* NewScrolledTreeView(GtkTreeModel* model, GtkWidget*& tree) {
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  tree = model ? gtk_tree_view_new_with_model(model) : gtk_tree_view_new();
  gtk_tree_view_set_enable_search(GTK_TREE_VIEW(tree), FALSE);
  gtk_container_add(GTK_CONTAINER(scroller), tree);
  return scroller;
}

}  // namespace tk::gtk
