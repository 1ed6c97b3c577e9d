/*
 * Implements top-level windows: most setters store a value and notify the backend peer. ShowModal
 * pushes the form on a process-wide modal stack and runs the backend's modal loop until a modal
 * result is set or the application terminates. It then asks OnCloseQuery and OnClose before it
 * returns. Close asks the same handlers directly for a non-modal form, and closing the main form
 * terminates the application.
 */
#include "Form.h"

#include <algorithm>
#include <stdexcept>

#include "Application.h"
#include "Button.h"

namespace tk {
namespace {

// A function-local static, so the stack exists whenever any form first touches it, whatever the
// order of static initialisation.
std::vector<Form*>& Modals() {
  static std::vector<Form*> stack;
  return stack;
}

}  // namespace

// Forms have no parent container and start hidden until Show or ShowModal.
Form::Form() : Container(nullptr) {
  SetVisible(false);
  AttachPeer(backend::CreatePeer(*this));
}

Form::~Form() {
  // Erase-remove drops every entry of this form, so no dangling pointer stays on the modal stack
  // if a form is destroyed while modal.
  Modals().erase(std::remove(Modals().begin(), Modals().end(), this), Modals().end());
  App().FormDestroyed(*this);
}

const std::vector<Form*>& Form::ModalStack() { return Modals(); }

const Form* Form::OwnerWhenShown() const {
  Form* main = App().MainForm();
  // Non-modal: owned by the main form, or by none for the main form itself. Modal: the nearest
  // other form from the top of the stack, e.g. stack [A, B, this] gives B; with no other modal
  // form, the main form only while it is visible.
  if (!IsModal()) return main != this ? main : nullptr;
  const auto& stack = ModalStack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (*it != this) return *it;
  return main != this && main && main->Visible() ? main : nullptr;
}

void Form::SetClientSize(int width, int height) {
  Rect r = Bounds();
  r.width = width;
  r.height = height;
  SetBounds(r);
  Notify(backend::Property::ClientSize);
}

void Form::SetMinClientSize(int width, int height) {
  minClient_ = Size{width, height};
  Notify(backend::Property::MinClientSize);
}

void Form::SetPlacement(FormPlacement placement) {
  placement_ = placement;
  Notify(backend::Property::FormPlacement);
}

void Form::SetBorderStyle(BorderStyle style) {
  border_ = style;
  Notify(backend::Property::BorderStyle);
}

void Form::VisibleChanged() {
  // OnShow runs before the peer hears of the change; if it throws, the peer is still notified
  // before the exception goes on, so window and state agree.
  if (Visible() && OnShow) {
    try {
      OnShow(*this);
    } catch (...) {
      Notify(backend::Property::Visible);
      throw;
    }
  }
  Notify(backend::Property::Visible);
}

void Form::ClientSizeChanged() {
  if (OnResize) OnResize(*this);
}

void Form::SetActiveControl(Control* control) {
  // A non-null control is not stored here but asked to take the focus; only null clears the field
  // directly.
  if (control)
    control->SetFocus();
  else
    activeControl_ = nullptr;
}

void Form::ForgetControl(Control& control) {
  // Every pointer to the control being freed is cleared, so none of the three fields dangles.
  if (activeControl_ == &control) activeControl_ = nullptr;
  if (defaultButton_ == &control) defaultButton_ = nullptr;
  if (cancelButton_ == &control) cancelButton_ = nullptr;
}

void Form::SetModalResult(DialogResult result) {
  modalResult_ = result;
  // Only a modal form with a real result wakes the backend loop, so that its end condition is
  // checked again.
  if (modal_ && result != DialogResult::None) backend::WakeLoop();
}

bool Form::CloseQueryAllows() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(*this, canClose);
  return canClose;
}

DialogResult Form::ShowModal() {
  // Entering twice would push the form twice and nest two loops on one result.
  if (modal_) throw std::logic_error("form is already modal");
  if (Visible()) Hide();
  modal_ = true;
  modalResult_ = DialogResult::None;
  Modals().push_back(this);
  // The guard's destructor runs on every exit, an exception from a handler or the loop included,
  // so the form leaves the modal stack, drops modal_ and is hidden.
  struct EndModal {
    Form* form;
    ~EndModal() {
      form->modal_ = false;
      Modals().erase(std::remove(Modals().begin(), Modals().end(), form), Modals().end());
      form->Hide();
    }
  } endModal{this};

  Show();
  while (true) {
    backend::RunModalLoop(*this, [this] {
      return modalResult_ != DialogResult::None || App().Terminated();
    });
    // The loop ended with no result only through termination; that counts as Cancel.
    if (modalResult_ == DialogResult::None) modalResult_ = DialogResult::Cancel;
    if (App().Terminated()) break;
    // A refusing OnCloseQuery, or OnClose setting None, keeps the dialog open: the result is reset
    // and the loop runs again, e.g. an Ok click whose OnCloseQuery answers false leaves it shown.
    if (CloseQueryAllows()) {
      CloseAction action = CloseAction::Hide;
      if (OnClose) OnClose(*this, action);
      if (action != CloseAction::None) break;
    }
    modalResult_ = DialogResult::None;  // the form stays open
  }
  return modalResult_;
}

void Form::Close() {
  if (modal_) {
    // The modal loop asks OnCloseQuery and OnClose when it ends.
    SetModalResult(DialogResult::Cancel);
    return;
  }
  if (!CloseQueryAllows()) return;
  // The main form defaults to Free, others to Hide; OnClose may change it. Any action but None
  // hides the form, and for the main form also terminates the application, whatever that action
  // is.
  bool isMain = App().MainForm() == this;
  CloseAction action = isMain ? CloseAction::Free : CloseAction::Hide;
  if (OnClose) OnClose(*this, action);
  if (action == CloseAction::None) return;
  Hide();
  if (isMain) App().Terminate();
}

void Form::DoCloseRequest() { Close(); }

bool Form::DoCancelKey() {
  Button* b = cancelButton_;
  // Only a showing button enabled along its whole parent chain is clicked; otherwise the result is
  // false and nothing happens.
  if (!b || !b->IsShowing() || !b->IsEnabledInTree()) return false;
  b->Click();
  return true;
}

bool Form::DoDefaultKey() {
  Button* b = defaultButton_;
  if (!b || !b->IsShowing() || !b->IsEnabledInTree()) return false;
  b->Click();
  return true;
}

}  // namespace tk
