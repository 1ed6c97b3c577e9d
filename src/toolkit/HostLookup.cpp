#include "HostLookup.h"

#include <cstring>
#include <memory>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "WideText.h"
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace tk {
namespace {

std::function<std::string(const std::string&)>& LookupOverride() {
  static std::function<std::string(const std::string&)> lookup;
  return lookup;
}

#ifdef _WIN32
// The resolver needs the socket library started once per process.
void StartSockets() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
#else
void StartSockets() {}
#endif

struct AddrInfoFree {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

std::string SystemResolveIPv4(const std::string& host) {
  StartSockets();
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  std::unique_ptr<addrinfo, AddrInfoFree> owner(found);
  if (code != 0) throw HostLookupError(HostLookupErrorText(host, code), code);

  for (const addrinfo* info = found; info; info = info->ai_next) {
    if (info->ai_family != AF_INET || !info->ai_addr) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(info->ai_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) return text;
  }
  return {};
}

// The system's text for a resolver error code.
std::string ResolverMessage(int code) {
#ifdef _WIN32
  // The resolver's codes are Windows socket error codes; the wide-character
  // build has no narrow gai_strerror.
  return SystemErrorMessage(static_cast<unsigned long>(code));
#else
  return gai_strerror(code);
#endif
}

}  // namespace

std::string HostLookupErrorText(const std::string& host, int code) {
  return "Error resolving host " + host + ": " + ResolverMessage(code) + " (" +
         std::to_string(code) + ")";
}

std::string ResolveHostIPv4(const std::string& host) {
  if (LookupOverride()) return LookupOverride()(host);
  return SystemResolveIPv4(host);
}

void SetHostLookupForTesting(std::function<std::string(const std::string& host)> lookup) {
  LookupOverride() = std::move(lookup);
}

}  // namespace tk
