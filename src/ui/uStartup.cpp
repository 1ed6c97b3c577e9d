/*
 * Starts and ends the application: StartApplication initializes it, registers OwnNetworks as the
 * source of this computer's networks, then creates the main window and the add-device dialog, and
 * FreeForms deletes those two in the reverse order.
 */
#include "uStartup.h"

#include <exception>

#include "Gui.h"
#include "MainLoop.h"
#include "uAddNew.h"
#include "uDeviceData.h"
#include "uLocalAddressList.h"
#include "uMain.h"

namespace {

// This computer's IPv4 addresses, loopback included, which no device's node
// list may send a query to.
std::vector<TOwnNetwork> OwnNetworks() {
  std::vector<TOwnNetwork> networks{{"127.0.0.1", 8, true}};
  try {
    for (const TLocalAddress& address : GetLocalAddressList())
      if (address.IPVersion == tk::IPVersion::IPv4)
        networks.push_back({address.Address, address.PrefixLength});
  } catch (const std::exception&) {
    // Without the list only loopback is known.
  }
  return networks;
}

}  // namespace

// Only Initialize is caught; on its failure error holds the exception's text and the caller must
// not create the forms.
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

void CreateForms(bool StartInAutoMode) {
  frmMain = new TfrmMain(StartInAutoMode);
  tk::App().SetMainForm(frmMain);
  frmAddNew = new TfrmAddNew(*frmMain);
}

void FreeForms() {
  // The dialog goes first because it was built with a reference to frmMain.
  delete frmAddNew;
  frmAddNew = nullptr;
  delete frmMain;
  frmMain = nullptr;
}

bool StartApplication(bool StartInAutoMode, std::string& error) {
  if (!InitializeApplication(error)) return false;
  // Registered before CreateForms, so no window exists without it.
  SetOwnNetworksSource(OwnNetworks);
  CreateForms(StartInAutoMode);
  return true;
}
