#include "uAddNew.h"

TfrmAddNew* frmAddNew = nullptr;

namespace {

using namespace tk;

constexpr int DialogWidth = 410;
constexpr int DialogHeight = 390;
constexpr int Margin = 16;
constexpr int WrapWidth = 380;
constexpr int EditWidth = 378;
constexpr int EditHeight = 25;
constexpr int ButtonWidth = 80;
constexpr int ButtonHeight = 30;

Label& AddWrappedLabel(Container& parent, const std::string& caption, int top) {
  auto& label = parent.Add<Label>();
  label.SetWordWrap(true);
  label.SetBounds(Margin, top, WrapWidth, 0);
  label.SetCaption(caption);
  return label;
}

Edit& AddEditBelow(Container& parent, const Label& label) {
  auto& edit = parent.Add<Edit>();
  edit.SetBounds(Margin, label.Bounds().Bottom() + 6, EditWidth, EditHeight);
  return edit;
}

}  // namespace

TfrmAddNew::TfrmAddNew() {
  CreateLayout();
  OnShow = [this](Form&) { FormShow(); };
}

void TfrmAddNew::CreateLayout() {
  SetName("frmAddNew");
  SetCaption("Add device manually");
  SetBorderStyle(BorderStyle::Dialog);
  SetClientSize(DialogWidth, DialogHeight);
  SetPlacement(FormPlacement::MainFormCenter);

  lblAddNew = &AddWrappedLabel(*this, "&Host name or IP address of the Tessarion device:", Margin);
  edtAddNew = &AddEditBelow(*this, *lblAddNew);
  lblAddNew->SetFocusControl(edtAddNew);

  lblPassword = &AddWrappedLabel(*this, "Tessarion device web interface &password (optional):",
                                 edtAddNew->Bounds().Bottom() + 16);
  edtPassword = &AddEditBelow(*this, *lblPassword);
  edtPassword->SetPasswordChar('*');
  lblPassword->SetFocusControl(edtPassword);

  lblStatus = &AddWrappedLabel(*this, "", edtPassword->Bounds().Bottom() + 30);
  lblStatus->SetShowAccelChar(false);  // error texts name hosts as typed

  const int buttonTop = DialogHeight - Margin - ButtonHeight;
  const int cancelLeft = DialogWidth - Margin - ButtonWidth;
  btnAdd = &Add<Button>();
  btnAdd->SetCaption("&Add");
  btnAdd->SetBounds(cancelLeft - 10 - ButtonWidth, buttonTop, ButtonWidth, ButtonHeight);
  btnAdd->SetDefault(true);
  // Stays disabled until adding a device is available.
  btnAdd->SetEnabled(false);

  btnCancel = &Add<Button>();
  btnCancel->SetCaption("Cancel");
  btnCancel->SetBounds(cancelLeft, buttonTop, ButtonWidth, ButtonHeight);
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(DialogResult::Cancel);
}

void TfrmAddNew::FormShow() {
  lblStatus->SetCaption("");
  edtPassword->SetText("");
  edtPassword->SetEnabled(true);
  edtAddNew->SetText("");
  edtAddNew->SetBackgroundColor(Color::Default());
  edtAddNew->SetEnabled(true);
  edtAddNew->SetFocus();
}
