// Page control: a container window holding the pages; with tabs shown a tab
// control fills it and the pages lie over the tab control's display area.
// With the tabs hidden nothing but code switches pages.
#include <algorithm>

#include "PageControl.h"
#include "WideText.h"
#include "win32/Win32Support.h"

namespace tk::backend {
namespace {

using namespace tk::win32;

// Peer of a PageControl: a container window whose pages are child windows placed over the page
// area, with an optional tab control beneath them. Tab items, layout and the shown page are each
// rebuilt from the PageControl's current state rather than patched step by step.
class PageControlPeer final : public Peer<ControlPeer> {
 public:
  explicit PageControlPeer(PageControl& pages) : Peer(pages), pages_(pages) {
    // The window must exist before Apply(ShowTabs), because the tab control is created as a child
    // of hwnd_ and Layout reads hwnd_'s client rectangle.
    Create(ContainerClass, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
    Apply(Property::ShowTabs);
  }

  // Pages become direct children of this window, so their coordinates are relative to the whole
  // client area, tab strip included.
  HWND ClientArea() override { return hwnd_; }

  // The part of the client area the pages take, screen pixels.
  RECT PageArea() const {
    RECT area;
    GetClientRect(hwnd_, &area);
    // The tab control is sized to the whole client area in Layout, so TCM_ADJUSTRECT with FALSE
    // shrinks that rectangle to the tab control's display area in this window's client
    // coordinates; without tabs the page area is the whole client area.
    if (tabs_) SendMessageW(tabs_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    return area;
  }

  // Every tab item is rebuilt rather than just the one that changed, so the tabs always match the
  // pages' captions and order.
  void PageCaptionChanged() { SyncTabs(); }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
    // Only lays out; handled stays false, so the base handling still sees WM_SIZE.
    if (msg == WM_SIZE) Layout();
    // Only selection changes from this peer's own tab control are consumed here; other
    // notifications go on to the base handling and container routing.
    if (msg == WM_NOTIFY && TabChosen(reinterpret_cast<NMHDR*>(lParam))) {
      handled = true;
      return 0;
    }
    return WidgetPeer::Handle(msg, wParam, lParam, handled);
  }

 private:
  bool TabChosen(NMHDR* header) {
    if (header->hwndFrom != tabs_ || header->code != TCN_SELCHANGE) return false;
    // At TCN_SELCHANGE the tab control already holds the new selection, and tab index equals page
    // index because SyncTabs inserts one item per page in order.
    int index = static_cast<int>(SendMessageW(tabs_, TCM_GETCURSEL, 0, 0));
    AtEventBoundary([&] { pages_.SetActivePageIndex(index); });
    return true;
  }

 protected:
  void Apply(Property what) override {
    switch (what) {
      case Property::ActivePage:
        // TCM_SETCURSEL does not send TCN_SELCHANGE, so a change made from code never comes back
        // through TabChosen.
        if (tabs_) SendMessageW(tabs_, TCM_SETCURSEL, static_cast<WPARAM>(pages_.ActivePageIndex()), 0);
        ShowActivePage();
        break;
      case Property::ShowTabs:
        // Creates the tab control only when tabs are turned on and destroys it only when they are
        // turned off, so repeated Apply calls change nothing.
        if (pages_.ShowTabs() && !tabs_) {
          tabs_ = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP,
                                  0, 0, 0, 0, hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
          SendMessageW(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(pages_.Font())), FALSE);
          // HWND_BOTTOM puts the tab control beneath the page windows, and its WS_CLIPSIBLINGS
          // keeps it from painting over them.
          SetWindowPos(tabs_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
          SyncTabs();
        } else if (!pages_.ShowTabs() && tabs_) {
          DestroyWindow(tabs_);
          tabs_ = nullptr;
        }
        // Runs in both branches: the page area grows or shrinks as the tab strip comes or goes.
        Layout();
        break;
      default:
        ApplyCommon(what);
    }
  }

  void ApplyFont() override {
    WidgetPeer::ApplyFont();
    if (tabs_) SendMessageW(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(pages_.Font())), TRUE);
  }

