// The TCP connection of one HTTP request. Every wait runs on the calling
// thread in an io_context of its own, bounded by a timer and by the
// request's deadline; Abort, from any other thread, closes the connection so
// the wait in progress ends at once. Names are looked up on a helper thread
// (HostLookup), so that the time-out and Abort bound the lookup too.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace tk {

class HttpConnection {
 public:
  // A time-out of zero or less means no limit.
  using Timeout = std::chrono::milliseconds;

  using Deadline = std::chrono::steady_clock::time_point;

  HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Every later wait ends by the deadline at the latest; one that the
  // deadline ends (or that would begin after it) throws an
  // HttpTransportError with the message.
  void SetDeadline(Deadline deadline, std::string message);

  // Resolves the host unless it is an address and connects to the addresses
  // in order, all within the one time-out.
  void Connect(const std::string& host, std::uint16_t port, Timeout timeout);
  // Sends all of it; the time-out bounds this one write.
  void Write(asio::const_buffer data, Timeout timeout);
  // Bytes written that the peer has not acknowledged yet; nothing where the
  // system cannot tell (there the connection's send buffer is kept small, so
  // that what Write has taken stays close to what the peer has).
  std::optional<std::size_t> Unacknowledged();
  // Waits until the peer has acknowledged all that was written, or its
  // answer or the connection's end arrives first; calls progress with what
  // is still unacknowledged whenever that shrinks. Throws when nothing is
  // acknowledged for the time-out. Returns at once where Unacknowledged
  // cannot tell.
  void AwaitAcknowledged(Timeout timeout, const std::function<void(std::size_t)>& progress);
  // Waits for bytes; 0 when the peer has closed the connection.
  std::size_t ReadSome(asio::mutable_buffer buffer, Timeout timeout);
  void Close();

  // Thread-safe. The connection must outlive the call; see HttpClient.
  void Abort();

 private:
  struct Outcome {
    std::error_code error;
    std::size_t bytes = 0;
  };
  // Runs one operation to its end; throws only for Abort and the time-out.
  template <typename Start>
  Outcome Await(Start&& start, Timeout timeout, const char* timeoutMessage);
  void ThrowIfAborted() const;
  // The wait's time: the smaller of timeout and the time left before the
  // deadline; sets deadlineBound when the deadline decides it.
  Timeout WaitTime(Timeout timeout, bool& deadlineBound) const;
  std::vector<asio::ip::tcp::endpoint> Resolve(const std::string& host, std::uint16_t port,
                                               Timeout timeout);

  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  std::atomic<bool> aborted_{false};
  std::stop_source lookupStop_;  // Abort ends a name lookup's wait
  std::optional<Deadline> deadline_;
  std::string deadlineMessage_;
};

}  // namespace tk
