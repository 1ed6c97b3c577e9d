/*
 * Tells literal addresses from host names. IPv4 text is read by hand into one 32-bit number, IPv6
 * text is left to the system's inet_pton, and the link-local test looks only at the first five
 * characters.
 */
#include "IpLiteral.h"

#include <string>

#include "CaselessStringList.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace tk {

std::optional<std::uint32_t> ParseIPv4Literal(std::string_view text) {
  int parts = 0;
  std::uint32_t address = 0;
  std::size_t pos = 0;
  while (true) {
    int digits = 0;
    unsigned value = 0;
    // The digits < 4 cap stops a long run early, and the fourth digit then fails the check below,
    // so "1234.1.1.1" is refused.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
    address = (address << 8) | value;
    if (++parts == 4) {
      // Text after the fourth part, as in "1.2.3.4.5", refuses the whole literal.
      if (pos != text.size()) return std::nullopt;
      return address;
    }
    if (pos >= text.size() || text[pos] != '.') return std::nullopt;
    ++pos;
  }
}

bool IsIPv4Literal(std::string_view text) { return ParseIPv4Literal(text).has_value(); }

std::string FormatIPv4(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

bool IsIPv6Literal(std::string_view text) {
  // The system parser knows every usual form; it needs a terminated string
  // and must not see an embedded NUL.
  if (text.empty() || text.find('\0') != std::string_view::npos) return false;
  const std::string terminated(text);
  unsigned char bytes[16];
  return inet_pton(AF_INET6, terminated.c_str(), bytes) == 1;
}

bool HasLinkLocalPrefix(std::string_view text) {
  return text.size() >= 5 && SameTextIgnoringCase(text.substr(0, 5), "FE80:");
}

}  // namespace tk
