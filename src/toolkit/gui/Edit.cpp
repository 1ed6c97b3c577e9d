/*
 * Keeps the text on the control. Changes made by code are pushed to the peer, and the user's
 * changes arrive through DoTextChanged.
 */
#include "Edit.h"

namespace tk {

Edit::Edit(Container& parent) : Control(&parent) {
  SetBounds(0, 0, 80, 23);
  AttachPeer(backend::CreatePeer(*this));
}

void Edit::SetText(std::string text) {
  // Unchanged text is skipped, so OnChange does not fire for it.
  if (text == text_) return;
  text_ = std::move(text);
  Notify(backend::Property::Text);
  if (OnChange) OnChange(*this);
}

// The peer is not notified, since the widget already shows this text.
void Edit::DoTextChanged(std::string text) {
  if (text == text_) return;  // our own change coming back from the widget
  text_ = std::move(text);
  if (OnChange) OnChange(*this);
}

void Edit::SetPasswordChar(char c) {
  passwordChar_ = c;
  Notify(backend::Property::PasswordChar);
}

}  // namespace tk
