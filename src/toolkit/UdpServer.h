// A UDP server with several bindings, each with a listener thread that only
// receives: it queues every datagram (and every error of its receive) for the
// main thread, which handles them one at a time in the order they arrived.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace tk {

enum class IPVersion { IPv4, IPv6 };

class UdpServer;

// A socket error; the message is the system's text for the error code.
class SocketError : public std::runtime_error {
 public:
  explicit SocketError(std::error_code code);
  const std::error_code& code() const { return code_; }

 private:
  std::error_code code_;
};

struct UdpBinding {
  std::string localAddress;  // as bound: "192.168.1.5", "::"
  std::uint16_t localPort = 0;  // 0 while inactive; the port given while active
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
  // The receive buffer each socket asks of the system (which may grant less):
  // room for the answers of hundreds of devices to one query.
  static constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;
  // What may wait for the main thread at once; a datagram arriving beyond
  // either bound is dropped and counted, so a flood cannot grow memory.
  static constexpr std::size_t MaxQueuedDatagrams = 8192;
  static constexpr std::size_t MaxQueuedBytes = 4 * 1024 * 1024;
  // The main thread handles queued datagrams in slices of about this long,
  // so that window events run in between.
  static constexpr std::chrono::milliseconds HandlingSlice{10};
  // Drops are reported through OnException (class "EUdpQueueFull") once the
  // queue has run empty, and during a long flood at most once per this time.
  static constexpr std::chrono::seconds DropReportInterval{1};

  // Read handler: the datagram, the binding that received it, the sender.
  using ReadHandler = std::function<void(const std::vector<std::uint8_t>& data,
                                         const UdpBinding& binding,
                                         const UdpPeer& peer)>;
  // Exception handler: the binding, the error's message and class name
  // (e.g. "SocketError" for a failed receive, "EDNSParseError" for an error
  // of that class thrown by the read handler).
  using ExceptionHandler = std::function<void(
      const UdpBinding& binding, const std::string& message,
      const std::string& errorClass)>;

  UdpServer();
  // Deactivates; never throws. Destroyed from inside its own OnRead or
  // OnException, it stops receiving at once and drops what is still queued
  // (the handler must not use the server after destroying it).
  virtual ~UdpServer();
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
  // before it and throws SocketError; the server stays inactive. An IPv6
  // binding accepts IPv6 only. On the main thread, in arrival order, every
  // datagram (up to BufferSize bytes) goes to OnRead, and every error of a
  // receive or of OnRead to OnException.
  virtual void Activate();
  // Closes the sockets, waits for the listeners, then hands over what they
  // had queued, for one HandlingSlice at most: what is left then is dropped
  // (counted), as a closing socket drops what it holds. Not from inside the
  // server's own OnRead or OnException (std::logic_error): that hand-over
  // would run inside the handler.
  virtual void Deactivate();
  virtual bool Active() const;

  // Datagrams waiting for the main thread; any thread.
  std::size_t QueuedDatagrams() const;
  // Datagrams dropped because the queue was full, since the server was made;
  // any thread.
  std::uint64_t DroppedDatagrams() const;

  // Sends from the binding's socket. Throws SocketError with the system's
  // message on failure, std::runtime_error while inactive.
  virtual void SendTo(std::size_t binding, const std::string& address,
              std::uint16_t port, const std::vector<std::uint8_t>& data);
  // IPV6_MULTICAST_IF on an IPv6 binding's socket; throws on failure.
  virtual void SetIPv6MulticastInterface(std::size_t binding, std::uint32_t index);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tk
