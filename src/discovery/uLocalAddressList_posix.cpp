// The local address list from getifaddrs (Linux and other POSIX systems).
#ifndef _WIN32

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "uLocalAddressList.h"

TLocalAddressList LocalAddressesFromIfAddrs(const ifaddrs* first) {
  TLocalAddressList list;
  // Walks the getifaddrs chain in order. Entries without an address, loopback interfaces, and
  // families other than IPv4 and IPv6 are dropped.
  for (const ifaddrs* entry = first; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    TLocalAddress address;
    address.InterfaceName = entry->ifa_name ? entry->ifa_name : "";
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      std::uint8_t bytes[4];
      std::memcpy(bytes, &in->sin_addr, sizeof bytes);
      address.IPVersion = tk::IPVersion::IPv4;
      address.Address = FormatIPv4Address(bytes);
      if (entry->ifa_netmask && entry->ifa_netmask->sa_family == AF_INET) {
        const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
        address.PrefixLength = std::popcount(ntohl(mask->sin_addr.s_addr));
      }
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      std::uint8_t bytes[16];
      std::memcpy(bytes, &in6->sin6_addr, sizeof bytes);
      address.IPVersion = tk::IPVersion::IPv6;
      address.Address = FormatIPv6Address(bytes);
    } else {
      continue;
    }
    list.push_back(std::move(address));
  }
  return list;
}

TLocalAddressList GetLocalAddressList() {
  ifaddrs* first = nullptr;
  // On failure getifaddrs sets errno, whose message becomes the exception text.
  if (getifaddrs(&first) != 0)
    throw std::runtime_error(std::strerror(errno));
  // The chain is freed when this function returns or the conversion throws; the returned list
  // holds its own strings.
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(first, freeifaddrs);
  return LocalAddressesFromIfAddrs(first);
}

#endif  // !_WIN32
