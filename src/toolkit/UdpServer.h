// A UDP server with several bindings, each with a listener thread that hands
// every received datagram to the main thread by a synchronous call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tk {

enum class IPVersion { IPv4, IPv6 };

class UdpServer;

struct UdpBinding {
  std::string localAddress;  // as bound: "192.168.1.5", "::"
  std::uint16_t localPort = 0;
  IPVersion version = IPVersion::IPv4;
};

struct UdpPeer {
  std::string address;  // sender's address text
  std::uint16_t port = 0;
};

// Methods are virtual so that tests can stand in a recording fake.
class UdpServer {
 public:
  static constexpr std::size_t BufferSize = 8192;

  // Read handler: the datagram, the binding that received it, the sender.
  using ReadHandler = std::function<void(const std::vector<std::uint8_t>& data,
                                         const UdpBinding& binding,
                                         const UdpPeer& peer)>;
  // Exception handler: the binding, the error's message and class name.
  using ExceptionHandler = std::function<void(
      const UdpBinding& binding, const std::string& message,
      const std::string& errorClass)>;

  UdpServer();
  virtual ~UdpServer();  // deactivates
  UdpServer(const UdpServer&) = delete;
  UdpServer& operator=(const UdpServer&) = delete;

  std::function<void()> OnAfterBind;
  ReadHandler OnRead;
  ExceptionHandler OnException;

  // Only while inactive.
  virtual void ClearBindings();
  virtual std::size_t AddBinding(const std::string& address, IPVersion version);
  virtual std::size_t BindingCount() const;
  virtual const UdpBinding& Binding(std::size_t index) const;

  // Binds every binding in order (port 0), calls OnAfterBind, starts one
  // listener per binding. A binding that cannot be bound closes those bound
  // before it and throws; the server stays inactive.
  virtual void Activate();
  // Closes the sockets and waits for the listeners, serving their hand-overs.
  virtual void Deactivate();
  virtual bool Active() const;

  // Throws std::runtime_error with the system's message on failure.
  virtual void SendTo(std::size_t binding, const std::string& address,
              std::uint16_t port, const std::vector<std::uint8_t>& data);
  // IPV6_MULTICAST_IF on an IPv6 binding's socket; throws on failure.
  virtual void SetIPv6MulticastInterface(std::size_t binding, std::uint32_t index);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tk
