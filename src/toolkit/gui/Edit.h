// Single-line text entry. OnChange runs whenever the text changes, by the
// user or by code.
#pragma once

#include <functional>
#include <string>

#include "Control.h"

namespace tk {

class Edit : public Control {
 public:
  const std::string& Text() const { return text_; }
  void SetText(std::string text);
  // Not 0: every character shows as this one (password entry).
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char c);

  std::function<void(Edit& sender)> OnChange;

  // Backend entry point: the user changed the text.
  void DoTextChanged(std::string text);

 private:
  friend class Container;
  explicit Edit(Container& parent);
  std::string text_;
  char passwordChar_ = 0;
};

}  // namespace tk
