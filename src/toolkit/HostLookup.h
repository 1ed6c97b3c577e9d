// Host-name lookup for IPv4, as the add-device dialog needs it: blocking, on
// the calling thread, through the system resolver.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace tk {

class HostLookupError : public std::runtime_error {
 public:
  HostLookupError(const std::string& message, int code)
      : std::runtime_error(message), code_(code) {}
  // The resolver's error code.
  int Code() const { return code_; }

 private:
  int code_;
};

// The first IPv4 address of the host in dotted form. Throws HostLookupError
// with "Error resolving host %s: %s (%d)" (host, the resolver's text, its
// code) when the resolver fails.
std::string ResolveHostIPv4(const std::string& host);

// The message of a failed lookup of host with the resolver's code.
std::string HostLookupErrorText(const std::string& host, int code);

// Replaces the system resolver (nullptr puts it back). Tests use it for names
// whose lookup would leave the machine.
void SetHostLookupForTesting(std::function<std::string(const std::string& host)> lookup);

}  // namespace tk
