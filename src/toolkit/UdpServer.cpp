#include "UdpServer.h"

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <cerrno>
#include <deque>
#include <functional>
#include <mutex>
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

// One arrival of a listener: a datagram, or an error of its receive.
struct Arrival {
  std::shared_ptr<const UdpBinding> binding;
  std::vector<std::uint8_t> data;
  UdpPeer peer;
  bool isError = false;
  std::string message;     // error only
  std::string errorClass;  // error only
};

// The queue between the listeners (any thread) and the main thread, and what
// the main thread's hand-over keeps. Shared with posted closures, which may
// run after the server has gone.
struct Arrivals {
  explicit Arrivals(UdpServer& s) : server(&s) {}

  // ---- under the lock -------------------------------------------------------
  mutable std::mutex mutex;
  std::deque<Arrival> queue;
  std::size_t queuedBytes = 0;
  std::uint64_t dropped = 0;            // in all
  std::uint64_t droppedUnreported = 0;  // since the last report
  std::shared_ptr<const UdpBinding> lastDropBinding;
  bool handOverPosted = false;  // a hand-over closure is on its way
  // While active: has a listener thread post the hand-over shortly.
  std::function<void()> postFromListener;

  // ---- main thread only -----------------------------------------------------
  UdpServer* server;        // null once the server is destroyed
  int handOverDepth = 0;    // inside OnRead or OnException
  bool handingOver = false;
  std::chrono::steady_clock::time_point lastDropReport{};
};

class HandOverScope {
 public:
  explicit HandOverScope(Arrivals& arrivals) : arrivals_(arrivals) { ++arrivals_.handOverDepth; }
  ~HandOverScope() { --arrivals_.handOverDepth; }
  HandOverScope(const HandOverScope&) = delete;
  HandOverScope& operator=(const HandOverScope&) = delete;

 private:
  Arrivals& arrivals_;
};

enum class SliceEnd;
void HandOver(const std::shared_ptr<Arrivals>& arrivals, SliceEnd end);

// Any thread. Queues the arrival, or counts it as dropped when the queue is
// full. Returns true when no hand-over is on its way: the caller posts one.
bool Enqueue(const std::shared_ptr<Arrivals>& arrivals, Arrival arrival) {
  {
    std::lock_guard lock(arrivals->mutex);
    if (arrivals->queue.size() >= UdpServer::MaxQueuedDatagrams ||
        arrivals->queuedBytes + arrival.data.size() > UdpServer::MaxQueuedBytes) {
      ++arrivals->dropped;
      ++arrivals->droppedUnreported;
      arrivals->lastDropBinding = arrival.binding;
      return false;
    }
    arrivals->queuedBytes += arrival.data.size();
    arrivals->queue.push_back(std::move(arrival));
    if (arrivals->handOverPosted) return false;
    arrivals->handOverPosted = true;
  }
  return true;
}

// Main thread. The server's exception handler, guarded like every handler.
void ReportError(Arrivals& arrivals, const UdpBinding& binding, const std::string& message,
                 const std::string& errorClass) {
  HandOverScope scope(arrivals);
  RunGuarded([&] {
    if (arrivals.server && arrivals.server->OnException)
      arrivals.server->OnException(binding, message, errorClass);
  });
}

void HandOne(Arrivals& arrivals, const Arrival& arrival) {
  if (arrival.isError) {
    ReportError(arrivals, *arrival.binding, arrival.message, arrival.errorClass);
    return;
  }
  try {
    HandOverScope scope(arrivals);
    if (arrivals.server && arrivals.server->OnRead)
      arrivals.server->OnRead(arrival.data, *arrival.binding, arrival.peer);
  } catch (...) {
    ReportError(arrivals, *arrival.binding, CurrentExceptionMessage(), CurrentExceptionClassName());
  }
}

