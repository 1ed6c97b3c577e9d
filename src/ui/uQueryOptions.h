// How TfrmMain::StartQueryThread reads a device, besides what it knows of it.
#pragma once

#include <string>

struct TQueryOptions {
  // Tried when the device requires a login; empty for none.
  std::string Password{};
  // The thread gets a copy of the listed record that has the device's IPv4
  // or IPv6 address (the password entry's road: the master's node addresses
  // are known); without one no thread starts.
  bool ReuseListed = false;
  // The add-device dialog's query: its reports go to the dialog.
  bool ManualAdd = false;
};
