// List box: a column of text lines with at most one selected line.
//
// Items() may be handed to code that appends lines (a log); call
// ItemsChanged() afterwards so the list shows them. AddItem does both.
// With a line limit, ItemsChanged also drops the oldest lines.
#pragma once

#include <cstddef>
#include <cstdint>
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

  // Bounds the list: once it holds more than maxLines lines or maxBytes bytes
  // of text, the oldest lines go, down to nine tenths of the bound, and the
  // first line becomes note(the number of lines dropped so far). Lines are
  // expected to be appended only.
  using DroppedLinesNote = std::function<std::string(std::uint64_t dropped)>;
  void SetLineLimit(std::size_t maxLines, std::size_t maxBytes, DroppedLinesNote note);
  std::uint64_t DroppedLines() const { return dropped_; }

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
  // Counts the bytes of lines appended since the last call.
  void CountAppended();
  void DropOldest();
  StringList items_;
  int itemIndex_ = -1;
  std::size_t maxLines_ = 0;  // 0: no limit
  std::size_t maxBytes_ = 0;
  DroppedLinesNote note_;
  std::uint64_t dropped_ = 0;  // items_[0] is the note while not 0
  std::size_t counted_ = 0;    // lines whose bytes are in bytes_
  std::size_t bytes_ = 0;
};

}  // namespace tk
