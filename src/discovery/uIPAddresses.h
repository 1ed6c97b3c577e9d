// The local addresses that discovery can send its multicast DNS queries from:
// the socket stack's list; on Linux IPv6 entries are given their interface's
// index and the addresses whose interface has no carrier are left out, on
// Windows every entry is kept with the index the list carries. Writes
// "[IPAddresses]" lines to the log list it is given; with no list it writes
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Text.h"
#include "UdpServer.h"
#include "uLocalAddressList.h"

// Longest address text a TIPAddress holds; longer texts are cut.
inline constexpr std::size_t IPAddressCapacity = 40;

struct TIPAddress {
  std::string InterfaceName;
  // From the IPv6 interface table for IPv6; as the platform list gives it
  // (0 on Linux) for IPv4.
  std::int32_t InterfaceIndex = 0;
  std::string Address;  // at most IPAddressCapacity characters
  tk::IPVersion IPVersion = tk::IPVersion::IPv4;

  friend bool operator==(const TIPAddress&, const TIPAddress&) = default;
};

using TIPAddressArray = std::vector<TIPAddress>;

// Where an enumeration reads from: the platform's address list and, on
// Linux, the root under which proc/net/if_inet6 and sys/class/net/<name>/ are
// found.
struct TIPAddressSource {
  std::function<TLocalAddressList()> LocalAddresses = GetLocalAddressList;
#ifndef _WIN32
  std::filesystem::path SystemRoot = "/";
#endif
};

// Never throws: failures are logged and the addresses gathered so far returned.
TIPAddressArray GetIPAddresses(tk::StringList* log);
TIPAddressArray GetIPAddresses(tk::StringList* log, const TIPAddressSource& source);

// Appends "[<level>] [IPAddresses] <message>" when a list is given.
void IPLog(tk::StringList* log, std::string_view level, std::string_view message);

// "<address>, " or "<address> (v6), ", then "<name> (idx <index>)": the
// start of an address's description in the log.
std::string AddressDescription(const TLocalAddress& entry, std::int32_t index);

// What a platform makes of one entry of the address list.
struct TAddressEntryChoice {
  std::int32_t InterfaceIndex = 0;
  std::string Description;  // the entry's text in the log
  bool Skip = false;        // logged as "Skipping: <description>" and left out
};

// The enumeration both platforms share: reads the list and logs its count,
// lets choose decide each entry, logs "Address <k>: <description>" for the
// kept ones or that none is left. Failures are logged, never thrown.
TIPAddressArray CollectIPAddresses(
    tk::StringList* log, const TIPAddressSource& source,
    const std::function<TAddressEntryChoice(const TLocalAddress&)>& choose);

#ifndef _WIN32
// Interface indexes parallel to a list of interface names.
using TIfIdxArr = std::vector<std::int32_t>;

// "state: <operstate>, carrier: <carrier>", or as much of it as could be read.
std::string GetInterfaceState(const std::string& interfaceName, tk::StringList* log,
                              const std::filesystem::path& systemRoot = "/");

// Reads the IPv6 interface table: appends each interface's name to names and
// returns the indexes at the same positions.
TIfIdxArr LoadInterfaceIndexes(tk::StringList& names, tk::StringList* log,
                               const std::filesystem::path& systemRoot = "/");
#endif  // !_WIN32