// Main thread. Reports the drops not yet reported: always when `now` is
// set, else once the report interval has passed.
void ReportDrops(Arrivals& arrivals, bool now) {
  const auto time = std::chrono::steady_clock::now();
  if (!now && time - arrivals.lastDropReport < UdpServer::DropReportInterval) return;
  std::uint64_t count;
  std::shared_ptr<const UdpBinding> binding;
  {
    std::lock_guard lock(arrivals.mutex);
    count = std::exchange(arrivals.droppedUnreported, 0);
    binding = arrivals.lastDropBinding;
  }
  if (count == 0) return;
  arrivals.lastDropReport = time;
  ReportError(arrivals, *binding,
              "Receive queue full: " + std::to_string(count) + " datagrams dropped",
              "EUdpQueueFull");
}

// How a hand-over ends when a slice of time has passed with arrivals left.
enum class SliceEnd {
  Continue,  // the rest follows after the window events that are waiting
  DropRest,  // the rest is dropped (the server stops)
};

// Main thread. Hands the queued arrivals to the server's handlers one at a
// time, in arrival order, for about one slice of time; then as `end` says.
void HandOver(const std::shared_ptr<Arrivals>& arrivals, SliceEnd end) {
  // A handler that runs a nested event loop: the hand-over around it goes on
  // once it returns.
  if (arrivals->handingOver) return;
  arrivals->handingOver = true;
  const auto sliceEnd = std::chrono::steady_clock::now() + UdpServer::HandlingSlice;
  bool sliceOver = false;
  while (arrivals->server) {
    Arrival arrival;
    {
      std::lock_guard lock(arrivals->mutex);
      if (arrivals->queue.empty()) {
        arrivals->handOverPosted = false;
        break;
      }
      if (std::chrono::steady_clock::now() >= sliceEnd) {
        sliceOver = true;
        if (end == SliceEnd::DropRest) {
          // As a closing socket drops what it holds.
          arrivals->dropped += arrivals->queue.size();
          arrivals->queue.clear();
          arrivals->queuedBytes = 0;
          arrivals->handOverPosted = false;
        }
        break;
      }
      arrival = std::move(arrivals->queue.front());
      arrivals->queue.pop_front();
      arrivals->queuedBytes -= arrival.data.size();
    }
    HandOne(*arrivals, arrival);
  }
  arrivals->handingOver = false;
  if (sliceOver && end == SliceEnd::Continue) {
    // The rest follows from a listener's post (the posted hand-over stays on
    // its way): posted from here, the work would never run out for a loop
    // that serves events while any are waiting (the window's close), as long
    // as a flood lasts.
    std::function<void()> post;
    {
      std::lock_guard lock(arrivals->mutex);
      post = arrivals->postFromListener;
    }
    if (post)
      post();
    else
      PostToMainThread([arrivals] { HandOver(arrivals, SliceEnd::Continue); });
  }
  if (arrivals->server) ReportDrops(*arrivals, !sliceOver || end == SliceEnd::DropRest);
}

// One binding's socket and the thread that receives on it. The socket is
// opened and bound on the main thread before the thread starts; afterwards
// only the listener thread touches the socket object, while the main thread
// sends through the native handle, which stays fixed until Deactivate.
class UdpListener : public Thread {
 public:
  UdpListener(std::shared_ptr<Arrivals> arrivals, UdpBinding binding)
      : arrivals_(std::move(arrivals)), binding_(std::move(binding)), buffer_(UdpServer::BufferSize) {}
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
    // A burst of answers waits here while the listener is not running; the
    // system caps the size, which is fine.
    asio::error_code ignored;
    socket_.set_option(asio::socket_base::receive_buffer_size(UdpServer::ReceiveBufferBytes), ignored);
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
  void Arm() {
    shared_ = std::make_shared<const UdpBinding>(binding_);
    Receive();
  }

