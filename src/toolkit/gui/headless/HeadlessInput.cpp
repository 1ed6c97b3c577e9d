// Records and simulated user input of the headless backend.
#include <algorithm>

#include "Application.h"
#include "MainLoop.h"
#include "headless/HeadlessState.h"

namespace tk::headless {

using detail::S;

// Puts the test-side API onto the shared State. Setters store responders and handlers, and the
// record getters return references into State that a later Reset clears. Each simulated input
// calls the control's own Do or Click method inside RunGuarded, so an escaping exception is
// handled as one from a real event would be. A Session resets the State before initialising the
// application. When it ends, it removes the exception handler and then resets again, so records
// and responders last for one session only.
Session::Session() {
  detail::Reset();
  App().Initialize();
}

Session::~Session() {
  // Removed before the reset, so an exception handler installed during the test does not reach the
  // next session.
  SetExceptionHandler(nullptr);
  detail::Reset();
}

void SetMessageBoxResponder(std::function<DialogResult(const MessageBoxRequest&)> responder) {
  S().messageBoxResponder = std::move(responder);
}
const std::vector<MessageBoxCall>& MessageBoxes() { return S().messageBoxes; }

void SetPasswordBoxResponder(
    std::function<std::optional<std::string>(const PasswordBoxRequest&)> responder) {
  S().passwordResponder = std::move(responder);
}
const std::vector<PasswordBoxCall>& PasswordBoxes() { return S().passwordBoxes; }

void SetSaveDialogResponder(
    std::function<std::optional<std::string>(const SaveDialogRequest&)> responder) {
  S().saveResponder = std::move(responder);
}
const std::vector<SaveDialogCall>& SaveDialogs() { return S().saveDialogs; }

void SetModalHandler(std::function<void(Form&)> handler) { S().modalHandler = std::move(handler); }
const std::vector<std::string>& ModalForms() { return S().modalForms; }

const std::vector<PopupCall>& Popups() { return S().popups; }

// Delegates entirely to DoTimer: the enabled and already-running checks are made there, and its
// result is returned.
bool FireTimer(Timer& timer) { return timer.DoTimer(); }

std::vector<Timer*> EnabledTimers() {
  std::vector<Timer*> enabled;
  // The set is ordered by pointer value, so the result follows addresses, not the order of
  // creation.
  for (Timer* timer : S().timers)
    if (timer->Enabled()) enabled.push_back(timer);
  return enabled;
}

void SetScreenScale(double scale) { S().scale = scale; }

bool Click(Button& button) {
  // A refused click runs nothing, so no handler sees it.
  if (!button.IsShowing() || !button.IsEnabledInTree()) return false;
  RunGuarded([&] { button.Click(); });
  return true;
}

void ClickItem(ListView& list, int row, ShiftState shift) {
  // Builds the whole selection the click leaves, one flag per item, and hands it to the list in
  // one call.
  std::vector<bool> selected(static_cast<std::size_t>(list.Count()), false);
  bool inList = row >= 0 && row < list.Count();
  // Ctrl and Shift only act in a multi-select list and on a real row. Otherwise a row click
  // selects just that row, and a click below the rows selects nothing.
  if (list.MultiSelect() && inList && (shift.ctrl || shift.shift)) {
    for (int i = 0; i < list.Count(); ++i) selected[static_cast<std::size_t>(i)] = list.Item(i).Selected();
    if (shift.shift) {
      ListItem* anchor = list.ItemFocused();
      // Shift extends from the focused item, or from the clicked row when none is focused. With
      // the focus on row 2 and a click on row 5, rows 2 to 5 end selected and every other row is
      // cleared.
      int from = anchor ? anchor->Index() : row;
      std::fill(selected.begin(), selected.end(), false);
      for (int i = std::min(from, row); i <= std::max(from, row); ++i)
        selected[static_cast<std::size_t>(i)] = true;
    } else {
      // Ctrl keeps the other rows as they were and flips only the clicked one.
      selected[static_cast<std::size_t>(row)] = !selected[static_cast<std::size_t>(row)];
    }
  } else if (inList) {
    selected[static_cast<std::size_t>(row)] = true;
  }
  RunGuarded([&] {
    list.SetFocus();
    list.ApplyUserSelection(inList ? row : -1, selected);
  });
  // A separate guarded step, so an exception from the selection handlers is reported and the
  // mouse-up still arrives. It lands at x 5, in the middle of a 16-pixel row (row 3 gives y 56),
  // or at y 0 below the rows.
  RunGuarded([&] { list.DoMouseUp(MouseButton::Left, shift, 5, inList ? row * 16 + 8 : 0); });
}

void MouseUp(Control& control, MouseButton button, ShiftState shift, int x, int y) {
  RunGuarded([&] { control.DoMouseUp(button, shift, x, y); });
}

std::uint16_t KeyDown(Control& control, std::uint16_t key, ShiftState shift) {
  // Returns the key as the handlers left it. If a handler throws before the assignment, the
  // original key comes back.
  RunGuarded([&] { key = control.DoKeyDown(key, shift); });
  return key;
}

void SelectLine(ListBox& list, int index) {
  RunGuarded([&] { list.DoSelect(index); });
}

void Type(Edit& edit, const std::string& text) {
  RunGuarded([&] { edit.DoTextChanged(text); });
}

bool ClickMenuItem(MenuItem& item) {
  if (!item.Enabled() || !item.Visible()) return false;
  RunGuarded([&] { item.Click(); });
  return true;
}

bool PressEscape(Form& form) {
  bool clicked = false;
  // Stays false when the handler throws.
  RunGuarded([&] { clicked = form.DoCancelKey(); });
  return clicked;
}

bool PressEnter(Form& form) {
  bool clicked = false;
  RunGuarded([&] { clicked = form.DoDefaultKey(); });
  return clicked;
}

void CloseByUser(Form& form) {
  RunGuarded([&] { form.DoCloseRequest(); });
}

}  // namespace tk::headless
