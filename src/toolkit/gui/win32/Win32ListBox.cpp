// List box: the list box control, single selection, scrolling both ways.
// Appended lines are added one by one, once per round of messages; any other
// change shows the list anew.
#include <algorithm>

#include "ListBox.h"
#include "WideText.h"
#include "win32/Win32Support.h"

namespace tk::backend {
namespace {

using namespace tk::win32;

class Win32ListBoxPeer final : public Peer<backend::ListBoxPeer> {
 public:
  explicit Win32ListBoxPeer(ListBox& list) : Peer(list), list_(list) {
    Create(L"LISTBOX", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP,
           WS_EX_CLIENTEDGE);
    ItemsChanged();
  }

  Size PreferredSize(int) override { return Size{list_.Width(), list_.Height()}; }

  // A log gets lines many times per dispatcher round: the control takes
  // them, measures them and repaints once, when the round's messages are done.
  void ItemsChanged() override {
    if (!flushPosted_) flushPosted_ = PostMessageW(hwnd_, FlushMessage, 0, 0) != 0;
    if (!flushPosted_) ShowNewLines();
  }

  // Deleting lines one by one from the top costs a move of all the others
  // each: the list is shown anew instead.
  void OldestLinesRemoved(int) override {
    SendMessageW(hwnd_, LB_RESETCONTENT, 0, 0);
    shown_ = 0;
    widest_ = 0;
  }

  void SelectionChanged() override {
    ShowNewLines();
    SendMessageW(hwnd_, LB_SETCURSEL, static_cast<WPARAM>(list_.ItemIndex()), 0);
  }

  int ItemAtPos(int x, int y) override {
    ShowNewLines();
    LRESULT hit = SendMessageW(hwnd_, LB_ITEMFROMPOINT, 0, MAKELPARAM(ToScreen(x), ToScreen(y)));
    if (HIWORD(hit) != 0) return -1;  // outside the lines
    int index = LOWORD(hit);
    return index < list_.Count() ? index : -1;
  }

  bool OnCommand(WORD code) override {
    if (code != LBN_SELCHANGE) return false;
    int index = static_cast<int>(SendMessageW(hwnd_, LB_GETCURSEL, 0, 0));
    AtEventBoundary([&] { list_.DoSelect(index == LB_ERR ? -1 : index); });
    return true;
  }

  HBRUSH OnColor(HDC dc) override {
    return ControlColors(dc, list_.BackgroundColor());
  }

 protected:
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override {
    if (msg != FlushMessage) return WidgetPeer::Handle(msg, wParam, lParam, handled);
    handled = true;
    SelectionChanged();
    return 0;
  }

  void Apply(Property what) override {
    if (what == Property::Caption) return;
    ApplyCommon(what);
  }

 private:
  static constexpr UINT FlushMessage = WM_APP + 1;

  // Brings the control up to the list: appended lines are added, anything
  // else shows the list from the start.
  void ShowNewLines() {
    flushPosted_ = false;
    if (list_.Count() < shown_) {
      SendMessageW(hwnd_, LB_RESETCONTENT, 0, 0);
      shown_ = 0;
      widest_ = 0;
    }
    if (shown_ < list_.Count()) {
      SendMessageW(hwnd_, WM_SETREDRAW, FALSE, 0);
      HDC dc = GetDC(hwnd_);
      HGDIOBJ old = SelectObject(dc, FontOf(list_.Font()));
      for (; shown_ < list_.Count(); ++shown_) {
        std::wstring line = Widen(list_.Items()[static_cast<std::size_t>(shown_)]);
        SendMessageW(hwnd_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        SIZE extent{};
        GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &extent);
        widest_ = std::max<int>(widest_, extent.cx);
      }
      SelectObject(dc, old);
      ReleaseDC(hwnd_, dc);
      SendMessageW(hwnd_, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest_ + 8), 0);
      SendMessageW(hwnd_, WM_SETREDRAW, TRUE, 0);
      InvalidateRect(hwnd_, nullptr, TRUE);
    }
  }

  ListBox& list_;
  int shown_ = 0;
  int widest_ = 0;
  bool flushPosted_ = false;
};

}  // namespace

std::unique_ptr<backend::ListBoxPeer> CreatePeer(ListBox& list) {
  return std::make_unique<Win32ListBoxPeer>(list);
}

}  // namespace tk::backend
