/*
 * Checks an http URL and splits it for one request. ParseHttpUrl fills an HttpUrl with host, port
 * and target, throwing HttpTransportError through Invalid for any unsupported part. HostHeader
 * later rebuilds the Host field from those fields. The small predicates decide which characters
 * each part may hold.
 */
#include "HttpUrl.h"

#include <asio/ip/address_v6.hpp>
#include <cctype>
#include <string_view>

#include "HttpErrors.h"

namespace tk {

namespace {

[[noreturn]] void Invalid(const std::string& url, const char* why) {
  throw HttpTransportError("Invalid URL \"" + url + "\": " + why);
}

bool IsNameChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '-' || c == '.' || c == '_';
}

bool IsIPv6Char(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isxdigit(u) || c == ':' || c == '.';
}

// A zone after "%" names an interface: letters, digits and a few marks.
bool IsZoneChar(char c) {
  return IsNameChar(c) || c == '%';
}

// Accepts any byte above the space except DEL, so bytes of 0x80 and up pass unchanged.
bool IsTargetChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u > 0x20 && u != 0x7F;
}

}  // namespace

// Cuts the zone at '%': host "fe80::1%eth0" with port 8080 gives "[fe80::1]:8080", and
// "example.org" with port 80 gives "example.org".
std::string HttpUrl::HostHeader() const {
  std::string text;
  if (bracketed) {
    text.push_back('[');
    text.append(host, 0, host.find('%'));
    text.push_back(']');
  } else {
    text = host;
  }
  if (port != 80) text.append(":").append(std::to_string(port));
  return text;
}

HttpUrl ParseHttpUrl(const std::string& url) {
  constexpr std::string_view scheme = "http://";
  if (url.size() < scheme.size()) Invalid(url, "not an http URL");
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) {
      Invalid(url, "not an http URL");
    }
  }

  HttpUrl result;
  std::string_view rest(url);
  rest.remove_prefix(scheme.size());
  std::size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view target =
      authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

  if (authority.find('@') != std::string_view::npos) Invalid(url, "user information is not supported");

  std::string_view portText;
  bool hasPort = false;
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) Invalid(url, "unclosed \"[\"");
    std::string_view inner = authority.substr(1, close - 1);
    std::size_t zone = inner.find('%');
    std::string_view address = inner.substr(0, zone);
    if (address.empty()) Invalid(url, "empty host");
    for (char c : address) {
      if (!IsIPv6Char(c)) Invalid(url, "bad IPv6 address");
    }
    std::string zoneText;
    if (zone != std::string_view::npos) {
      std::string_view z = inner.substr(zone + 1);
      // Both "%25eth0" and "%eth0" give the zone "eth0", which is stored after a single '%'.
      if (z.substr(0, 2) == "25") z.remove_prefix(2);  // "%25" is the escaped "%"
      if (z.empty()) Invalid(url, "empty IPv6 zone");
      for (char c : z) {
        if (!IsZoneChar(c)) Invalid(url, "bad IPv6 zone");
      }
      zoneText.assign("%").append(z);
    }
    // Checked here, so that a bad address never goes to the name resolver.
    std::error_code notIPv6;
    asio::ip::make_address_v6(std::string(address), notIPv6);
    if (notIPv6) Invalid(url, "bad IPv6 address");
    result.host = std::string(address) + zoneText;
    result.bracketed = true;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') Invalid(url, "unexpected text after \"]\"");
      portText = after.substr(1);
      hasPort = true;
    }
  } else {
    std::size_t colon = authority.find(':');
    std::string_view host = authority.substr(0, colon);
    if (host.empty()) Invalid(url, "empty host");
    for (char c : host) {
      if (!IsNameChar(c)) Invalid(url, "bad host name");
    }
    result.host = std::string(host);
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      hasPort = true;
    }
  }

  if (hasPort) {
    // Allows up to five digits, then a value of 1 to 65535. "8080" passes, while "0", "99999" and
    // an empty port after ':' fail.
    if (portText.empty() || portText.size() > 5) Invalid(url, "bad port");
    unsigned value = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') Invalid(url, "bad port");
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) Invalid(url, "bad port");
    result.port = static_cast<std::uint16_t>(value);
  }

  // Drops the fragment before the character check, since it is never sent.
  target = target.substr(0, target.find('#'));
  for (char c : target) {
    if (!IsTargetChar(c)) Invalid(url, "blank or control character in the path");
  }
  // A missing leading slash is supplied.
  if (target.empty() || target.front() != '/') result.target.push_back('/');
  result.target.append(target);
  return result;
}

}  // namespace tk
