// Form: a top-level window. Its bounds are the screen position (Left, Top)
// and the client size; children live in the client area.
//
// Show/Hide show the window; ShowModal runs a modal loop until the modal
// result is set (by code, by a button with a modal result, or by closing the
// window, which gives Cancel). Close asks OnCloseQuery, then OnClose; closing
// the application's main form terminates the application.
#pragma once

#include <functional>

#include "Control.h"

namespace tk {

class Button;

enum class FormPlacement {
  Designed,        // at Left, Top
  ScreenCenter,    // centred on the desktop when shown
  MainFormCenter,  // centred on the main form when shown
};

enum class BorderStyle {
  Sizeable,  // resizable window
  Dialog,    // fixed size, dialog frame
};

// What happens after OnClose: None keeps the form open, Hide hides it, Free
// (the main form's default) hides it and, for the main form, ends the
// application. Window code owns its forms, so Free never deletes one.
enum class CloseAction { None, Hide, Free };

class Form : public Container {
 public:
  Form();
  ~Form() override;

  void SetClientSize(int width, int height);
  // The smallest client size the user can resize the window to.
  void SetMinClientSize(int width, int height);
  Size MinClientSize() const { return minClient_; }
  // What the backends let the user shrink the client area to: a dialog
  // keeps its size, a resizable window its minimum client size.
  Size SmallestClientSize() const {
    return border_ == BorderStyle::Dialog ? Size{Width(), Height()} : minClient_;
  }

  FormPlacement Placement() const { return placement_; }
  void SetPlacement(FormPlacement placement);
  BorderStyle Border() const { return border_; }
  void SetBorderStyle(BorderStyle style);

  bool IsShowing() const override { return Visible(); }

  DialogResult ShowModal();
  bool IsModal() const { return modal_; }
  DialogResult ModalResult() const { return modalResult_; }
  // On a modal form a result other than None ends the modal loop.
  void SetModalResult(DialogResult result);

  void Close();

  Control* ActiveControl() const { return activeControl_; }
  void SetActiveControl(Control* control);

  Button* DefaultButton() const { return defaultButton_; }
  Button* CancelButton() const { return cancelButton_; }

  std::function<void(Form& sender)> OnShow;
  std::function<void(Form& sender, bool& canClose)> OnCloseQuery;
  std::function<void(Form& sender, CloseAction& action)> OnClose;
  std::function<void(Form& sender)> OnResize;

  // Backend entry points.
  // The user asked the window to close (title bar button, Alt+F4).
  void DoCloseRequest();
  // Escape: clicks the enabled cancel button. Returns true when one was clicked.
  bool DoCancelKey();
  // Enter: clicks the enabled default button. Returns true when one was clicked.
  bool DoDefaultKey();
  void DoActivateControl(Control* control) { activeControl_ = control; }
  // A control of this form is being freed.
  void ForgetControl(Control& control);
  // Called by buttons.
  void SetDefaultButton(Button* button) { defaultButton_ = button; }
  void SetCancelButton(Button* button) { cancelButton_ = button; }

  // The modal forms now running, innermost last.
  static const std::vector<Form*>& ModalStack();
  // The form this one stands on when shown, for the window system's owner:
  // a modal form stands on the modal form below it, else on the shown main
  // form; any other form on the main form. None for the main form itself.
  const Form* OwnerWhenShown() const;

 protected:
  void VisibleChanged() override;
  void ClientSizeChanged() override;

 private:
  bool CloseQueryAllows();
  Size minClient_;
  FormPlacement placement_ = FormPlacement::Designed;
  BorderStyle border_ = BorderStyle::Sizeable;
  bool modal_ = false;
  DialogResult modalResult_ = DialogResult::None;
  Control* activeControl_ = nullptr;
  Button* defaultButton_ = nullptr;
  Button* cancelButton_ = nullptr;
};

}  // namespace tk
