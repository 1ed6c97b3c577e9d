// Whether a text is an IP address as people type one, or must be looked up as
// a host name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tk {

// Four dotted decimal parts of one to three digits, each 0 to 255. Leading
// zeros count as decimal ("192.168.001.020" is an address).
bool IsIPv4Literal(std::string_view text);
// The address of such a literal, first part in the highest byte.
std::optional<std::uint32_t> ParseIPv4Literal(std::string_view text);
// "192.168.1.20": the plain dotted form, without leading zeros.
std::string FormatIPv4(std::uint32_t address);

// The usual IPv6 text forms: eight groups, "::" shortening, an embedded
// dotted IPv4 tail. No zone suffix, no brackets.
bool IsIPv6Literal(std::string_view text);

// The text begins with "FE80:" in any letter case: an IPv6 link-local address
// as typed (a shortened "fe8::1" is not one).
bool HasLinkLocalPrefix(std::string_view text);

}  // namespace tk
