// Progress bar: Normal shows Position within 0..Max; Marquee runs an
// endless indicator that shows no position. Smooth draws without segments.
#pragma once

#include "Control.h"

namespace tk {

enum class ProgressStyle { Normal, Marquee };

class ProgressBar : public Control {
 public:
  int Max() const { return max_; }
  // A negative maximum counts as 0.
  void SetMax(int max);
  int Position() const { return position_; }
  // Kept within 0..Max.
  void SetPosition(int position);
  ProgressStyle Style() const { return style_; }
  void SetStyle(ProgressStyle style);
  bool Smooth() const { return smooth_; }
  void SetSmooth(bool on);
  // Share of the range that Position covers, 0 to 1.
  double Fraction() const;

 private:
  friend class Container;
  explicit ProgressBar(Container& parent);
  int max_ = 100;
  int position_ = 0;
  ProgressStyle style_ = ProgressStyle::Normal;
  bool smooth_ = false;
};

}  // namespace tk
