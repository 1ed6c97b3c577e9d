/*
 * Stores a shape's figure and colours and tells the backend of each change; only an unchanged
 * brush colour is skipped.
 */
#include "Shape.h"

namespace tk {

Shape::Shape(Container& parent) : Control(&parent) {
  SetBounds(0, 0, 65, 65);
  AttachPeer(backend::CreatePeer(*this));
}

void Shape::SetKind(ShapeKind kind) {
  kind_ = kind;
  Notify(backend::Property::ShapeKind);
}

void Shape::SetBrushColor(Color color) {
  if (color == brush_) return;
  brush_ = color;
  Notify(backend::Property::Brush);
}

void Shape::SetPenColor(Color color) {
  pen_ = color;
  Notify(backend::Property::Pen);
}

}  // namespace tk
