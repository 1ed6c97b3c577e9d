// Bevel: a drawing area painted with the theme's shadow and line styles.
#include "Bevel.h"
#include "gtk/GtkSupport.h"

namespace tk::backend {
namespace {

using namespace tk::gtk;

// Peer for a Bevel: owns a GtkDrawingArea and repaints it on every expose from the bevel's current
// style and shape.
class BevelPeer final : public Peer<ControlPeer> {
 public:
  explicit BevelPeer(Bevel& bevel) : Peer(bevel), bevel_(bevel) {
    GtkWidget* area = gtk_drawing_area_new();
    Adopt(area, area);
    // Returning TRUE tells GTK the expose was fully handled by Draw.
    Connect(area, "expose-event", Signal(+[](GtkWidget* w, GdkEventExpose* event, gpointer data) -> gboolean {
              PeerFrom<BevelPeer>(data)->Draw(w, event);
              return TRUE;
            }));
  }

 protected:
  void Apply(Property what) override {
    // A kind change only needs a repaint, because Draw reads Style and Shape again each time;
    // every other property goes to the shared handling.
    if (what == Property::BevelKind)
      gtk_widget_queue_draw(outer_);
    else
      ApplyCommon(what);
  }

 private:
  void Draw(GtkWidget* w, GdkEventExpose* event) {
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    GtkStyle* style = gtk_widget_get_style(w);
    GdkWindow* window = gtk_widget_get_window(w);
    // A Lowered bevel paints an etched-in shadow; any other style paints etched-out.
    GtkShadowType shadow = bevel_.Style() == BevelStyle::Lowered ? GTK_SHADOW_ETCHED_IN
                                                                 : GTK_SHADOW_ETCHED_OUT;
    // Painting is clipped to the exposed region of the event.
    GdkRectangle* area = &event->area;
    switch (bevel_.Shape()) {
      case BevelShape::Box:
      case BevelShape::Frame:
        gtk_paint_shadow(style, window, GTK_STATE_NORMAL, shadow, area, w, "bevel", 0, 0,
                         a.width, a.height);
        break;
      case BevelShape::TopLine:
        gtk_paint_hline(style, window, GTK_STATE_NORMAL, area, w, "bevel", 0, a.width, 0);
        break;
      case BevelShape::BottomLine:
        // The line starts ythickness pixels above the bottom edge, so a line that thick ends on
        // the edge: height 20 and ythickness 2 draw at y 18.
        gtk_paint_hline(style, window, GTK_STATE_NORMAL, area, w, "bevel", 0, a.width,
                        a.height - style->ythickness);
        break;
      case BevelShape::LeftLine:
        gtk_paint_vline(style, window, GTK_STATE_NORMAL, area, w, "bevel", 0, a.height, 0);
        break;
      case BevelShape::RightLine:
        // Same as the bottom line, along x: width 30 and xthickness 2 draw at x 28.
        gtk_paint_vline(style, window, GTK_STATE_NORMAL, area, w, "bevel", 0, a.height,
                        a.width - style->xthickness);
        break;
    }
  }

  Bevel& bevel_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(Bevel& bevel) { return std::make_unique<BevelPeer>(bevel); }

}  // namespace tk::backend
