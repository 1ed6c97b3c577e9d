// Message boxes and the password box: modal, served by the backend. Worker
// threads' synchronous calls and posted messages keep being served while one
// is open.
#pragma once

#include <optional>
#include <string>

#include "GuiTypes.h"

namespace tk {

class Form;

enum class MessageKind { Error, Warning, Information, Confirmation };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };

struct MessageBoxRequest {
  MessageKind kind = MessageKind::Information;
  std::string title;
  std::string text;
  MessageButtons buttons = MessageButtons::Ok;
  const Form* owner = nullptr;  // the window the box stands on
};

// Returns the button the user chose; closing the box counts as Cancel (No
// when the box has no Cancel button, Ok for a box with OK alone).
DialogResult ShowMessageBox(MessageKind kind, const std::string& title,
                            const std::string& text,
                            MessageButtons buttons = MessageButtons::Ok);

struct PasswordBoxRequest {
  std::string title;
  std::string prompt;
  const Form* owner = nullptr;
};

// An input box with masked entry ('*'), OK and Cancel. Returns the text on OK
// (possibly empty) and nothing on Cancel.
std::optional<std::string> PasswordBox(const std::string& title, const std::string& prompt);

// The form that dialogs stand on: the innermost modal form, else the main
// form when it is shown, else none.
const Form* DialogOwner();

}  // namespace tk
