// Push button. The default button is clicked by Enter, the cancel button by
// Escape; a button with a modal result sets it on its form when clicked
// (before OnClick runs), which ends the form's modal loop.
#pragma once

#include <functional>

#include "Control.h"

namespace tk {

class Button : public Control {
 public:
  ~Button() override;

  bool IsDefault() const { return default_; }
  void SetDefault(bool on);
  bool IsCancel() const { return cancel_; }
  void SetCancel(bool on);
  DialogResult ModalResult() const { return modalResult_; }
  void SetModalResult(DialogResult result) { modalResult_ = result; }

  // Runs the click as if the user clicked (without checking enabled state).
  void Click();

  std::function<void(Button& sender)> OnClick;

 private:
  friend class Container;
  explicit Button(Container& parent);
  bool default_ = false;
  bool cancel_ = false;
  DialogResult modalResult_ = DialogResult::None;
};

}  // namespace tk
