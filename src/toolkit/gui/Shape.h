// Shape: a filled figure (rectangle, rounded rectangle, circle, ellipse)
// with an outline one design pixel wide. A circle takes the largest circle
// centred in the bounds.
#pragma once

#include "Control.h"

namespace tk {

enum class ShapeKind { Rectangle, RoundRect, Circle, Ellipse };

class Shape : public Control {
 public:
  ShapeKind Kind() const { return kind_; }
  void SetKind(ShapeKind kind);
  Color BrushColor() const { return brush_; }
  void SetBrushColor(Color color);
  Color PenColor() const { return pen_; }
  void SetPenColor(Color color);

 private:
  friend class Container;
  explicit Shape(Container& parent);
  ShapeKind kind_ = ShapeKind::Rectangle;
  Color brush_ = colors::White;
  Color pen_ = colors::Black;
};

}  // namespace tk
