#include "Label.h"

namespace tk {

Label::Label(Container& parent) : Control(&parent) {
  AttachPeer(backend::CreatePeer(*this));
  AdjustSize();
}

void Label::SetAutoSize(bool on) {
  autoSize_ = on;
  AdjustSize();
}

void Label::SetWordWrap(bool on) {
  if (wordWrap_ == on) return;
  wordWrap_ = on;
  Notify(backend::Property::WordWrap);
  AdjustSize();
}

void Label::SetFocusControl(Control* control) {
  focusControl_ = control;
  Notify(backend::Property::FocusControl);
}

void Label::SetShowAccelChar(bool on) {
  if (showAccelChar_ == on) return;
  showAccelChar_ = on;
  Notify(backend::Property::Caption);
  AdjustSize();
}

void Label::ContentChanged() { AdjustSize(); }

void Label::BoundsChanged() {
  // An auto-sized label keeps the size of its text wherever it is placed; a
  // wrapped one keeps its new width and takes the height of the text.
  AdjustSize();
}

int Label::HeightAtWidth(int width, int height) const {
  return autoSize_ && wordWrap_ ? PreferredSizeAt(width).height : height;
}

void Label::AdjustSize() {
  if (!autoSize_ || adjusting_) return;
  adjusting_ = true;
  Size size = PreferredSize();
  Rect r = Bounds();
  if (!wordWrap_) r.width = size.width;
  r.height = size.height;
  SetBounds(r);
  adjusting_ = false;
}

}  // namespace tk
