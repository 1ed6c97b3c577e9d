/*
 * A Bevel starts at 50 by 50. Both setters store their value and report the same BevelKind
 * property to the peer.
 */
#include "Bevel.h"

namespace tk {

Bevel::Bevel(Container& parent) : Control(&parent) {
  SetBounds(0, 0, 50, 50);
  AttachPeer(backend::CreatePeer(*this));
}

void Bevel::SetShape(BevelShape shape) {
  shape_ = shape;
  Notify(backend::Property::BevelKind);
}

void Bevel::SetStyle(BevelStyle style) {
  style_ = style;
  Notify(backend::Property::BevelKind);
}

}  // namespace tk
