// Shared state of the headless backend's source files.
#pragma once

#include <set>

#include "headless/Headless.h"

namespace tk::headless::detail {

// Gathers everything the headless backend and its test side share: the responders and modal
// handler set by the test, the records of each request, the registered timers, the reported screen
// scale and the clipboard text. S returns the single instance, and Reset replaces it.
struct State {
  std::function<DialogResult(const MessageBoxRequest&)> messageBoxResponder;
  std::vector<MessageBoxCall> messageBoxes;
  std::function<std::optional<std::string>(const PasswordBoxRequest&)> passwordResponder;
  std::vector<PasswordBoxCall> passwordBoxes;
  std::function<std::optional<std::string>(const SaveDialogRequest&)> saveResponder;
  std::vector<SaveDialogCall> saveDialogs;
  std::function<void(Form&)> modalHandler;
  std::vector<std::string> modalForms;
  std::vector<PopupCall> popups;
  std::set<Timer*> timers;
  double scale = 1.0;
  std::string clipboard;
};

State& S();
void Reset();

}  // namespace tk::headless::detail
