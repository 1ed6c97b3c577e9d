/*
 * Finds the smallest client size at which the children of every given container keep their layout.
 * At that size each child stays inside the area, stretched children keep a positive size, and no
 * two children that were apart start to overlap. SmallestFittingClientSize starts from the larger
 * of the requested minimum and each container's current size. It then binary-searches the width at
 * full height, and after that the height at the found width. The search assumes that a size which
 * fits keeps fitting as it grows.
 */
#include "FittingSize.h"

#include <algorithm>

namespace tk {
namespace {

bool Inside(const Rect& r, Size area) {
  return r.left >= 0 && r.top >= 0 && r.Right() <= area.width && r.Bottom() <= area.height;
}

bool Overlap(const Rect& a, const Rect& b) {
  return a.left < b.Right() && b.left < a.Right() && a.top < b.Bottom() && b.top < a.Bottom();
}

// The smallest value in [low, high] for which fits holds, given that it
// holds for high and, once it holds, for every larger value.
template <class Fits>
int SmallestFitting(int low, int high, Fits fits) {
  while (low < high) {
    // Takes the midpoint without forming low+high, which avoids overflow.
    const int middle = low + (high - low) / 2;
    // Example: low 100, high 300 gives middle 200. If 200 fits, high becomes 200; otherwise low
    // becomes 201.
    if (fits(middle))
      high = middle;
    else
      low = middle + 1;
  }
  return high;
}

}  // namespace

bool ChildrenFit(const Container& container, Size client) {
  const Size now = container.ClientSize();
  struct Placed {
    Rect now, then;
  };
  std::vector<Placed> placed;
  for (const Control* child : container.Children()) {
    // Client-aligned children fit any size, and children already outside the current area are left
    // out of the check.
    if (child->Align() == AlignMode::Client || !Inside(child->Bounds(), now)) continue;
    const Rect then = child->BoundsIn(client);
    // Only children whose size the anchors change must keep a positive width and height.
    const bool stretched = then.width != child->Width() || then.height != child->Height();
    if (!Inside(then, client) || (stretched && (then.width <= 0 || then.height <= 0)))
      return false;
    placed.push_back({child->Bounds(), then});
  }
  for (std::size_t i = 0; i < placed.size(); ++i)
    for (std::size_t j = i + 1; j < placed.size(); ++j)
      if (!Overlap(placed[i].now, placed[j].now) && Overlap(placed[i].then, placed[j].then))
        return false;
  return true;
}

Size SmallestFittingClientSize(const std::vector<const Container*>& containers, Size atLeast) {
  Size now = atLeast;
  for (const Container* c : containers) {
    now.width = std::max(now.width, c->ClientWidth());
    now.height = std::max(now.height, c->ClientHeight());
  }
  auto allFit = [&](Size size) {
    return std::all_of(containers.begin(), containers.end(),
                       [&](const Container* c) { return ChildrenFit(*c, size); });
  };
  // When even the starting size does not fit, it is returned as it is, with no search.
  if (!allFit(now)) return now;
  // The narrowest width at full height, then the lowest height at that width.
  const int width = SmallestFitting(atLeast.width, now.width,
                                    [&](int w) { return allFit(Size{w, now.height}); });
  const int height =
      SmallestFitting(atLeast.height, now.height, [&](int h) { return allFit(Size{width, h}); });
  return Size{width, height};
}

}  // namespace tk
