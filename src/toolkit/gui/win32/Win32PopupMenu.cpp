// Pop-up menus: a menu built from the items each time it opens; the chosen
// item runs after the menu has closed.
#include "Dialogs.h"
#include "Form.h"
#include "PopupMenu.h"
#include "WideText.h"
#include "win32/Win32Support.h"

namespace tk::backend {

using namespace tk::win32;

void ShowPopupMenu(PopupMenu& menu, const Control* at, int x, int y) {
  HMENU native = CreatePopupMenu();
  if (!native) return;
  for (int i = 0; i < menu.Count(); ++i) {
    MenuItem& item = menu.Item(i);
    if (!item.Visible()) continue;
    UINT flags = MF_STRING | (item.Enabled() ? MF_ENABLED : MF_GRAYED);
    AppendMenuW(native, flags, static_cast<UINT_PTR>(i + 1), Widen(item.Caption()).c_str());
  }

  POINT where{};
  WidgetPeer* peer = WidgetPeer::Of(at);
  if (peer) {
    where = POINT{ToScreen(x), ToScreen(y)};
    ClientToScreen(peer->Handle(), &where);
  } else {
    GetCursorPos(&where);
  }
  HWND owner = peer ? WindowOf(at) : WindowOf(DialogOwner());
  if (!owner) owner = MessageWindow();
  // The menu closes when the user clicks elsewhere only when its owner is
  // the foreground window.
  SetForegroundWindow(owner);
  int chosen = static_cast<int>(TrackPopupMenuEx(native, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN,
                                                 where.x, where.y, owner, nullptr));
  PostMessageW(owner, WM_NULL, 0, 0);
  DestroyMenu(native);
  if (chosen > 0 && chosen <= menu.Count()) {
    MenuItem& item = menu.Item(chosen - 1);
    AtEventBoundary([&] { item.Click(); });
  }
}

}  // namespace tk::backend
