// TEMPORARY STUB, to be deleted when the real UdpServer.cpp arrives: gives the
// class its constructor, destructor and virtual methods so that test doubles
// deriving from it link. It opens no socket and sends nothing.
#include <stdexcept>

#include "UdpServer.h"

namespace tk {

struct UdpServer::Impl {
  std::vector<UdpBinding> bindings;
};

UdpServer::UdpServer() : impl_(std::make_unique<Impl>()) {}
UdpServer::~UdpServer() = default;

void UdpServer::ClearBindings() { impl_->bindings.clear(); }

std::size_t UdpServer::AddBinding(const std::string& address, IPVersion version) {
  impl_->bindings.push_back(UdpBinding{address, 0, version});
  return impl_->bindings.size() - 1;
}

std::size_t UdpServer::BindingCount() const { return impl_->bindings.size(); }

const UdpBinding& UdpServer::Binding(std::size_t index) const {
  return impl_->bindings.at(index);
}

void UdpServer::Activate() { throw std::runtime_error("UDP server not available (stub)"); }
void UdpServer::Deactivate() {}
bool UdpServer::Active() const { return false; }

void UdpServer::SendTo(std::size_t, const std::string&, std::uint16_t,
                       const std::vector<std::uint8_t>&) {
  throw std::runtime_error("UDP server not available (stub)");
}

void UdpServer::SetIPv6MulticastInterface(std::size_t, std::uint32_t) {
  throw std::runtime_error("UDP server not available (stub)");
}

}  // namespace tk
