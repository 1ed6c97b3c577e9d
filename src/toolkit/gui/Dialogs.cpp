/*
 * Fills a request with the current dialog owner and hands it to the backend, which runs the modal
 * box.
 */
#include "Dialogs.h"

#include "Application.h"
#include "Backend.h"
#include "Form.h"

namespace tk {

const Form* DialogOwner() {
  // The last form on the modal stack is the innermost one. A main form that exists but is hidden
  // gives no owner.
  if (!Form::ModalStack().empty()) return Form::ModalStack().back();
  Form* main = App().MainForm();
  return main && main->Visible() ? main : nullptr;
}

DialogResult ShowMessageBox(MessageKind kind, const std::string& title,
                            const std::string& text, MessageButtons buttons) {
  return backend::ShowMessageBox(MessageBoxRequest{kind, title, text, buttons, DialogOwner()});
}

std::optional<std::string> PasswordBox(const std::string& title, const std::string& prompt) {
  return backend::ShowPasswordBox(PasswordBoxRequest{title, prompt, DialogOwner()});
}

}  // namespace tk
