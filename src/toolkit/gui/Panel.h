// Panel: a container with a raised bevel. With a flow layout it places its
// visible children itself: PerLine children per line, left to right then top
// to bottom, in columns as wide as their widest child, each child centred
// vertically in its line, Margin around all and Spacing between children.
// With AutoSize it takes the size of that content, never less than MinSize.
#pragma once

#include "Control.h"

namespace tk {

struct FlowLayout {
  int perLine = 0;  // 0: children keep their own bounds
  int margin = 0;
  int spacing = 0;
};

class Panel : public Container {
 public:
  const FlowLayout& Flow() const { return flow_; }
  void SetFlow(const FlowLayout& flow);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  Size MinSize() const { return minSize_; }
  void SetMinSize(int width, int height);

 protected:
  void ChildrenChanged() override;
  void ClientSizeChanged() override;

 private:
  friend class Container;
  explicit Panel(Container& parent);
  void Relayout();
  FlowLayout flow_;
  bool autoSize_ = false;
  Size minSize_;
  bool laying_ = false;
};

}  // namespace tk
