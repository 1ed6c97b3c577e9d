// Test side of the headless backend: scripted answers for message boxes and
// dialogs, records of what was asked, timers fired by the test, and
// simulated user input. Each simulated input runs at the event boundary like
// a real event: an exception that escapes a handler is shown in an error
// message box (recorded here) and the test goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Button.h"
#include "Dialogs.h"
#include "Edit.h"
#include "Form.h"
#include "ListBox.h"
#include "ListView.h"
#include "PopupMenu.h"
#include "SaveDialog.h"
#include "Timer.h"

namespace tk::headless {

// A clean headless run for one test: initialises the application, forgets
// responders and records; on destruction puts the default exception handler
// back.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

struct MessageBoxCall {
  MessageKind kind;
  std::string title;
  std::string text;
  MessageButtons buttons;
  const Form* owner;
  DialogResult answer;
};
// Without a responder a box is answered with Ok, No or Cancel (the answer
// that starts nothing).
void SetMessageBoxResponder(std::function<DialogResult(const MessageBoxRequest&)> responder);
const std::vector<MessageBoxCall>& MessageBoxes();

struct PasswordBoxCall {
  std::string title;
  std::string prompt;
  std::optional<std::string> answer;  // nothing: Cancel
};
// Without a responder the box is cancelled.
void SetPasswordBoxResponder(
    std::function<std::optional<std::string>(const PasswordBoxRequest&)> responder);
const std::vector<PasswordBoxCall>& PasswordBoxes();

struct SaveDialogCall {
  SaveDialogRequest request;
  std::optional<std::string> answer;  // nothing: Cancel
};
// Without a responder the dialog is cancelled.
void SetSaveDialogResponder(
    std::function<std::optional<std::string>(const SaveDialogRequest&)> responder);
const std::vector<SaveDialogCall>& SaveDialogs();

// Runs while a form is shown modally: it may type, click and drive the
// dispatcher (tk::RunUntil); a form it leaves open ends with Cancel.
void SetModalHandler(std::function<void(Form&)> handler);
// Captions of the forms shown modally, in order.
const std::vector<std::string>& ModalForms();

struct PopupCall {
  const PopupMenu* menu;
  const Control* at;  // nullptr: at the mouse pointer
  int x;
  int y;
};
const std::vector<PopupCall>& Popups();

// A list view's rows as the window system was told them: "IMAGE CAPTION",
// then "|SUB-ITEM" for each sub-item; and for each row whether it changed
// after it was inserted.
struct ShownList {
  std::vector<std::string> rows;
  std::vector<bool> changedAfterInsert;
};
const ShownList& Shown(const ListView& list);

// A tick of the timer: runs its OnTimer when it is enabled and not running
// already (a tick inside the handler's own modal loop, as a system timer
// delivers it). Returns whether it ran.
bool FireTimer(Timer& timer);
std::vector<Timer*> EnabledTimers();

// Screen pixels per design pixel that the backend reports (default 1).
void SetScreenScale(double scale);

// Simulated input. Click returns false (and does nothing) when the button
// does not show or is disabled.
bool Click(Button& button);
// A mouse click on a row (-1: the empty area below the rows), with Ctrl
// toggling and Shift extending the selection in a multi-select list; then
// the mouse-up event.
void ClickItem(ListView& list, int row, ShiftState shift = {});
void MouseUp(Control& control, MouseButton button, ShiftState shift, int x, int y);
// Returns the key as the handlers left it.
std::uint16_t KeyDown(Control& control, std::uint16_t key, ShiftState shift = {});
void SelectLine(ListBox& list, int index);
void Type(Edit& edit, const std::string& text);
bool ClickMenuItem(MenuItem& item);
bool PressEscape(Form& form);
bool PressEnter(Form& form);
void CloseByUser(Form& form);

}  // namespace tk::headless
