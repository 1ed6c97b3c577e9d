// The add-device dialog: a host name or address and an optional web-interface
// password for a device that discovery does not find.
#pragma once

#include "Gui.h"

class TfrmAddNew : public tk::Form {
 public:
  TfrmAddNew();

  tk::Label* lblAddNew = nullptr;
  tk::Edit* edtAddNew = nullptr;
  tk::Label* lblPassword = nullptr;
  tk::Edit* edtPassword = nullptr;
  tk::Label* lblStatus = nullptr;
  tk::Button* btnAdd = nullptr;
  tk::Button* btnCancel = nullptr;

  // Each showing starts from empty fields.
  void FormShow();

 private:
  void CreateLayout();
};

extern TfrmAddNew* frmAddNew;
