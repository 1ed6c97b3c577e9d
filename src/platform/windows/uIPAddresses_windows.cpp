// GetIPAddresses of the Windows build: the adapter list already carries the
// interface indexes, and no system files tell the link state, so every entry
// of the list is kept and described with its adapter's description.
#include "uIPAddresses.h"

TIPAddressArray GetIPAddresses(tk::StringList* log, const TIPAddressSource& source) {
  return CollectIPAddresses(log, source, [](const TLocalAddress& entry) {
    return TAddressEntryChoice{
        entry.InterfaceIndex,
        AddressDescription(entry, entry.InterfaceIndex) + ", descr: " + entry.Description};
  });
}
