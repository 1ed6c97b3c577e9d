#include "ListBox.h"

namespace tk {

ListBox::ListBox(Container& parent) : Control(&parent) {
  SetBounds(0, 0, 150, 100);
  AttachPeer(backend::CreatePeer(*this));
}

backend::ListBoxPeer* ListBox::ListPeer() const {
  return static_cast<backend::ListBoxPeer*>(Peer());
}

void ListBox::ItemsChanged() {
  if (itemIndex_ >= Count()) itemIndex_ = -1;
  if (auto* peer = ListPeer()) peer->ItemsChanged();
}

void ListBox::AddItem(std::string line) {
  items_.push_back(std::move(line));
  ItemsChanged();
}

void ListBox::Clear() {
  items_.clear();
  ItemsChanged();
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
