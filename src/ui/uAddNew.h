// The add-device dialog: a host name or address and an optional web-interface
// password for a device that discovery does not find.
#pragma once

#include <string>

#include "Gui.h"
#include "uAddNewHost.h"

class TfrmAddNew : public tk::Form {
 public:
  // The host is the main window; it outlives the dialog.
  explicit TfrmAddNew(TAddNewHost& Host);

  tk::Label* lblAddNew = nullptr;
  tk::Edit* edtAddNew = nullptr;
  tk::Label* lblPassword = nullptr;
  tk::Edit* edtPassword = nullptr;
  tk::Label* lblStatus = nullptr;
  tk::Button* btnAdd = nullptr;
  tk::Button* btnCancel = nullptr;

  // Each showing starts from empty fields.
  void FormShow();
  // Inputs disabled and "Please wait" drawn at once, before a blocking lookup.
  void Wait();
  // Shows the error, marks the address field and hands the inputs back; the
  // entered texts stay.
  void ShowError(const std::string& Text);
  // Marks the address field while its text is an address the program knows.
  void edtAddNewChange();
  // Checks the entry and starts the query of the device.
  void btnAddClick();

  // Counts the showings: the reports of a query belong to the showing that
  // started it.
  unsigned Opening() const { return FOpening; }

 private:
  void CreateLayout();
  void ConnectEvents();

  TAddNewHost& FHost;
  unsigned FOpening = 0;
};

extern TfrmAddNew* frmAddNew;
