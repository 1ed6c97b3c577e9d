// GetIPAddresses of the Windows build: the adapter list already carries the
// interface indexes, and no system files tell the link state, so every entry
// of the list is kept and described with its adapter's description.
#include "uIPAddresses.h"

#include <exception>

TIPAddressArray GetIPAddresses(tk::StringList* log, const TIPAddressSource& source) {
  TIPAddressArray result;
  try {
    const TLocalAddressList list = source.LocalAddresses();
    if (list.empty()) {
      IPLog(log, "D", "TIdStackLocalAddressList has no entries");
      return result;
    }
    IPLog(log, "I", "Address count: " + std::to_string(list.size()));

    tk::StringList descriptions;
    for (const TLocalAddress& entry : list) {
      descriptions.push_back(AddressDescription(entry, entry.InterfaceIndex) +
                             ", descr: " + entry.Description);
      result.push_back(TIPAddress{entry.InterfaceName, entry.InterfaceIndex,
                                  entry.Address.substr(0, IPAddressCapacity),
                                  entry.IPVersion});
    }
    LogAddressSummary(log, descriptions);
  } catch (const std::exception& e) {
    IPLog(log, "E", std::string("TIdStackLocalAddressList error: ") + e.what());
  } catch (...) {
    IPLog(log, "E", "TIdStackLocalAddressList error: unknown error");
  }
  return result;
}
