#include "ListBox.h"

#include <algorithm>

namespace tk {

ListBox::ListBox(Container& parent) : Control(&parent) {
  SetBounds(0, 0, 150, 100);
  AttachPeer(backend::CreatePeer(*this));
}

backend::ListBoxPeer* ListBox::ListPeer() const {
  return static_cast<backend::ListBoxPeer*>(Peer());
}

void ListBox::ItemsChanged() {
  CountAppended();
  if (maxLines_ > 0 && (items_.size() > maxLines_ || bytes_ > maxBytes_)) DropOldest();
  if (itemIndex_ >= Count()) itemIndex_ = -1;
  if (auto* peer = ListPeer()) peer->ItemsChanged();
}

void ListBox::AddItem(std::string line) {
  items_.push_back(std::move(line));
  ItemsChanged();
}

void ListBox::Clear() {
  items_.clear();
  dropped_ = 0;
  ItemsChanged();
}

void ListBox::SetLineLimit(std::size_t maxLines, std::size_t maxBytes, DroppedLinesNote note) {
  maxLines_ = maxLines;
  maxBytes_ = maxBytes;
  note_ = std::move(note);
  ItemsChanged();
}

void ListBox::CountAppended() {
  if (items_.size() < counted_) {  // emptied by its owner: count afresh
    counted_ = 0;
    bytes_ = 0;
    if (items_.empty()) dropped_ = 0;
  }
  for (; counted_ < items_.size(); ++counted_) bytes_ += items_[counted_].size();
}

void ListBox::DropOldest() {
  // What stays, the new note included, fits nine tenths of the bound, so that
  // lines are dropped in large steps rather than one at a time.
  const std::size_t keepLines = std::max<std::size_t>(1, maxLines_ - maxLines_ / 10);
  const std::size_t keepBytes = maxBytes_ - maxBytes_ / 10;
  const bool hadNote = dropped_ > 0;
  // Lines [0, first) go, the newest line always stays; the note takes the
  // place of line first - 1.
  std::size_t first = items_.size() + 1 > keepLines ? items_.size() + 1 - keepLines : 1;
  first = std::min(first, items_.size() - 1);
  std::size_t bytes = bytes_;
  for (std::size_t i = 0; i < first; ++i) bytes -= items_[i].size();
  while (first + 1 < items_.size() && bytes > keepBytes) bytes -= items_[first++].size();
  if (first == 0) return;  // one line alone: it stays
  dropped_ += first - (hadNote ? 1 : 0);
  std::string note = note_ ? note_(dropped_) : std::string();
  bytes_ = bytes + note.size();
  items_[first - 1] = std::move(note);
  items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(first - 1));
  counted_ = items_.size();
  const int removed = static_cast<int>(first - 1);
  itemIndex_ = itemIndex_ >= static_cast<int>(first) ? itemIndex_ - removed : -1;
  if (auto* peer = ListPeer()) peer->OldestLinesRemoved(removed);
}

void ListBox::SetItemIndex(int index) {
  if (index < -1 || index >= Count()) index = -1;
  if (index == itemIndex_) return;
  itemIndex_ = index;
  if (auto* peer = ListPeer()) peer->SelectionChanged();
  if (OnSelectionChange) OnSelectionChange(*this);
}

void ListBox::DoSelect(int index) { SetItemIndex(index); }

int ListBox::ItemAtPos(int x, int y) const {
  auto* peer = ListPeer();
  return peer ? peer->ItemAtPos(x, y) : -1;
}

}  // namespace tk