  // Ends the receive loop: the close runs on the listener thread itself.
  void Close() {
    Terminate();
    asio::post(context_, [this] {
      asio::error_code ignored;
      socket_.close(ignored);
      handOverTimer_.cancel();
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
    Arrival arrival;
    arrival.binding = shared_;
    if (ec) {
      const SocketError error(ec);
      arrival.isError = true;
      arrival.message = error.what();
      arrival.errorClass = ExceptionClassName(error);
    } else {
      arrival.data.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(size));
      arrival.peer = UdpPeer{sender_.address().to_string(), sender_.port()};
    }
    // Answers to one query arrive over some milliseconds: the main thread
    // is woken once for those of the next moment, not once for each.
    if (Enqueue(arrivals_, std::move(arrival))) PostHandOverSoon();
    if (!Terminated()) Receive();
  }

 public:
  // Any thread: the hand-over is posted from this listener's thread after a
  // moment.
  void PostHandOverLater() {
    asio::post(context_, [this] { PostHandOverSoon(); });
  }

 private:
  void PostHandOverSoon() {
    handOverTimer_.expires_after(HandOverDelay);
    handOverTimer_.async_wait([arrivals = arrivals_](const asio::error_code& ec) {
      if (!ec) PostToMainThread([arrivals] { HandOver(arrivals, SliceEnd::Continue); });
    });
  }

  static constexpr std::chrono::milliseconds HandOverDelay{2};

  std::shared_ptr<Arrivals> arrivals_;
  UdpBinding binding_;
  std::shared_ptr<const UdpBinding> shared_;  // what each arrival names
  asio::io_context context_{1};
  asio::ip::udp::socket socket_{context_};
  asio::steady_timer handOverTimer_{context_};
  NativeSocket native_{};
  std::vector<std::uint8_t> buffer_;
  asio::ip::udp::endpoint sender_;
};

}  // namespace

struct UdpServer::Impl {
  explicit Impl(UdpServer& server) : arrivals(std::make_shared<Arrivals>(server)) {}
  std::shared_ptr<Arrivals> arrivals;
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
    {
      std::lock_guard lock(arrivals->mutex);
      arrivals->postFromListener = nullptr;
    }
    listeners.clear();
    for (auto& binding : bindings) binding.localPort = 0;
  }
  bool InsideHandler() const { return arrivals->handOverDepth > 0 && IsMainThread(); }
};

UdpServer::UdpServer() : impl_(std::make_unique<Impl>(*this)) {}

UdpServer::~UdpServer() {
  Impl& im = *impl_;
  if (im.active && im.InsideHandler()) {
    // Destroyed from inside its own handler: no further arrival reaches a
    // handler, and the listeners end now (they never wait for the main
    // thread).
    im.arrivals->server = nullptr;
    im.active = false;
    for (auto& listener : im.listeners) listener->Close();
    try {
      for (auto& listener : im.listeners) listener->WaitFor();
    } catch (...) {
      HandleCurrentException();
    }
    im.ReleaseListeners();
  } else {
    try {
      Deactivate();
    } catch (...) {
      HandleCurrentException();
    }
  }
  im.arrivals->server = nullptr;
  std::lock_guard lock(im.arrivals->mutex);
  im.arrivals->queue.clear();
  im.arrivals->queuedBytes = 0;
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
      auto listener = std::make_unique<UdpListener>(im.arrivals, binding);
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
  if (!im.listeners.empty()) {
    UdpListener* first = im.listeners.front().get();
    std::lock_guard lock(im.arrivals->mutex);
    im.arrivals->postFromListener = [first] { first->PostHandOverLater(); };
  }
}

void UdpServer::Deactivate() {
  Impl& im = *impl_;
  if (!im.active) return;
  if (im.InsideHandler())
    throw std::logic_error("The UDP server cannot be deactivated from inside its own handlers");
  // Inactive from here on: a handler run below cannot send through a socket
  // that is being closed.
  im.active = false;
  for (auto& listener : im.listeners) listener->Close();
  for (auto& listener : im.listeners) listener->WaitFor();
  im.ReleaseListeners();
  // What arrived before the close is handled, for one slice of time at most:
  // a flood must not hold up the close. (A handler may destroy the server.)
  const std::shared_ptr<Arrivals> arrivals = im.arrivals;
  HandOver(arrivals, SliceEnd::DropRest);
}

bool UdpServer::Active() const { return impl_->active; }

std::size_t UdpServer::QueuedDatagrams() const {
  std::lock_guard lock(impl_->arrivals->mutex);
  return impl_->arrivals->queue.size();
}

std::uint64_t UdpServer::DroppedDatagrams() const {
  std::lock_guard lock(impl_->arrivals->mutex);
  return impl_->arrivals->dropped;
}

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
