// The program: sets up the application, creates the main window and the
// add-device dialog and runs the event loop until the main window closes.
// The command line is not read.
#include <cstdio>
#include <exception>

#include "Gui.h"
#include "MainLoop.h"
#include "uAddNew.h"
#include "uMain.h"

int main() {
  tk::InitMainThread();
  tk::App().SetTitle("Tessarion Firmware Migrator");
  tk::App().SetScaled(true);
  try {
    tk::App().Initialize();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }

  frmMain = new TfrmMain();
  tk::App().SetMainForm(frmMain);
  frmAddNew = new TfrmAddNew();

  tk::App().Run();

  delete frmAddNew;
  frmAddNew = nullptr;
  delete frmMain;
  frmMain = nullptr;
  return 0;
}
