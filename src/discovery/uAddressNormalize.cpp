/*
 * Parses an address text with asio and reformats it through the local-address formatters, so that
 * equal addresses give equal texts.
 */
#include "uAddressNormalize.h"

#include <algorithm>
#include <cstdint>

#include <asio/ip/address.hpp>

#include "uLocalAddressList.h"

std::string NormalizeAddressText(std::string_view text) {
  // The zone names the receiving interface, which the address form leaves out.
  const std::string bare(text.substr(0, text.find('%')));
  asio::error_code ec;
  const asio::ip::address address = asio::ip::make_address(bare, ec);
  if (ec) return std::string(text);
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    std::uint8_t raw[4];
    std::copy(bytes.begin(), bytes.end(), raw);
    return FormatIPv4Address(raw);
  }
  const auto bytes = address.to_v6().to_bytes();
  std::uint8_t raw[16];
  std::copy(bytes.begin(), bytes.end(), raw);
  return FormatIPv6Address(raw);
}
