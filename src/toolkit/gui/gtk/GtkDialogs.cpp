// Message boxes and the password box.
#include "Dialogs.h"
#include "Form.h"
#include "gtk/GtkSupport.h"

namespace tk::backend {
namespace {

using namespace tk::gtk;

// Maps the message kind to GTK's icon type; Information falls out of the switch to the info icon.
GtkMessageType TypeOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Confirmation: return GTK_MESSAGE_QUESTION;
    case MessageKind::Information: break;
  }
  return GTK_MESSAGE_INFO;
}

// Closing the box without a button counts as its most cautious answer.
DialogResult Dismissed(MessageButtons buttons) {
  // An Ok-only box counts as Ok, Yes/No counts as No, and a box with a Cancel button counts as
  // Cancel.
  switch (buttons) {
    case MessageButtons::Ok: return DialogResult::Ok;
    case MessageButtons::YesNo: return DialogResult::No;
    default: return DialogResult::Cancel;
  }
}

}  // namespace

DialogResult ShowMessageBox(const MessageBoxRequest& request) {
  GtkButtonsType buttons = GTK_BUTTONS_NONE;
  switch (request.buttons) {
    case MessageButtons::Ok: buttons = GTK_BUTTONS_OK; break;
    case MessageButtons::OkCancel: buttons = GTK_BUTTONS_OK_CANCEL; break;
    case MessageButtons::YesNo: buttons = GTK_BUTTONS_YES_NO; break;
    // GTK has no Yes/No/Cancel set, so the box starts without buttons and they are added below.
    case MessageButtons::YesNoCancel: buttons = GTK_BUTTONS_NONE; break;
  }
  // The text goes through a "%s" format, so percent signs in it are shown as written.
  GtkWidget* dialog = gtk_message_dialog_new(WindowOf(request.owner), GTK_DIALOG_MODAL,
                                             TypeOf(request.kind), buttons, "%s",
                                             request.text.c_str());
  // The buttons are added in the order Cancel, No, Yes, which sets their order in the row.
  if (request.buttons == MessageButtons::YesNoCancel)
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_NO,
                           GTK_RESPONSE_NO, GTK_STOCK_YES, GTK_RESPONSE_YES, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  // With no owner, the box is centred on the screen.
  if (!request.owner) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  // gtk_dialog_run blocks in a nested main loop until a response arrives; the dialog is destroyed
  // before the result is mapped.
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  switch (response) {
    case GTK_RESPONSE_OK: return DialogResult::Ok;
    case GTK_RESPONSE_CANCEL: return DialogResult::Cancel;
    case GTK_RESPONSE_YES: return DialogResult::Yes;
    case GTK_RESPONSE_NO: return DialogResult::No;
    // Any other response, such as closing the window, falls back to Dismissed.
    default: return Dismissed(request.buttons);
  }
}

std::optional<std::string> ShowPasswordBox(const PasswordBoxRequest& request) {
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      request.title.c_str(), WindowOf(request.owner), GTK_DIALOG_MODAL, GTK_STOCK_CANCEL,
      GTK_RESPONSE_CANCEL, GTK_STOCK_OK, GTK_RESPONSE_OK, nullptr);
  // Because the entry activates the default, Enter answers OK.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  if (!request.owner) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);

  GtkWidget* box = gtk_vbox_new(FALSE, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 10);
  GtkWidget* prompt = gtk_label_new(request.prompt.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(prompt), TRUE);
  gtk_misc_set_alignment(GTK_MISC(prompt), 0.0f, 0.5f);
  // The fixed width in design units makes a long prompt wrap instead of widening the dialog.
  gtk_widget_set_size_request(prompt, ToScreen(360), -1);
  GtkWidget* entry = gtk_entry_new();
  // Typing is hidden, and each character shows as '*'.
  gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
  gtk_entry_set_invisible_char(GTK_ENTRY(entry), '*');
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_box_pack_start(GTK_BOX(box), prompt, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box, TRUE, TRUE, 0);
  gtk_widget_show_all(box);
  gtk_widget_grab_focus(entry);

  std::optional<std::string> result;
  // Only OK returns the text, copied before the dialog is destroyed; Cancel or closing returns an
  // empty optional, while OK on an empty entry returns an empty string.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK)
    result = std::string(gtk_entry_get_text(GTK_ENTRY(entry)));
  gtk_widget_destroy(dialog);
  return result;
}

}  // namespace tk::backend
