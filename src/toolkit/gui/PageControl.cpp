/*
 * Pages are containers parented to the page control, so the control's children are its pages and
 * their order gives the page indexes. The active index picks the one page that can count as
 * showing, and changes to it or to the tabs reach the backend through Notify.
 */
#include "PageControl.h"

#include <stdexcept>

namespace tk {

TabSheet::TabSheet(PageControl& pages) : Container(&pages) {
  SetAlign(AlignMode::Client);
  AttachPeer(backend::CreatePeer(*this));
}

PageControl& TabSheet::Pages() const { return *static_cast<PageControl*>(Parent()); }

// Searches the parent's children in order; returns -1 when this page is not among them.
int TabSheet::PageIndex() const {
  const auto& pages = Parent()->Children();
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (pages[i] == this) return static_cast<int>(i);
  return -1;
}

bool TabSheet::IsShowing() const {
  return Visible() && Pages().ActivePage() == this && Pages().IsShowing();
}

PageControl::PageControl(Container& parent) : Container(&parent) {
  SetBounds(0, 0, 200, 200);
  AttachPeer(backend::CreatePeer(*this));
}

TabSheet& PageControl::AddPage(std::string caption) {
  auto* page = new TabSheet(*this);
  page->SetCaption(std::move(caption));
  // Only the first page added becomes active; later pages leave the active page as it is.
  if (active_ < 0) SetActivePageIndex(0);
  return *page;
}

TabSheet& PageControl::Page(int index) const {
  if (index < 0 || index >= PageCount()) throw std::out_of_range("no such page");
  return *static_cast<TabSheet*>(Children()[static_cast<std::size_t>(index)]);
}

void PageControl::SetActivePageIndex(int index) {
  // Out-of-range indexes, -1 included, are ignored, so once a page is active this cannot set it
  // back to none.
  if (index < 0 || index >= PageCount()) return;
  active_ = index;
  Notify(backend::Property::ActivePage);
}

TabSheet* PageControl::ActivePage() const {
  return active_ >= 0 && active_ < PageCount() ? &Page(active_) : nullptr;
}

void PageControl::SetShowTabs(bool on) {
  showTabs_ = on;
  Notify(backend::Property::ShowTabs);
}

}  // namespace tk
