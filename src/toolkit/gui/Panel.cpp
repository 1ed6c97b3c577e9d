/*
 * Places visible children in a grid whenever a flow is set and redoes it on every flow, auto-size,
 * minimum-size, child or client-size change. With auto size it then resizes the panel around that
 * grid. Every setter and both overrides lead into Relayout, and children keep their own sizes;
 * only their positions change.
 */
#include "Panel.h"

#include <algorithm>
#include <vector>

namespace tk {

Panel::Panel(Container& parent) : Container(&parent) {
  SetBounds(0, 0, 170, 50);
  AttachPeer(backend::CreatePeer(*this));
}

void Panel::SetFlow(const FlowLayout& flow) {
  flow_ = flow;
  Relayout();
}

void Panel::SetAutoSize(bool on) {
  autoSize_ = on;
  Relayout();
}

void Panel::SetMinSize(int width, int height) {
  minSize_ = Size{width, height};
  Relayout();
}

void Panel::ChildrenChanged() { Relayout(); }
void Panel::ClientSizeChanged() { Relayout(); }

void Panel::Relayout() {
  // laying_ stops the recursion when moving children or resizing the panel calls back into
  // Relayout. A perLine of 0 or less leaves every child where it is.
  if (laying_ || flow_.perLine <= 0) return;
  laying_ = true;
  std::vector<Control*> shown;
  for (Control* child : Children())
    if (child->Visible()) shown.push_back(child);

  const std::size_t perLine = static_cast<std::size_t>(flow_.perLine);
  // Rounded-up line count: 5 children at 2 per line give 3 lines, the last holding one child.
  const std::size_t lines = (shown.size() + perLine - 1) / perLine;
  std::vector<int> columnWidth(perLine, 0);
  std::vector<int> lineHeight(lines, 0);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    columnWidth[i % perLine] = std::max(columnWidth[i % perLine], shown[i]->Width());
    lineHeight[i / perLine] = std::max(lineHeight[i / perLine], shown[i]->Height());
  }

  int y = flow_.margin;
  for (std::size_t line = 0; line < lines; ++line) {
    int x = flow_.margin;
    for (std::size_t column = 0; column < perLine; ++column) {
      std::size_t i = line * perLine + column;
      if (i >= shown.size()) break;
      Control* child = shown[i];
      int top = y + (lineHeight[line] - child->Height()) / 2;
      child->SetBounds(x, top, child->Width(), child->Height());
      x += columnWidth[column] + flow_.spacing;
    }
    y += lineHeight[line] + flow_.spacing;
  }

  if (autoSize_) {
    int contentWidth = 2 * flow_.margin;
    // Only the columns actually used count: a single child with 3 per line gives one column and no
    // spacing.
    int usedColumns = static_cast<int>(std::min(perLine, shown.size()));
    for (int c = 0; c < usedColumns; ++c) contentWidth += columnWidth[static_cast<std::size_t>(c)];
    if (usedColumns > 1) contentWidth += flow_.spacing * (usedColumns - 1);
    int contentHeight = 2 * flow_.margin;
    for (int h : lineHeight) contentHeight += h;
    if (lines > 1) contentHeight += flow_.spacing * static_cast<int>(lines - 1);
    // The frame around the client area stays as it is.
    int frameWidth = Width() - ClientWidth();
    int frameHeight = Height() - ClientHeight();
    SetBounds(Left(), Top(), std::max(minSize_.width, contentWidth + frameWidth),
              std::max(minSize_.height, contentHeight + frameHeight));
  }
  laying_ = false;
}

}  // namespace tk
