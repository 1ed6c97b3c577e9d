/*
 * Drives each network step of one HTTP request as a single asynchronous operation on the calling
 * thread, with a timer that closes the socket when the wait's time runs out. WaitTime shrinks
 * every wait to the time left before the request's deadline. Await turns a time-out or Abort into
 * HttpTransportError and returns other socket errors for the caller to map through TransportError.
 * A request calls Connect, then Write, AwaitAcknowledged and ReadSome in that order; Abort may
 * come from another thread at any point.
 */
#include "HttpConnection.h"

#include <algorithm>
#include <cerrno>

#ifdef __linux__
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#endif

#include "HostLookup.h"
#include "HttpErrors.h"
#include "IpLiteral.h"

namespace tk {

namespace {

#ifndef __linux__
// Where the unacknowledged bytes cannot be asked for, the send buffer bounds
// how far a write runs ahead of the peer; still enough for a LAN's pace.
constexpr int BoundedSendBuffer = 128 * 1024;
#endif

// Fixed texts for the common connection errors; other codes keep the system message, or "Network
// error" and the number when that is empty.
HttpTransportError TransportError(const std::error_code& ec) {
  if (ec == asio::error::connection_refused) return HttpTransportError("Connection refused");
  if (ec == asio::error::connection_reset) return HttpTransportError("Connection reset by peer");
  if (ec == asio::error::connection_aborted) return HttpTransportError("Connection aborted");
  if (ec == asio::error::timed_out) return HttpTransportError("Connection timed out");
  if (ec == asio::error::network_unreachable) return HttpTransportError("Network is unreachable");
  if (ec == asio::error::host_unreachable) return HttpTransportError("Host is unreachable");
  std::string text = ec.message();
  if (text.empty()) text = "Network error " + std::to_string(ec.value());
  return HttpTransportError(text);
}

}  // namespace

HttpConnection::HttpConnection() : socket_(io_), timer_(io_) {}

void HttpConnection::SetDeadline(Deadline deadline, std::string message) {
  deadline_ = deadline;
  deadlineMessage_ = std::move(message);
}

void HttpConnection::ThrowIfAborted() const {
  if (aborted_.load()) throw HttpTransportError("Connection closed by the user");
}

// Example: a 6000 ms time-out with 2500 ms left gives 2500 ms bound to the deadline; with 9000 ms
// left it gives 6000 ms. A time-out of zero or less takes all the time left. Rounding up keeps a
// sub-millisecond rest from becoming 0, which would mean no limit.
HttpConnection::Timeout HttpConnection::WaitTime(Timeout timeout, bool& deadlineBound) const {
  deadlineBound = false;
  if (!deadline_) return timeout;
  const auto left =
      std::chrono::ceil<Timeout>(*deadline_ - std::chrono::steady_clock::now());
  if (left.count() <= 0) throw HttpTransportError(deadlineMessage_);
  if (timeout.count() > 0 && timeout < left) return timeout;
  deadlineBound = true;
  return left;
}

template <typename Start>
HttpConnection::Outcome HttpConnection::Await(Start&& start, Timeout timeout,
                                              const char* timeoutMessage) {
  ThrowIfAborted();
  bool deadlineBound = false;
  timeout = WaitTime(timeout, deadlineBound);
  // Both handlers run inside io_.run below on this thread, so plain bools suffice.
  bool finished = false;
  bool timedOut = false;
  Outcome outcome;
  if (timeout.count() > 0) {
    timer_.expires_after(timeout);
    // Closing the socket makes the operation finish with an error; the handler does nothing when
    // cancelled or when the operation finished first.
    timer_.async_wait([&](const std::error_code& ec) {
      if (ec || finished) return;
      timedOut = true;
      std::error_code ignored;
      socket_.close(ignored);
    });
  }
  start([&](const std::error_code& ec, std::size_t bytes) {
    finished = true;
    outcome.error = ec;
    outcome.bytes = bytes;
    timer_.cancel();
  });
  // Runs until the operation and the timer have both finished (and any
  // Abort posted meanwhile has closed the socket).
  io_.restart();
  io_.run();
  ThrowIfAborted();
  // A time-out outranks the operation's own error, which is then only the result of the close.
  if (timedOut) throw HttpTransportError(deadlineBound ? deadlineMessage_.c_str() : timeoutMessage);
  return outcome;
}

std::vector<asio::ip::tcp::endpoint> HttpConnection::Resolve(const std::string& host,
                                                             std::uint16_t port, Timeout timeout) {
  ThrowIfAborted();
  bool deadlineBound = false;
  timeout = WaitTime(timeout, deadlineBound);
  // The stop token lets Abort end this wait as well.
  const HostLookupResult found = LookupHost(host, LookupFamily::Any, timeout, lookupStop_.get_token());
  ThrowIfAborted();
  if (found.outcome == HostLookupResult::Outcome::TimedOut)
    throw HttpTransportError(deadlineBound ? deadlineMessage_ : "Connect timed out");
  std::vector<asio::ip::tcp::endpoint> endpoints;
  for (const std::string& text : found.addresses) {
    std::error_code invalid;
    const asio::ip::address address = asio::ip::make_address(text, invalid);
    // Entries that do not parse as an address are skipped.
    if (!invalid) endpoints.emplace_back(address, port);
  }
  if (endpoints.empty()) throw HttpTransportError("Host not found: " + host);
  return endpoints;
}

void HttpConnection::Connect(const std::string& host, std::uint16_t port, Timeout timeout) {
  // One deadline covers lookup and connecting together.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto remaining = [&] {
    if (timeout.count() <= 0) return Timeout(0);
    auto left = std::chrono::duration_cast<Timeout>(deadline - std::chrono::steady_clock::now());
    // At least 1 ms while a limit is set, since 0 means no limit to WaitTime and Await; example:
    // 4000 ms with 3999.6 ms spent truncates to 0 and becomes 1 ms.
    return std::max(left, Timeout(1));
  };

