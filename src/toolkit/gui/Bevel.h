// Bevel: a sunken or raised line or box, drawn for visual grouping.
#pragma once

#include "Control.h"

namespace tk {

enum class BevelShape { Box, Frame, TopLine, BottomLine, LeftLine, RightLine };
enum class BevelStyle { Lowered, Raised };

class Bevel : public Control {
 public:
  BevelShape Shape() const { return shape_; }
  void SetShape(BevelShape shape);
  BevelStyle Style() const { return style_; }
  void SetStyle(BevelStyle style);

 private:
  friend class Container;
  explicit Bevel(Container& parent);
  BevelShape shape_ = BevelShape::Box;
  BevelStyle style_ = BevelStyle::Lowered;
};

}  // namespace tk
