// Kept apart from the query cycle so that the cycle's tests, which bring
// their own server, never need the real one.
#include "uMDNS.h"

std::unique_ptr<tk::UdpServer> CreateDefaultMDNSServer() {
  return std::make_unique<tk::UdpServer>();
}
