// Shape: a filled figure with an outline, drawn by this backend with GDI.
#include <algorithm>

#include "Shape.h"
#include "win32/Win32Support.h"

namespace tk::backend {
namespace {

using namespace tk::win32;

class ShapePeer final : public Peer<ControlPeer> {
 public:
  explicit ShapePeer(Shape& shape) : Peer(shape), shape_(shape) { Create(PaintedClass, 0, 0); }

  // The preferred size is simply the model's current size.
  Size PreferredSize(int) override { return Size{shape_.Width(), shape_.Height()}; }

  bool IsPainted() const override { return true; }

  void PaintContent(HDC dc, const RECT& client) override {
    // At least one screen pixel, so the outline stays visible when the scale shrinks it below one.
    int penWidth = std::max(1, ToScreen(1));  // one design pixel
    // PS_INSIDEFRAME draws a wide pen inside the figure's bounds, so the outline is not cut off at
    // the window edge.
    HPEN pen = CreatePen(PS_INSIDEFRAME, penWidth, ShapeColor(shape_.PenColor()));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The brush comes from the BrushOf cache and is not deleted here; only the pen made above is
    // deleted, after both old objects are selected back.
    HGDIOBJ oldBrush = SelectObject(dc, BrushOf(ShapeColor(shape_.BrushColor())));
    int width = client.right - client.left, height = client.bottom - client.top;
    // The shorter edge: it gives the rounded corners' size and the circle's diameter; for a 100 by
    // 60 area the circle is 60 wide and starts 20 pixels from the left.
    int side = std::min(width, height);
    switch (shape_.Kind()) {
      case ShapeKind::Rectangle:
        Rectangle(dc, client.left, client.top, client.right, client.bottom);
        break;
      case ShapeKind::RoundRect:
        RoundRect(dc, client.left, client.top, client.right, client.bottom, side / 2, side / 2);
        break;
      case ShapeKind::Circle: {
        int left = client.left + (width - side) / 2, top = client.top + (height - side) / 2;
        Ellipse(dc, left, top, left + side, top + side);
        break;
      }
      case ShapeKind::Ellipse:
        Ellipse(dc, client.left, client.top, client.right, client.bottom);
        break;
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  }

 protected:
  void Apply(Property what) override {
    // Drawing properties only invalidate, without erase, because PaintBeneath fills the background
    // anyway; a caption is never shown.
    if (what == Property::ShapeKind || what == Property::Brush || what == Property::Pen)
      InvalidateRect(hwnd_, nullptr, FALSE);
    else if (what != Property::Caption)
      ApplyCommon(what);
  }

 private:
  // A theme colour is the colour around the shape.
  COLORREF ShapeColor(Color color) const {
    return color.IsRgb() ? ToColorRef(color) : ParentBackgroundColorRef();
  }

  Shape& shape_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(Shape& shape) { return std::make_unique<ShapePeer>(shape); }

}  // namespace tk::backend
