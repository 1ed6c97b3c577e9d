// List box: a column of text lines with at most one selected line.
//
// Items() may be handed to code that appends lines (a log); call
// ItemsChanged() afterwards so the list shows them. AddItem does both.
#pragma once

#include <functional>
#include <string>

#include "Control.h"
#include "Text.h"

namespace tk {

class ListBox : public Control {
 public:
  StringList& Items() { return items_; }
  const StringList& Items() const { return items_; }
  void ItemsChanged();
  void AddItem(std::string line);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }

  // The selected line, -1 for none.
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);
  bool Selected(int index) const { return index >= 0 && index == itemIndex_; }
  int SelectedCount() const { return itemIndex_ >= 0 ? 1 : 0; }

  // The line at a point of the client area, -1 for none.
  int ItemAtPos(int x, int y) const;

  std::function<void(ListBox& sender)> OnSelectionChange;

  // Backend entry point: the user selected this line (-1: none).
  void DoSelect(int index);

 private:
  friend class Container;
  explicit ListBox(Container& parent);
  backend::ListBoxPeer* ListPeer() const;
  StringList items_;
  int itemIndex_ = -1;
};

}  // namespace tk
