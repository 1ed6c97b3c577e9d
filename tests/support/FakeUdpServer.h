// A recording stand-in for tk::UdpServer: keeps its bindings, records every
// call and every datagram handed to it, and opens no socket. Failures of
// activation, sends and the IPv6 interface option can be switched on.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "UdpServer.h"

class FakeUdpServer : public tk::UdpServer {
 public:
  struct Sent {
    std::size_t binding;
    std::string address;
    std::uint16_t port;
    std::vector<std::uint8_t> data;
  };

  // "Deactivate", "ClearBindings", "AddBinding 192.0.2.1 IPv4", "Activate",
  // "SetIPv6MulticastInterface 1 2", "SendTo 0 224.0.0.251 5353".
  std::vector<std::string> calls;
  std::vector<Sent> sent;  // successful sends only

  int failingActivations = 0;  // so many Activate calls fail from now on
  std::string activationError = "Cannot assign requested address";
  std::set<std::size_t> failingSendBindings;
  std::string sendError = "Network is unreachable";
  std::string optionError;  // non-empty: the IPv6 option call fails with it

  void ClearBindings() override;
  std::size_t AddBinding(const std::string& address, tk::IPVersion version) override;
  std::size_t BindingCount() const override;
  const tk::UdpBinding& Binding(std::size_t index) const override;
  void Activate() override;
  void Deactivate() override;
  bool Active() const override;
  void SendTo(std::size_t binding, const std::string& address, std::uint16_t port,
              const std::vector<std::uint8_t>& data) override;
  void SetIPv6MulticastInterface(std::size_t binding, std::uint32_t index) override;

 private:
  std::vector<tk::UdpBinding> bindings_;
  bool active_ = false;
};