 private:
  void SyncTabs() {
    if (!tabs_) return;
    // After deleting every item the selection is gone, which is why it is set again after the
    // loop.
    SendMessageW(tabs_, TCM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < pages_.PageCount(); ++i) {
      // pszText points into this local, which lives until TCM_INSERTITEMW has returned.
      std::wstring caption = Widen(pages_.Page(i).Caption());
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = caption.data();
      SendMessageW(tabs_, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    SendMessageW(tabs_, TCM_SETCURSEL, static_cast<WPARAM>(pages_.ActivePageIndex()), 0);
    // The number of tab rows can change with the items, and with it the display area.
    Layout();
  }

  // Tells the page control the size of its pages; the pages follow as
  // client-aligned children and place themselves in the page area.
  void Layout() {
    RECT client;
    GetClientRect(hwnd_, &client);
    if (tabs_) SetWindowPos(tabs_, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT area = PageArea();
    // Clamped at zero: when the window is smaller than the tab strip, the adjusted rectangle can
    // be inverted, and a negative height becomes 0.
    Size size{ToDesign(std::max(0L, area.right - area.left)), ToDesign(std::max(0L, area.bottom - area.top))};
    AtEventBoundary([&] { pages_.SetClientSizeFromBackend(size); });
    // Each page peer's ApplyBounds takes its place from PageArea, not from the page's own bounds.
    for (int i = 0; i < pages_.PageCount(); ++i)
      if (WidgetPeer* page = WidgetPeer::Of(&pages_.Page(i))) page->ApplyBounds();
  }

  void ShowActivePage() {
    for (int i = 0; i < pages_.PageCount(); ++i) {
      TabSheet& page = pages_.Page(i);
      if (WidgetPeer* peer = WidgetPeer::Of(&page))
        ShowWindow(peer->Handle(), i == pages_.ActivePageIndex() && page.Visible() ? SW_SHOWNA : SW_HIDE);
    }
  }

  PageControl& pages_;
  // Null while tabs are hidden; every use checks it.
  HWND tabs_ = nullptr;
};

// Peer of one page: a container window whose place always comes from the page control's page area
// and which is shown only while it is the active page.
class TabSheetPeer final : public Peer<ControlPeer> {
 public:
  explicit TabSheetPeer(TabSheet& page) : Peer(page), page_(page) {
    Create(ContainerClass, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
    // Until the page control has a peer, ApplyBounds does nothing and the window keeps the bounds
    // given by Create.
    ApplyVisible();
    ApplyBounds();
  }

  HWND ClientArea() override { return hwnd_; }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
    if (msg == WM_SIZE) ReportClientSize(lParam);
    return WidgetPeer::Handle(msg, wParam, lParam, handled);
  }

 protected:
  void Apply(Property what) override {
    switch (what) {
      case Property::Caption:
        // The caption is shown on the tab, not on the page window, so the parent's peer rebuilds
        // its tabs; with no page control peer nothing happens.
        if (auto* pages = dynamic_cast<PageControlPeer*>(WidgetPeer::Of(&page_.Pages())))
          pages->PageCaptionChanged();
        break;
      default:
        ApplyCommon(what);
    }
  }

  // The page control's page area, whatever the bounds say.
  void ApplyBounds() override {
    auto* pages = dynamic_cast<PageControlPeer*>(WidgetPeer::Of(&page_.Pages()));
    if (!pages) return;
    RECT area = pages->PageArea();
    SetWindowPos(hwnd_, nullptr, area.left, area.top, std::max(0L, area.right - area.left),
                 std::max(0L, area.bottom - area.top), SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void ApplyVisible() override {
    // The same rule ShowActivePage applies: visible and active.
    bool shown = page_.Visible() && page_.Pages().ActivePage() == &page_;
    ShowWindow(hwnd_, shown ? SW_SHOWNA : SW_HIDE);
  }

 private:
  TabSheet& page_;
};

}  // namespace

std::unique_ptr<ControlPeer> CreatePeer(PageControl& pages) {
  return std::make_unique<PageControlPeer>(pages);
}

std::unique_ptr<ControlPeer> CreatePeer(TabSheet& page) {
  return std::make_unique<TabSheetPeer>(page);
}

}  // namespace tk::backend
