/*
 * Turns address bytes in network order into the text the address list holds. IPv4 becomes dotted
 * decimal, and IPv6 becomes eight colon-separated upper-case hexadecimal groups.
 */
#include <cstdio>

#include "uLocalAddressList.h"

std::string FormatIPv4Address(const std::uint8_t (&bytes)[4]) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2],
                bytes[3]);
  return text;
}

std::string FormatIPv6Address(const std::uint8_t (&bytes)[16]) {
  std::string text;
  for (int group = 0; group < 8; ++group) {
    unsigned value = (unsigned{bytes[2 * group]} << 8) | bytes[2 * group + 1];
    char part[5];
    std::snprintf(part, sizeof part, "%X", value);
    if (group) text += ':';
    text += part;
  }
  return text;
}
