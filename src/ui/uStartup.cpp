#include "uStartup.h"

#include <exception>

#include "Gui.h"
#include "MainLoop.h"
#include "uAddNew.h"
#include "uMain.h"

bool InitializeApplication(std::string& error) {
  tk::InitMainThread();
  tk::App().SetTitle("Tessarion Firmware Migrator");
  tk::App().SetScaled(true);
  try {
    tk::App().Initialize();
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

bool StartApplication(std::string& error) {
  if (!InitializeApplication(error)) return false;
  frmMain = new TfrmMain();
  tk::App().SetMainForm(frmMain);
  frmAddNew = new TfrmAddNew();
  return true;
}

void EndApplication() {
  delete frmAddNew;
  frmAddNew = nullptr;
  delete frmMain;
  frmMain = nullptr;
}
