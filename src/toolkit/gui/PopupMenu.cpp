/*
 * Owns its items through unique pointers, so references returned by AddItem stay valid as more
 * items are added, and hands the menu to the backend to show.
 */
#include "PopupMenu.h"

#include "Backend.h"

namespace tk {

MenuItem& PopupMenu::AddItem(std::string caption) {
  items_.push_back(std::make_unique<MenuItem>(std::move(caption)));
  return *items_.back();
}

void PopupMenu::Popup() { backend::ShowPopupMenu(*this, nullptr, 0, 0); }

void PopupMenu::PopupAt(const Control& control, int x, int y) {
  backend::ShowPopupMenu(*this, &control, x, y);
}

}  // namespace tk
