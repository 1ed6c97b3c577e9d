// Turns one received multicast DNS answer into what discovery needs of a
// device, and writes each of the answer's records to the debug log.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "DnsMessage.h"
#include "Text.h"
#include "uDeviceAnnouncement.h"

// Records whose lines are written for one answer; one line stands for the rest.
inline constexpr int MaxLoggedRecords = 32;

// Parses the datagram and appends two lines per resource record (answer,
// authority and additional sections, in datagram order) to `log`, for the
// first MaxLoggedRecords records, then one line with the number of records
// not written (every record still counts for the results). `announced` is
// emptied first and then set from the records: the last A record gives the
// IPv4 address and the node name (the record's owner name, the device's host
// name), the last AAAA record the IPv6 address, the TXT texts "SN=", "MT="
// and "domain=" the serial number, article number (ProductClass) and domain
// name.
// Returns true when the owner name of at least one TXT record begins with one
// of `modelPrefixes`, letter case ignored.
// Throws tk::DnsParseError when the message can't be parsed; `announced` is
// then empty and no line is written.
bool ParseDNSResponse(std::span<const std::string> modelPrefixes,
                      std::span<const std::uint8_t> datagram, TDeviceAnnouncement& announced,
                      tk::StringList& log);
