// The rows selected in a list view, as the tests of the lists compare them.
#pragma once

#include <vector>

#include "Gui.h"

namespace tfmtest {

// The indices of the list's selected rows, top to bottom.
inline std::vector<int> SelectedRows(const tk::ListView& list) {
  std::vector<int> rows;
  for (int i = 0; i < list.Count(); ++i)
    if (list.Item(i).Selected()) rows.push_back(i);
  return rows;
}

}  // namespace tfmtest
