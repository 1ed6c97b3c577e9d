#include "UdpServer.h"

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <functional>
#include <utility>

#include "ExceptionInfo.h"
#include "MainLoop.h"
#include "Thread.h"

#ifndef _WIN32
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace tk {

SocketError::SocketError(std::error_code code)
    : std::runtime_error(code.message()), code_(code) {}

namespace {

#ifdef _WIN32
using NativeSocket = SOCKET;
#else
using NativeSocket = int;
#endif

#ifdef __linux__
static_assert(IPPROTO_IPV6 == 41 && IPV6_MULTICAST_IF == 17);
#endif

std::error_code LastSocketError() {
#ifdef _WIN32
  return {::WSAGetLastError(), asio::error::get_system_category()};
#else
  return {errno, asio::error::get_system_category()};
#endif
}

// What the listeners share with their server on the main thread. Main
// thread only.
struct ServerState {
  explicit ServerState(UdpServer& s) : server(&s) {}
  UdpServer* server;  // null once the server is destroyed
  int handOverDepth = 0;  // inside OnRead or OnException
  // Runs when the last hand-over in progress has returned.
  std::function<void()> whenIdle;
};

class HandOverScope {
 public:
  explicit HandOverScope(ServerState& state) : state_(state) { ++state_.handOverDepth; }
  ~HandOverScope() {
    if (--state_.handOverDepth == 0 && state_.whenIdle) std::exchange(state_.whenIdle, nullptr)();
  }
  HandOverScope(const HandOverScope&) = delete;
  HandOverScope& operator=(const HandOverScope&) = delete;

 private:
  ServerState& state_;
};

// One binding's socket and the thread that receives on it. The socket is
// opened and bound on the main thread before the thread starts; afterwards
// only the listener thread touches the socket object, while the main thread
// sends through the native handle, which stays fixed until Deactivate.
class UdpListener : public Thread {
 public:
  UdpListener(ServerState& state, UdpBinding binding)
      : state_(state), binding_(std::move(binding)), buffer_(UdpServer::BufferSize) {}
  ~UdpListener() override { TerminateAndWait(); }

  // Opens and binds the socket; returns the port given by the system.
  std::uint16_t Bind() {
    asio::error_code ec;
    auto address = asio::ip::make_address(binding_.localAddress, ec);
    if (ec) throw SocketError(ec);
    const auto protocol = binding_.version == IPVersion::IPv6 ? asio::ip::udp::v6()
                                                              : asio::ip::udp::v4();
    socket_.open(protocol, ec);
    if (ec) throw SocketError(ec);
    if (binding_.version == IPVersion::IPv6) {
      socket_.set_option(asio::ip::v6_only(true), ec);
      if (ec) throw SocketError(ec);
    }
    socket_.bind(asio::ip::udp::endpoint(address, 0), ec);
    if (ec) throw SocketError(ec);
    auto local = socket_.local_endpoint(ec);
    if (ec) throw SocketError(ec);
    binding_.localPort = local.port();
    native_ = socket_.native_handle();
    return binding_.localPort;
  }

  NativeSocket Native() const { return native_; }

  // On the main thread, before Start: the first receive is armed here so
  // that the socket object's state is set up before the thread exists.
  void Arm() { Receive(); }

  // Ends the receive loop: the close runs on the listener thread itself,
  // after a hand-over in progress has returned.
  void Close() {
    Terminate();
    asio::post(context_, [this] {
      asio::error_code ignored;
      socket_.close(ignored);
    });
  }

 protected:
  void Execute() override { context_.run(); }

 private:
  void Receive() {
    socket_.async_receive_from(asio::buffer(buffer_), sender_,
                               [this](const asio::error_code& ec, std::size_t size) {
                                 Received(ec, size);
                               });
  }

  void Received(const asio::error_code& ec, std::size_t size) {
    if (ec == asio::error::operation_aborted || Terminated()) return;
    if (ec) {
      const SocketError error(ec);
      HandOverError(error.what(), ExceptionClassName(error));
    } else {
      HandOverDatagram(size);
    }
    if (!Terminated()) Receive();
  }

  void HandOverDatagram(std::size_t size) {
    const std::vector<std::uint8_t> data(buffer_.begin(),
                                         buffer_.begin() + static_cast<std::ptrdiff_t>(size));
    const UdpPeer peer{sender_.address().to_string(), sender_.port()};
    try {
      Synchronize([&] {
        HandOverScope scope(state_);
        if (state_.server && state_.server->OnRead) state_.server->OnRead(data, binding_, peer);
      });
    } catch (...) {
      HandOverError(CurrentExceptionMessage(), CurrentExceptionClassName());
    }
  }

  void HandOverError(const std::string& message, const std::string& errorClass) {
    Synchronize([&] {
      HandOverScope scope(state_);
      RunGuarded([&] {
        if (state_.server && state_.server->OnException)
          state_.server->OnException(binding_, message, errorClass);
      });
    });
  }

  ServerState& state_;
  UdpBinding binding_;
  asio::io_context context_{1};
  asio::ip::udp::socket socket_{context_};
  NativeSocket native_{};
  std::vector<std::uint8_t> buffer_;
  asio::ip::udp::endpoint sender_;
};

}  // namespace

struct UdpServer::Impl {
  explicit Impl(UdpServer& server) : state(server) {}
  ServerState state;
  std::vector<UdpBinding> bindings;
  std::vector<std::unique_ptr<UdpListener>> listeners;
  bool active = false;

  void RequireInactive(const char* what) const {
    if (active) throw std::logic_error(std::string(what) + " while the UDP server is active");
  }
  UdpListener& ActiveListener(std::size_t index) const {
    if (!active) throw std::runtime_error("The UDP server is not active");
    return *listeners.at(index);
  }
  void ReleaseListeners() {
    listeners.clear();
    for (auto& binding : bindings) binding.localPort = 0;
  }
};

UdpServer::UdpServer() : impl_(std::make_unique<Impl>(*this)) {}

UdpServer::~UdpServer() {
  Impl& im = *impl_;
  if (im.active && im.state.handOverDepth > 0 && IsMainThread()) {
    // Destroyed from inside its own handler: the listener that called it
    // cannot end before the handler returns. The listeners stop receiving
    // now; once the last hand-over has returned, a posted closure waits for
    // them and frees what they use.
    im.state.server = nullptr;
    for (auto& listener : im.listeners) listener->Close();
    std::shared_ptr<Impl> orphan(std::move(impl_));
    orphan->state.whenIdle = [orphan] {
      PostToMainThread([orphan] {
        try {
          for (auto& listener : orphan->listeners) listener->WaitFor();
        } catch (...) {
          HandleCurrentException();
        }
        orphan->ReleaseListeners();
      });
    };
    return;
  }
  try {
    Deactivate();
  } catch (...) {
    HandleCurrentException();
  }
  im.state.server = nullptr;
}

void UdpServer::ClearBindings() {
  impl_->RequireInactive("Bindings cannot change");
  impl_->bindings.clear();
}

std::size_t UdpServer::AddBinding(const std::string& address, IPVersion version) {
  impl_->RequireInactive("Bindings cannot change");
  UdpBinding binding;
  binding.localAddress = address;
  binding.version = version;
  impl_->bindings.push_back(binding);
  return impl_->bindings.size() - 1;
}

std::size_t UdpServer::BindingCount() const { return impl_->bindings.size(); }

const UdpBinding& UdpServer::Binding(std::size_t index) const {
  return impl_->bindings.at(index);
}

void UdpServer::Activate() {
  Impl& im = *impl_;
  if (im.active) return;
  try {
    for (auto& binding : im.bindings) {
      auto listener = std::make_unique<UdpListener>(im.state, binding);
      binding.localPort = listener->Bind();
      im.listeners.push_back(std::move(listener));
    }
    if (OnAfterBind) OnAfterBind();
    for (auto& listener : im.listeners) listener->Arm();
  } catch (...) {
    im.ReleaseListeners();  // none started: this closes their sockets
    throw;
  }
  im.active = true;
  try {
    for (auto& listener : im.listeners) listener->Start();
  } catch (...) {
    Deactivate();
    throw;
  }
}

void UdpServer::Deactivate() {
  Impl& im = *impl_;
  if (!im.active) return;
  if (im.state.handOverDepth > 0 && IsMainThread())
    throw std::logic_error("The UDP server cannot be deactivated from inside its own handlers");
  // Inactive from here on: a handler served during the wait cannot send
  // through a socket that is being closed.
  im.active = false;
  for (auto& listener : im.listeners) listener->Close();
  for (auto& listener : im.listeners) listener->WaitFor();
  im.ReleaseListeners();
}

bool UdpServer::Active() const { return impl_->active; }

void UdpServer::SendTo(std::size_t binding, const std::string& address, std::uint16_t port,
                       const std::vector<std::uint8_t>& data) {
  const NativeSocket socket = impl_->ActiveListener(binding).Native();
  asio::error_code ec;
  auto target = asio::ip::make_address(address, ec);
  if (ec) throw SocketError(ec);
  const asio::ip::udp::endpoint endpoint(target, port);
#ifdef _WIN32
  const int sent =
      ::sendto(socket, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()),
               0, endpoint.data(), static_cast<int>(endpoint.size()));
  if (sent == SOCKET_ERROR) throw SocketError(LastSocketError());
#else
  const ssize_t sent =
      ::sendto(socket, data.data(), data.size(), 0, endpoint.data(), endpoint.size());
  if (sent < 0) throw SocketError(LastSocketError());
#endif
}

void UdpServer::SetIPv6MulticastInterface(std::size_t binding, std::uint32_t index) {
  const NativeSocket socket = impl_->ActiveListener(binding).Native();
#ifdef _WIN32
  const DWORD value = index;
  if (::setsockopt(socket, IPPROTO_IPV6, IPV6_MULTICAST_IF,
                   reinterpret_cast<const char*>(&value), sizeof value) == SOCKET_ERROR)
    throw SocketError(LastSocketError());
#else
  const unsigned int value = index;
  if (::setsockopt(socket, IPPROTO_IPV6, IPV6_MULTICAST_IF, &value, sizeof value) != 0)
    throw SocketError(LastSocketError());
#endif
}

}  // namespace tk
