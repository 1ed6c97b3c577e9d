// The main window's side of the add-device dialog: is an address known?
#include "uMain.h"

bool TfrmMain::IsDuplicate(const std::string&, std::string& ErrorText) {
  ErrorText.clear();
  return false;
}
