// Shape: a windowless drawing area painted with cairo.
#include <cmath>

#include "Shape.h"
#include "gtk/GtkSupport.h"

namespace tk::backend {
namespace {

using namespace tk::gtk;

// Any change to a drawing property only queues a redraw. The expose handler then draws the shape
// from the Shape's current values each time.
class ShapePeer final : public Peer<ControlPeer> {
 public:
  explicit ShapePeer(Shape& shape) : Peer(shape), shape_(shape) {
    GtkWidget* area = gtk_drawing_area_new();
    // Windowless, like a label or an image: it paints on its parent's window
    // in creation order, so controls created after it show on top of it.
    gtk_widget_set_has_window(area, FALSE);
    Adopt(area, area);
    Connect(area, "expose-event", Signal(+[](GtkWidget* w, GdkEventExpose*, gpointer data) -> gboolean {
              PeerFrom<ShapePeer>(data)->Draw(w);
              // Returning TRUE tells GTK that the expose has been handled, so no other handler
              // paints the area.
              return TRUE;
            }));
  }

 protected:
  void Apply(Property what) override {
    if (what == Property::ShapeKind || what == Property::Brush || what == Property::Pen)
      gtk_widget_queue_draw(outer_);
    else
      ApplyCommon(what);
  }

 private:
  // An RGB color has 8-bit channels and is divided by 255. Any other color falls back to the
  // widget style's normal background, whose 16-bit channels are divided by 65535.
  void SetSource(cairo_t* cr, GtkWidget* w, Color color) {
    if (color.IsRgb()) {
      cairo_set_source_rgb(cr, color.Red() / 255.0, color.Green() / 255.0, color.Blue() / 255.0);
    } else {
      GdkColor c = gtk_widget_get_style(w)->bg[GTK_STATE_NORMAL];
      cairo_set_source_rgb(cr, c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0);
    }
  }

  void Draw(GtkWidget* w) {
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    // A windowless widget draws on its parent's GdkWindow. The clip keeps the drawing inside this
    // widget's allocation, and the translation makes 0,0 its top-left corner.
    cairo_t* cr = gdk_cairo_create(gtk_widget_get_window(w));
    cairo_rectangle(cr, a.x, a.y, a.width, a.height);
    cairo_clip(cr);
    cairo_translate(cr, a.x, a.y);
    // The pen is never thinner than one screen pixel, even when ToScreen(1) rounds down to 0.
    double pen = std::max(1, ToScreen(1));  // one design pixel
    // The path is inset by half the pen, so the stroke, which is centered on the path, stays
    // inside the allocation. For example, at 40x20 with a 2-pixel pen, the rectangle runs from 1,1
    // with size 38x18, and the stroke covers 0 to 40.
    double half = pen / 2;
    double width = a.width, height = a.height;
    switch (shape_.Kind()) {
      case ShapeKind::Rectangle:
        cairo_rectangle(cr, half, half, width - pen, height - pen);
        break;
      case ShapeKind::RoundRect: {
        // The corner radius is a quarter of the shorter side: 5 for a 40x20 shape.
        double r = std::min(width, height) / 4;
        double x = half, y = half, wd = width - pen, ht = height - pen;
        // A new sub-path keeps the first arc from being joined by a line to any earlier current
        // point.
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + wd - r, y + r, r, -M_PI / 2, 0);
        cairo_arc(cr, x + wd - r, y + ht - r, r, 0, M_PI / 2);
        cairo_arc(cr, x + r, y + ht - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        break;
      }
      case ShapeKind::Circle:
        cairo_arc(cr, width / 2, height / 2, (std::min(width, height) - pen) / 2, 0, 2 * M_PI);
        break;
      case ShapeKind::Ellipse:
        // The scale is wrapped in save and restore, so only the path is stretched. The line width
        // set later stays a round pen, not an elliptical one.
        cairo_save(cr);
        cairo_translate(cr, width / 2, height / 2);
        cairo_scale(cr, (width - pen) / 2, (height - pen) / 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        break;
    }
    SetSource(cr, w, shape_.BrushColor());
    // fill_preserve keeps the path, so the same outline can be stroked with the pen color.
    cairo_fill_preserve(cr);
    SetSource(cr, w, shape_.PenColor());
    cairo_set_line_width(cr, pen);
    cairo_stroke(cr);
    cairo_destroy(cr);
  }

  Shape& shape_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(Shape& shape) { return std::make_unique<ShapePeer>(shape); }

}  // namespace tk::backend
