/*
 * Keeps a bar's range and position consistent and tells the backend which property changed.
 */
#include "ProgressBar.h"

#include <algorithm>

namespace tk {

ProgressBar::ProgressBar(Container& parent) : Control(&parent) {
  SetBounds(0, 0, 100, 20);
  AttachPeer(backend::CreatePeer(*this));
}

void ProgressBar::SetMax(int max) {
  max_ = std::max(0, max);
  // Lowering the maximum pulls the position in with it; the range is notified even when it did not
  // change.
  position_ = std::clamp(position_, 0, max_);
  Notify(backend::Property::Range);
}

void ProgressBar::SetPosition(int position) {
  position = std::clamp(position, 0, max_);
  if (position == position_) return;
  position_ = position;
  Notify(backend::Property::BarPosition);
}

void ProgressBar::SetStyle(ProgressStyle style) {
  if (style == style_) return;
  style_ = style;
  Notify(backend::Property::BarStyle);
}

void ProgressBar::SetSmooth(bool on) {
  smooth_ = on;
  Notify(backend::Property::Smooth);
}

double ProgressBar::Fraction() const {
  // A maximum of 0 also forces the position to 0, so the share is 0.
  if (max_ <= 0) return 0.0;
  return static_cast<double>(position_) / static_cast<double>(max_);
}

}  // namespace tk
