#include "HttpConnection.h"

#include "HttpClient.h"

namespace tk {

namespace {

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

HttpConnection::HttpConnection() : resolver_(io_), socket_(io_), timer_(io_) {}

void HttpConnection::ThrowIfAborted() const {
  if (aborted_.load()) throw HttpTransportError("Connection closed by the user");
}

template <typename Start>
HttpConnection::Outcome HttpConnection::Await(Start&& start, Timeout timeout,
                                              const char* timeoutMessage) {
  ThrowIfAborted();
  bool finished = false;
  bool timedOut = false;
  Outcome outcome;
  if (timeout.count() > 0) {
    timer_.expires_after(timeout);
    timer_.async_wait([&](const std::error_code& ec) {
      if (ec || finished) return;
      timedOut = true;
      std::error_code ignored;
      resolver_.cancel();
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
  if (timedOut) throw HttpTransportError(timeoutMessage);
  return outcome;
}

void HttpConnection::Connect(const std::string& host, std::uint16_t port, Timeout timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto remaining = [&] {
    if (timeout.count() <= 0) return Timeout(0);
    auto left = std::chrono::duration_cast<Timeout>(deadline - std::chrono::steady_clock::now());
    return std::max(left, Timeout(1));
  };

  std::vector<asio::ip::tcp::endpoint> endpoints;
  std::error_code notAnAddress;
  asio::ip::address address = asio::ip::make_address(host, notAnAddress);
  if (!notAnAddress) {
    endpoints.emplace_back(address, port);
  } else {
    asio::ip::tcp::resolver::results_type results;
    Outcome resolved = Await(
        [&](auto done) {
          resolver_.async_resolve(
              host, std::to_string(port), asio::ip::resolver_base::numeric_service,
              [&results, done](const std::error_code& ec, asio::ip::tcp::resolver::results_type r) {
                results = std::move(r);
                done(ec, 0);
              });
        },
        remaining(), "Connect timed out");
    if (resolved.error) throw HttpTransportError("Host not found: " + host);
    for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    if (endpoints.empty()) throw HttpTransportError("Host not found: " + host);
  }

  Outcome connected = Await(
      [&](auto done) {
        asio::async_connect(socket_, endpoints,
                            [done](const std::error_code& ec, const asio::ip::tcp::endpoint&) {
                              done(ec, 0);
                            });
      },
      remaining(), "Connect timed out");
  if (connected.error) throw TransportError(connected.error);
  std::error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
}

void HttpConnection::Write(asio::const_buffer data, Timeout timeout) {
  Outcome written =
      Await([&](auto done) { asio::async_write(socket_, data, done); }, timeout, "Write timed out");
  if (written.error == asio::error::broken_pipe || written.error == asio::error::eof) {
    throw HttpTransportError("Connection closed by peer while sending the request");
  }
  if (written.error) throw TransportError(written.error);
}

std::size_t HttpConnection::ReadSome(asio::mutable_buffer buffer, Timeout timeout) {
  Outcome read = Await([&](auto done) { socket_.async_read_some(buffer, done); }, timeout,
                       "Read timed out");
  if (read.error == asio::error::eof) return 0;
  if (read.error) throw TransportError(read.error);
  return read.bytes;
}

void HttpConnection::Close() {
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

void HttpConnection::Abort() {
  aborted_.store(true);
  asio::post(io_, [this] {
    std::error_code ignored;
    resolver_.cancel();
    socket_.close(ignored);
  });
}

}  // namespace tk
