// Window-system services of the headless backend.
#include "Backend.h"
#include "MainLoop.h"
#include "headless/HeadlessState.h"

namespace tk::headless::detail {

// Serves the backend's window-system calls from one process-wide State that the test side fills
// and reads. Message boxes, password boxes and save dialogs ask the matching responder when one is
// set, otherwise fall back to a fixed answer, and always append a record of the call. The loops
// only drain pending work, and a modal form just runs the test's modal handler once. S builds the
// State on first use, and Reset empties it between sessions except for the timer set.
State& S() {
  static State state;
  return state;
}

void Reset() {
  // Timers add themselves to the set when their peer is made and remove themselves when it goes.
  // Wiping the set would leave live timers unlisted, so it is carried across the reset.
  std::set<Timer*> timers = std::move(S().timers);  // timers outlive sessions
  S() = State{};
  S().timers = std::move(timers);
}

}  // namespace tk::headless::detail

namespace tk::backend {

using tk::headless::detail::S;

void Initialize() {}
double ScreenScale() { return S().scale; }

void RunLoop(const std::function<bool()>& done) {
  // Stops as soon as done reports true or ProcessPending returns false, so a condition that
  // pending work cannot satisfy returns instead of spinning.
  while (!done() && ProcessPending()) {
  }
}

void ProcessEvents() { ProcessPending(); }

void RunModalLoop(Form& form, const std::function<bool()>& done) {
  // A form that is already finished is not recorded. Otherwise the handler is called once and this
  // returns without checking done again.
  if (done()) return;
  S().modalForms.push_back(form.Caption());
  if (S().modalHandler) S().modalHandler(form);
}

void WakeLoop() {}
void Shutdown() {}

DialogResult ShowMessageBox(const MessageBoxRequest& request) {
  DialogResult answer;
  if (S().messageBoxResponder) {
    answer = S().messageBoxResponder(request);
  } else {
    // No responder: Ok for an Ok box, No for a Yes/No box, and Cancel for every other set of
    // buttons.
    switch (request.buttons) {
      case MessageButtons::Ok: answer = DialogResult::Ok; break;
      case MessageButtons::YesNo: answer = DialogResult::No; break;
      default: answer = DialogResult::Cancel; break;
    }
  }
  S().messageBoxes.push_back(tk::headless::MessageBoxCall{
      request.kind, request.title, request.text, request.buttons, request.owner, answer});
  return answer;
}

std::optional<std::string> ShowPasswordBox(const PasswordBoxRequest& request) {
  std::optional<std::string> answer;
  if (S().passwordResponder) answer = S().passwordResponder(request);
  S().passwordBoxes.push_back(tk::headless::PasswordBoxCall{request.title, request.prompt, answer});
  return answer;
}

std::optional<std::string> ShowSaveDialog(const SaveDialogRequest& request) {
  std::optional<std::string> answer;
  if (S().saveResponder) answer = S().saveResponder(request);
  S().saveDialogs.push_back(tk::headless::SaveDialogCall{request, answer});
  return answer;
}

void ShowPopupMenu(PopupMenu& menu, const Control* at, int x, int y) {
  S().popups.push_back(tk::headless::PopupCall{&menu, at, x, y});
}

void SetClipboardText(const std::string& text) { S().clipboard = text; }
std::string ClipboardText() { return S().clipboard; }

}  // namespace tk::backend
