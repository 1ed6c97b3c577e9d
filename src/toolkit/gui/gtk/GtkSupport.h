// Shared parts of the GTK 2 peers: the widget peer base, scaling between
// design and screen pixels, colour, font, key and modifier conversions.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

#include "Application.h"
#include "Backend.h"
#include "Control.h"

namespace tk {
class ImageList;
struct RgbaImage;
}

namespace tk::gtk {

GdkColor ToGdk(Color color);
// The theme's font with the style's weight; free with
// pango_font_description_free.
PangoFontDescription* FontOf(const FontStyle& font);
ShiftState ShiftOf(guint state);
std::uint16_t KeyCodeOf(guint keyval);
// The picture at index, size design pixels, as a pixbuf the cache keeps.
GdkPixbuf* PixbufOf(const ImageList* images, int index, int size);
// A new pixbuf with the picture's pixels; free with g_object_unref.
GdkPixbuf* NewPixbuf(const RgbaImage& picture);
GtkWindow* WindowOf(const Control* control);
// Corrects GTK's built-in theme where it misleads; no change under an
// installed theme. Called once, after GTK is initialised.
void MendBuiltInTheme();
// A tree view without interactive search inside a framed scrolled window
// that scrolls as needed; returns the scrolled window.
GtkWidget* NewScrolledTreeView(GtkTreeModel* model, GtkWidget*& tree);

// A signal handler (a captureless lambda turned into a function pointer) as
// GLib takes it.
template <class Function>
GCallback Signal(Function* function) {
  return reinterpret_cast<GCallback>(function);
}

// Runs a native event's handling at the event boundary; also keeps C++
// exceptions out of GTK's C frames.
void AtEventBoundary(const std::function<void()>& handling);

// The GTK side of every peer. outer_ is placed in the parent's client area,
// widget_ receives input and shows the text.
class WidgetPeer {
 public:
  explicit WidgetPeer(Control& owner) : owner_(owner) {}
  virtual ~WidgetPeer();
  WidgetPeer(const WidgetPeer&) = delete;
  WidgetPeer& operator=(const WidgetPeer&) = delete;

  // Containers: the GtkFixed their children are placed in.
  virtual GtkWidget* ClientArea() { return nullptr; }
  GtkWidget* Widget() const { return widget_; }
  GtkWidget* Outer() const { return outer_; }
  static WidgetPeer* Of(const Control* control);

 protected:
  // Takes the widgets, places outer in the parent's client area, shows the
  // inner ones and applies the owner's current state.
  void Adopt(GtkWidget* outer, GtkWidget* widget);
  // Reports the client area's size to the owner (containers).
  void TrackClientArea(GtkWidget* fixed);
  // The handler's data is the WidgetPeer part of the peer: PeerFrom turns it
  // back into the whole peer. Disconnected when the peer goes.
  void Connect(GtkWidget* target, const char* signal, GCallback callback);
  void ApplyCommon(backend::Property what);
  virtual void ApplyBounds();
  virtual void ApplyVisible();
  virtual void ApplyBackground();
  virtual void ApplyFont();
  // Widget that shows the text (a button's label, for instance).
  virtual GtkWidget* TextWidget() { return widget_; }
  Size NaturalSize();
  void GrabFocus();
  void RepaintNow();

  Control& owner_;
  GtkWidget* outer_ = nullptr;
  GtkWidget* widget_ = nullptr;

 private:
  std::vector<GtkWidget*> connected_;
};

template <class Derived>
Derived* PeerFrom(gpointer data) {
  return static_cast<Derived*>(static_cast<WidgetPeer*>(data));
}

// Joins a backend interface with the GTK peer base; concrete peers override
// Apply for their own properties and call ApplyCommon for the rest.
template <class Interface>
class Peer : public Interface, public WidgetPeer {
 public:
  explicit Peer(Control& owner) : WidgetPeer(owner) {}
  void Changed(backend::Property what) override { Apply(what); }
  Size PreferredSize(int) override { return NaturalSize(); }
  void SetFocus() override { GrabFocus(); }
  void Repaint() override { RepaintNow(); }

 protected:
  virtual void Apply(backend::Property what) { ApplyCommon(what); }
};

}  // namespace tk::gtk
