// The smallest size a window's layout allows: the client size below which
// its controls, following their anchors, would leave their container or run
// into each other. Text sizes come from the backend, so the result holds for
// the fonts and screen density in use.
#pragma once

#include <vector>

#include "Control.h"

namespace tk {

// The smallest client size, from atLeast up to the present one, at which
// every child of each container still lies inside it and no two children
// that are apart now overlap; stretched children keep a size above 0. For
// containers that share one client size, such as the pages of a page
// control. Children already outside their container, or filling it, are not
// looked at. Hidden children count: they may be shown at any size.
Size SmallestFittingClientSize(const std::vector<const Container*>& containers, Size atLeast);

// Whether the container's children fit at that client size, as above.
bool ChildrenFit(const Container& container, Size client);

}  // namespace tk
