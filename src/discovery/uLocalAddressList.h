// The socket stack's list of local interface addresses: every address of a
// non-loopback interface, in the order in which the system lists them. Each
// platform has its own source for it; the enumeration of usable addresses
// (uIPAddresses) works on this list only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UdpServer.h"

struct TLocalAddress {
  tk::IPVersion IPVersion = tk::IPVersion::IPv4;
  // Dotted decimal, or eight upper-case hexadecimal groups without leading
  // zeros, "::" shortening or zone (see FormatIPv6Address).
  std::string Address;
  std::string InterfaceName;
  // 0 on Linux, where the list carries no index.
  std::int32_t InterfaceIndex = 0;
  // The adapter's description where the platform has one; empty on Linux.
  std::string Description;
  // Of the address's network; -1 when the list does not say.
  int PrefixLength = -1;
};

using TLocalAddressList = std::vector<TLocalAddress>;

// Throws std::runtime_error with the system's message when the list can't be
// obtained.
TLocalAddressList GetLocalAddressList();

// "192.0.2.1" from the four bytes in network order.
std::string FormatIPv4Address(const std::uint8_t (&bytes)[4]);
// "FE80:0:0:0:200:5EFF:FE00:5301" from the sixteen bytes in network order.
std::string FormatIPv6Address(const std::uint8_t (&bytes)[16]);

#ifndef _WIN32
struct ifaddrs;
// The list made from a getifaddrs chain (kept apart so it can be checked
// against hand-made chains).
TLocalAddressList LocalAddressesFromIfAddrs(const ifaddrs* first);
#endif
