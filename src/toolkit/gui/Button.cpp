/*
 * Keeps each form's default and cancel button references in step with the buttons' flags, and runs
 * clicks.
 */
#include "Button.h"

#include "Form.h"

namespace tk {

Button::Button(Container& parent) : Control(&parent) {
  SetBounds(0, 0, 75, 25);
  AttachPeer(backend::CreatePeer(*this));
}

// Clears the form's references, so the form never points at a destroyed button.
Button::~Button() {
  if (Form* form = ParentForm()) {
    if (form->DefaultButton() == this) form->SetDefaultButton(nullptr);
    if (form->CancelButton() == this) form->SetCancelButton(nullptr);
  }
}

// A button with no form only changes its own flag and notifies its peer.
void Button::SetDefault(bool on) {
  default_ = on;
  if (Form* form = ParentForm()) {
    if (on) {
      // A form has at most one default button: the previous one loses its flag, and its peer is
      // told.
      if (Button* old = form->DefaultButton(); old && old != this) {
        old->default_ = false;
        old->Notify(backend::Property::Default);
      }
      form->SetDefaultButton(this);
    } else if (form->DefaultButton() == this) {
      form->SetDefaultButton(nullptr);
    }
  }
  Notify(backend::Property::Default);
}

void Button::SetCancel(bool on) {
  cancel_ = on;
  if (Form* form = ParentForm()) {
    if (on) {
      if (Button* old = form->CancelButton(); old && old != this) old->cancel_ = false;
      form->SetCancelButton(this);
    } else if (form->CancelButton() == this) {
      form->SetCancelButton(nullptr);
    }
  }
  Notify(backend::Property::Cancel);
}

// A modal result of None, or a button with no form, leaves the form alone, and only OnClick runs.
void Button::Click() {
  if (modalResult_ != DialogResult::None)
    if (Form* form = ParentForm()) form->SetModalResult(modalResult_);
  if (OnClick) OnClick(*this);
}

}  // namespace tk
