/*
 * Each override first appends its name and arguments to calls, then works on in-memory bindings
 * and an active flag. Activate, SendTo and SetIPv6MulticastInterface throw when the public failure
 * settings say so, and only sends that pass both checks land in sent.
 */
#include "FakeUdpServer.h"

#include <stdexcept>

void FakeUdpServer::ClearBindings() {
  calls.push_back("ClearBindings");
  bindings_.clear();
}

std::size_t FakeUdpServer::AddBinding(const std::string& address, tk::IPVersion version) {
  calls.push_back("AddBinding " + address +
                  (version == tk::IPVersion::IPv4 ? " IPv4" : " IPv6"));
  // Every binding is stored with port 0.
  bindings_.push_back(tk::UdpBinding{address, 0, version});
  return bindings_.size() - 1;
}

std::size_t FakeUdpServer::BindingCount() const { return bindings_.size(); }

const tk::UdpBinding& FakeUdpServer::Binding(std::size_t index) const {
  // at() throws std::out_of_range for an unknown index.
  return bindings_.at(index);
}

void FakeUdpServer::Activate() {
  calls.push_back("Activate");
  // Each failing activation uses up one count and leaves the server inactive; OnAfterBind runs
  // only after a successful activation.
  if (failingActivations > 0) {
    --failingActivations;
    throw std::runtime_error(activationError);
  }
  active_ = true;
  if (OnAfterBind) OnAfterBind();
}

void FakeUdpServer::Deactivate() {
  calls.push_back("Deactivate");
  active_ = false;
}

bool FakeUdpServer::Active() const { return active_; }

void FakeUdpServer::SendTo(std::size_t binding, const std::string& address,
                           std::uint16_t port, const std::vector<std::uint8_t>& data) {
  calls.push_back("SendTo " + std::to_string(binding) + " " + address + " " +
                  std::to_string(port));
  // This check comes after recording, so calls also lists sends that threw.
  if (!active_) throw std::logic_error("send on an inactive server");
  if (failingSendBindings.count(binding)) throw std::runtime_error(sendError);
  sent.push_back(Sent{binding, address, port, data});
}

void FakeUdpServer::SetIPv6MulticastInterface(std::size_t binding, std::uint32_t index) {
  calls.push_back("SetIPv6MulticastInterface " + std::to_string(binding) + " " +
                  std::to_string(index));
  if (!optionError.empty()) throw std::runtime_error(optionError);
}
