// Address texts in the form that local addresses take (uLocalAddressList.h):
// so that an address reported by the socket layer compares equal to the same
// address from any other source.
#pragma once

#include <string>
#include <string_view>

// IPv4 in dotted decimal; IPv6 as eight upper-case groups without leading
// zeros, "::" shortening or zone ("fe80::1%eth0" gives "FE80:0:0:0:0:0:0:1").
// A text that is no address comes back unchanged.
std::string NormalizeAddressText(std::string_view text);
