// Splitting an "http://host[:port]/path" URL into what a request needs.
#pragma once

#include <cstdint>
#include <string>

namespace tk {

struct HttpUrl {
  std::string host;        // name or address, IPv6 without its brackets
  bool bracketed = false;  // the host was written as "[IPv6]"
  std::uint16_t port = 80;
  std::string target;      // path and query, "/" at least

  // The Host header value: the host as written (brackets kept, an IPv6
  // zone left out) and ":port" unless the port is 80.
  std::string HostHeader() const;
};

// Throws HttpTransportError for anything but plain http URLs with a valid
// host: user information, other schemes, a bad port, or characters that do
// not belong in a request line (blanks and control characters).
HttpUrl ParseHttpUrl(const std::string& url);

}  // namespace tk
