// What is known of a device before it is read: where it is and what it says
// of itself. Discovery takes it from a multicast DNS answer; the add-device
// dialog knows only an address, and so does a domain master's node list. The
// device query starts its record from it.
#pragma once

#include <string>

// Every member has its default initializer, so that an initializer may name
// only what is known: {.IPv4Address = address}.
struct TDeviceAnnouncement {
  std::string IPv4Address{};
  std::string IPv6Address{};
  std::string NodeName{};      // the answer's host name
  std::string SerialNumber{};
  std::string ProductClass{};  // article number
  std::string DomainName{};

  bool operator==(const TDeviceAnnouncement&) const = default;
};
