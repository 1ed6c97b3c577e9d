/*
 * Keeps a list view's rows as owned ListItem objects and reports changes to the backend peer by
 * row index. Between BeginUpdate and EndUpdate new rows are queued unannounced. AnnounceInserted
 * later reports them in row order, and every other peer notification calls it first, so the peer
 * never hears of a row it does not know. Items find their row by pointer with a hint, because
 * handlers may insert or delete rows. Selection and focus changes go through ChangeSelected and
 * ChangeFocused, which fire OnChange and OnSelectItem.
 */
#include "ListView.h"

#include <algorithm>

namespace tk {

// A live item knows where it was last found.
int ListItem::Index() const { return owner_->Find(this, indexHint_); }

void ListItem::SetCaption(std::string caption) {
  // Setters return early on an equal value, so the owner, its peer and OnChange hear only of real
  // changes.
  if (caption == caption_) return;
  caption_ = std::move(caption);
  owner_->ItemContentChanged(*this, ItemChange::Text);
}

void ListItem::SetImageIndex(int index) {
  if (index == image_) return;
  image_ = index;
  owner_->ItemContentChanged(*this, ItemChange::Image);
}

void ListItem::AddSubItem(std::string text) {
  subItems_.push_back(std::move(text));
  owner_->ItemContentChanged(*this, ItemChange::Text);
}

void ListItem::SetSubItem(int index, std::string text) {
  // A negative index is ignored; one past the end grows the sub-items with empty strings, e.g.
  // index 3 on an item with one sub-item leaves four.
  if (index < 0) return;
  if (index >= SubItemCount()) subItems_.resize(static_cast<std::size_t>(index) + 1);
  subItems_[static_cast<std::size_t>(index)] = std::move(text);
  owner_->ItemContentChanged(*this, ItemChange::Text);
}

void ListItem::SetSelected(bool selected) {
  if (selected == selected_) return;
  // In single-select mode other selected rows are deselected first; if their handlers deleted this
  // item or already selected it, nothing more is done.
  if (selected && !owner_->multiSelect_) {
    for (int i = 0; i < owner_->Count(); ++i) {
      ListItem& other = owner_->Item(i);
      if (&other != this && other.selected_) owner_->ChangeSelected(other, false);
    }
    if (owner_->IndexOf(this) < 0 || selected_) return;  // a handler acted
  }
  owner_->ChangeSelected(*this, selected);
}

void ListItem::SetFocused(bool focused) {
  if (focused == focused_) return;
  // The old focused row loses the focus first; if a handler deleted this item meanwhile, it stays
  // unfocused.
  if (focused) {
    if (ListItem* old = owner_->ItemFocused()) owner_->ChangeFocused(*old, false);
    if (owner_->IndexOf(this) < 0) return;
  }
  owner_->ChangeFocused(*this, focused);
}

ListView::ListView(Container& parent) : Control(&parent) {
  SetBounds(0, 0, 250, 150);
  AttachPeer(backend::CreatePeer(*this));
}

backend::ListViewPeer* ListView::ListPeer() const {
  return static_cast<backend::ListViewPeer*>(Peer());
}

// Peers rebuild their rows from the items on these: every item must be
// known to them first.
void ListView::NotifyListProperty(backend::Property what) {
  AnnounceInserted();
  Notify(what);
}

void ListView::AddColumn(const ListColumn& column) {
  columns_.push_back(column);
  NotifyListProperty(backend::Property::Columns);
}

void ListView::SetColumnWidth(int index, int width) {
  columns_.at(index).width = width;
  NotifyListProperty(backend::Property::Columns);
}

// Callers switch it on for every row they add: only a change reaches the
// peer, which sizes the column from every row when it goes on.
void ListView::SetColumnAutoSize(int index, bool on) {
  if (columns_.at(index).autoSize == on) return;
  columns_.at(index).autoSize = on;
  NotifyListProperty(backend::Property::Columns);
}

ListItem& ListView::InsertItem(int index) {
  // Clamping makes a negative index insert at the front and one past the end append. During an
  // update the row is only queued; otherwise the peer hears of it at once.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, std::unique_ptr<ListItem>(new ListItem(*this)));
  ListItem& item = *items_[static_cast<std::size_t>(index)];
  item.indexHint_ = index;
  if (Updating()) {
    item.announced_ = false;
    unannounced_.push_back(&item);
  } else if (auto* peer = ListPeer()) {
    peer->ItemInserted(index);
  }
  return item;
}

void ListView::DeleteItem(int index) {
  // An out-of-range index is ignored. A row the peer never heard of is only dropped from the
  // queue; otherwise queued rows are announced first, so the deleted index means the same row to
  // the peer.
  if (index < 0 || index >= Count()) return;
  ListItem* item = items_[static_cast<std::size_t>(index)].get();
  if (!item->announced_) {
    std::erase(unannounced_, item);
    items_.erase(items_.begin() + index);
    return;
  }
  AnnounceInserted();
  items_.erase(items_.begin() + index);
  if (auto* peer = ListPeer()) peer->ItemDeleted(index);
}

void ListView::Clear() {
  // The queue holds pointers into the items, so it is emptied with them.
  unannounced_.clear();
  items_.clear();
  if (auto* peer = ListPeer()) peer->ItemsCleared();
}

int ListView::IndexOf(const ListItem* item) const { return Find(item, lastFound_); }

// Tries the hint and its neighbours, then scans every row; a hit refreshes the item's hint and
// lastFound_. E.g. hint 5 after one row was inserted above finds the item at 6 on the second
// probe.
int ListView::Find(const ListItem* item, int hint) const {
  if (item == nullptr) return -1;
  // Only the list's own pointers are looked into: the item may have been
  // deleted, and its pointer then dangles.
  auto at = [&](int i) { return items_[static_cast<std::size_t>(i)].get(); };
  auto found = [&](int i) {
    at(i)->indexHint_ = i;
    lastFound_ = i;
    return i;
  };
  // An insertion or deletion elsewhere moves an item by one row.
  for (int guess : {hint, hint + 1, hint - 1})
    if (guess >= 0 && guess < Count() && at(guess) == item) return found(guess);
  for (int i = 0; i < Count(); ++i)
    if (at(i) == item) return found(i);
  return -1;
}

void ListView::AnnounceInserted() {
  if (unannounced_.empty()) return;
  std::vector<std::pair<int, ListItem*>> rows;
  rows.reserve(unannounced_.size());
  // Rows are taken now, not at insertion, since later inserts may have moved them: inserting A at
  // 0 and then B at 0 queues A (now row 1) and B (row 0); sorted, the peer gets 0, then 1.
  for (ListItem* item : unannounced_) rows.emplace_back(item->Index(), item);
  unannounced_.clear();
  // In row order, every earlier row is known to the peer when one arrives.
  std::sort(rows.begin(), rows.end());
  auto* peer = ListPeer();
  for (auto& [index, item] : rows) {
    item->announced_ = true;
    if (peer) peer->ItemInserted(index);
  }
}

void ListView::BeginUpdate() {
  // Brackets nest by counting; only the outermost pair reaches the peer.
  if (updateDepth_++ == 0)
    if (auto* peer = ListPeer()) peer->BeginUpdate();
}

void ListView::EndUpdate() {
  // An EndUpdate without a BeginUpdate is ignored.
  if (updateDepth_ == 0) return;
  // Still inside the bracket, so that the peer sizes its columns once.
  if (updateDepth_ == 1) AnnounceInserted();
  if (--updateDepth_ == 0)
    if (auto* peer = ListPeer()) peer->EndUpdate();
}

void ListView::SetMultiSelect(bool on) {
  multiSelect_ = on;
  NotifyListProperty(backend::Property::ListOptions);
}

int ListView::SelectedCount() const {
  return static_cast<int>(std::count_if(items_.begin(), items_.end(),
                                        [](const auto& item) { return item->selected_; }));
}

ListItem* ListView::Selected() const {
  for (const auto& item : items_)
    if (item->selected_) return item.get();
  return nullptr;
}

ListItem* ListView::ItemFocused() const {
  // The first row found with the focus flag, or null.
  for (const auto& item : items_)
    if (item->focused_) return item.get();
  return nullptr;
}

void ListView::ClearSelection() {
  // A handler may delete rows: each is looked for by pointer before it is touched.
  std::vector<std::pair<ListItem*, int>> selected;
  for (int i = 0; i < Count(); ++i)
    if (Item(i).selected_) selected.emplace_back(&Item(i), i);
  for (auto [item, was] : selected)
    if (Find(item, was) >= 0) item->SetSelected(false);
}

void ListView::SetOptions(const ListOptions& options) {
  options_ = options;
  NotifyListProperty(backend::Property::ListOptions);
}

void ListView::SetDoubleBuffered(bool on) {
  options_.doubleBuffered = on;
  NotifyListProperty(backend::Property::ListOptions);
}

void ListView::SetSmallImages(const ImageList* images, int size) {
  images_ = images;
  imageSize_ = size;
  NotifyListProperty(backend::Property::SmallImages);
}

void ListView::ItemContentChanged(ListItem& item, ItemChange change) {
  // An item not yet announced reaches the peer with its content.
  if (item.announced_) {
    AnnounceInserted();
    if (auto* peer = ListPeer()) peer->ItemChanged(item.Index());
  }
  // OnChange fires for unannounced items too, though the peer is not told.
  if (OnChange) OnChange(*this, &item, change);
}

void ListView::ChangeSelected(ListItem& item, bool selected) {
  if (item.selected_ == selected) return;
  item.selected_ = selected;
  StateChanged(item, true);
}

void ListView::ChangeFocused(ListItem& item, bool focused) {
  if (item.focused_ == focused) return;
  item.focused_ = focused;
  StateChanged(item, false);
}

void ListView::StateChanged(ListItem& item, bool selectionChanged) {
  // The state is read before any callback, so OnSelectItem reports the change made here even if
  // OnChange flips the flag again.
  bool selected = item.selected_;
  AnnounceInserted();
  if (auto* peer = ListPeer()) peer->ItemStateChanged(item.Index());
  if (OnChange) OnChange(*this, &item, ItemChange::State);
  // The change handler may have deleted the item.
  if (selectionChanged && OnSelectItem && IndexOf(&item) >= 0) OnSelectItem(*this, &item, selected);
}

// Applies the user's selection, given as one flag per row; rows past the vector count as
// unselected. Rows and their old states are captured first, and each is looked for by pointer
// before use, because handlers may delete rows. ChangeSelected is used directly, so the given set
// is taken as it is, without single-select deselection; removals go before additions.
void ListView::ApplyUserSelection(int focusedRow, const std::vector<bool>& selected) {
  std::vector<ListItem*> rows;
  std::vector<bool> before;
  for (const auto& item : items_) {
    rows.push_back(item.get());
    before.push_back(item->selected_);
  }
  auto wanted = [&](std::size_t i) { return i < selected.size() && selected[i]; };

  // Focus moves first, through SetFocused, which takes it from the old focused row.
  if (focusedRow >= 0 && focusedRow < Count()) rows[static_cast<std::size_t>(focusedRow)]->SetFocused(true);
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (before[i] && !wanted(i) && Find(rows[i], static_cast<int>(i)) >= 0 && rows[i]->selected_)
      ChangeSelected(*rows[i], false);
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!before[i] && wanted(i) && Find(rows[i], static_cast<int>(i)) >= 0 && !rows[i]->selected_)
      ChangeSelected(*rows[i], true);
}

}  // namespace tk
