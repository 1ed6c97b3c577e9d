// Pop-up menu opened by code (never automatically by a right click).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tk {

class Control;

class MenuItem {
 public:
  explicit MenuItem(std::string caption) : caption_(std::move(caption)) {}
  // "&" marks the accelerator key.
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption) { caption_ = std::move(caption); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on) { enabled_ = on; }
  bool Visible() const { return visible_; }
  void SetVisible(bool on) { visible_ = on; }

  void Click() {
    if (OnClick) OnClick(*this);
  }
  std::function<void(MenuItem& sender)> OnClick;

 private:
  std::string caption_;
  bool enabled_ = true;
  bool visible_ = true;
};

class PopupMenu {
 public:
  MenuItem& AddItem(std::string caption);
  int Count() const { return static_cast<int>(items_.size()); }
  MenuItem& Item(int index) const { return *items_.at(index); }

  // Opens the menu at the mouse pointer.
  void Popup();
  // Opens the menu at x, y of the control's client area.
  void PopupAt(const Control& control, int x, int y);

 private:
  std::vector<std::unique_ptr<MenuItem>> items_;
};

}  // namespace tk
