// The add-device dialog's frame: its layout, and showing and closing it from
// the main window.
#include <string>
#include <vector>

#include "MainWindowTest.h"

namespace {

using namespace tk;
using namespace mainwindowtest;
namespace hl = tk::headless;

using MainWindowAddDevice = MainWindowTest;

TEST_F(MainWindowAddDevice, BothAddButtonsShowTheSameModalDialogAndCancelClosesIt) {
  CreateAndShow();
  TfrmMain& f = *frmMain;
  std::vector<bool> focusedOnShow;
  hl::SetModalHandler([&](Form& dialog) {
    EXPECT_EQ(&dialog, frmAddNew);
    focusedOnShow.push_back(frmAddNew->edtAddNew->Focused());
    hl::Type(*frmAddNew->edtAddNew, "192.0.2.7");
    EXPECT_TRUE(hl::PressEscape(dialog));
  });
  f.btnAdd1->Click();
  f.PageControl1->SetActivePageIndex(2);
  ASSERT_TRUE(hl::Click(*f.btnAdd2));
  EXPECT_EQ(hl::ModalForms(), (std::vector<std::string>{"Add device manually", "Add device manually"}));
  EXPECT_EQ(focusedOnShow, (std::vector<bool>{true, true}));
  EXPECT_EQ(frmAddNew->ModalResult(), DialogResult::Cancel);
  EXPECT_FALSE(frmAddNew->Visible());
  EXPECT_TRUE(f.Visible());
  EXPECT_FALSE(App().Terminated());

  // Each showing starts empty again.
  hl::SetModalHandler([&](Form& dialog) {
    EXPECT_EQ(frmAddNew->edtAddNew->Text(), "");
    hl::CloseByUser(dialog);
  });
  EXPECT_EQ(frmAddNew->ShowModal(), DialogResult::Cancel);
}

TEST_F(MainWindowAddDevice, DialogLayout) {
  CreateForms();
  TfrmAddNew& d = *frmAddNew;
  EXPECT_EQ(d.Caption(), "Add device manually");
  EXPECT_EQ(d.ClientSize(), (Size{410, 390}));
  EXPECT_EQ(d.Border(), BorderStyle::Dialog);
  EXPECT_EQ(d.Placement(), FormPlacement::MainFormCenter);
  EXPECT_FALSE(d.Visible());

  EXPECT_EQ(d.lblAddNew->Caption(), "&Host name or IP address of the Tessarion device:");
  EXPECT_EQ(d.lblAddNew->FocusControl(), d.edtAddNew);
  EXPECT_EQ(d.lblPassword->Caption(), "Tessarion device web interface &password (optional):");
  EXPECT_EQ(d.lblPassword->FocusControl(), d.edtPassword);
  for (Label* label : {d.lblAddNew, d.lblPassword, d.lblStatus}) {
    EXPECT_TRUE(label->WordWrap());
    EXPECT_EQ(label->Width(), 380);
  }
  EXPECT_EQ(d.lblStatus->Caption(), "");
  EXPECT_GT(d.edtAddNew->Top(), d.lblAddNew->Bounds().Bottom() - 1);
  EXPECT_EQ(d.edtAddNew->Width(), 378);
  EXPECT_EQ(d.edtPassword->PasswordChar(), '*');
  EXPECT_EQ(d.lblStatus->Top(), d.edtPassword->Bounds().Bottom() + 30);

  EXPECT_EQ(d.btnAdd->Caption(), "&Add");
  EXPECT_TRUE(d.btnAdd->IsDefault());
  EXPECT_EQ(d.btnCancel->Caption(), "Cancel");
  EXPECT_TRUE(d.btnCancel->IsCancel());
  EXPECT_EQ(d.btnCancel->ModalResult(), DialogResult::Cancel);
  for (Button* b : {d.btnAdd, d.btnCancel}) {
    EXPECT_GE(b->Width(), 80);
    EXPECT_GE(b->Height(), 30);
  }
  EXPECT_EQ(d.btnCancel->Left(), d.btnAdd->Bounds().Right() + 10);
  EXPECT_EQ(d.btnCancel->Top(), d.btnAdd->Top());
  EXPECT_EQ(d.btnCancel->Bounds().Right(), 410 - 16);
  EXPECT_EQ(d.btnCancel->Bounds().Bottom(), 390 - 16);
}

}  // namespace