  std::vector<asio::ip::tcp::endpoint> endpoints;
  std::error_code notAnAddress;
  asio::ip::address address = asio::ip::make_address(host, notAnAddress);
  // Address literals skip the lookup entirely.
  if (const std::optional<std::uint32_t> ipv4 = ParseIPv4Literal(host)) {
    // Leading zeros are decimal, as the user typed them, never octal.
    endpoints.emplace_back(asio::ip::address_v4(*ipv4), port);
  } else if (!notAnAddress) {
    endpoints.emplace_back(address, port);
  } else {
    endpoints = Resolve(host, port, remaining());
  }

  Outcome connected = Await(
      [&](auto done) {
        // async_connect tries the endpoints in order and finishes with the first that connects, or
        // with the error of the last.
        asio::async_connect(socket_, endpoints,
                            [done](const std::error_code& ec, const asio::ip::tcp::endpoint&) {
                              done(ec, 0);
                            });
      },
      remaining(), "Connect timed out");
  if (connected.error) throw TransportError(connected.error);
  std::error_code ignored;
  // Nagle's delay is turned off so the head and each block go out without waiting; option failures
  // are ignored.
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
#ifndef __linux__
  socket_.set_option(asio::socket_base::send_buffer_size(BoundedSendBuffer), ignored);
#endif
}

void HttpConnection::Write(asio::const_buffer data, Timeout timeout) {
  Outcome written =
      Await([&](auto done) { asio::async_write(socket_, data, done); }, timeout, "Write timed out");
  // The peer closing while the request is still going out gets its own message.
  if (written.error == asio::error::broken_pipe || written.error == asio::error::eof) {
    throw HttpTransportError("Connection closed by peer while sending the request");
  }
  if (written.error) throw TransportError(written.error);
}

std::optional<std::size_t> HttpConnection::Unacknowledged() {
#ifdef __linux__
  int queued = 0;
  // SIOCOUTQ gives the bytes still in the socket's send queue; a failing call or negative count is
  // treated as unknown.
  if (::ioctl(socket_.native_handle(), SIOCOUTQ, &queued) == 0 && queued >= 0)
    return static_cast<std::size_t>(queued);
#endif
  return std::nullopt;
}

void HttpConnection::AwaitAcknowledged(Timeout timeout,
                                       const std::function<void(std::size_t)>& progress) {
#ifdef __linux__
  constexpr int LongestPauseMs = 16;
  std::optional<std::size_t> left = Unacknowledged();
  auto lastProgress = std::chrono::steady_clock::now();
  // Pauses double from 1 ms to 16 ms, so a quick acknowledgment is seen soon and a slow one costs
  // few wakeups.
  int pauseMs = 1;
  while (left && *left > 0) {
    ThrowIfAborted();
    bool deadlineBound = false;
    // Only the throw past the deadline is wanted here, not the returned time.
    WaitTime(timeout, deadlineBound);  // throws once the deadline has passed
    pollfd answer{socket_.native_handle(), POLLIN, 0};
    // POLLIN makes the pause end early when the answer or the connection's end arrives.
    const int ready = ::poll(&answer, 1, pauseMs);
    const std::optional<std::size_t> now = Unacknowledged();
    // If the queue stops being readable midway, the wait ends without further reports.
    if (!now) return;
    const auto at = std::chrono::steady_clock::now();
    if (*now < *left) {
      left = now;
      lastProgress = at;
      progress(*now);
    }
    // The answer (or the end) has come: the read takes it from here.
    if (ready > 0 || (ready < 0 && errno != EINTR)) return;
    // The time-out counts from the last shrink of the queue, so a slow but moving upload goes on.
    if (at - lastProgress >= timeout && timeout.count() > 0) {
      throw HttpTransportError("Write timed out");
    }
    pauseMs = std::min(pauseMs * 2, LongestPauseMs);
  }
#else
  (void)timeout;
  (void)progress;
#endif
}

std::size_t HttpConnection::ReadSome(asio::mutable_buffer buffer, Timeout timeout) {
  Outcome read = Await([&](auto done) { socket_.async_read_some(buffer, done); }, timeout,
                       "Read timed out");
  // End of stream is a normal result, reported as 0.
  if (read.error == asio::error::eof) return 0;
  if (read.error) throw TransportError(read.error);
  return read.bytes;
}

void HttpConnection::Close() {
  std::error_code ignored;
  // Errors are ignored, since the connection is given up either way.
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

void HttpConnection::Abort() {
  aborted_.store(true);
  // The flag makes any wait begun later throw at its start; the posted close runs on the thread
  // running io_, ending the wait in progress there.
  lookupStop_.request_stop();
  asio::post(io_, [this] {
    std::error_code ignored;
    socket_.close(ignored);
  });
}

}  // namespace tk
