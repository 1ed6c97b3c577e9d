// A loopback TCP server for HTTP client tests. It runs on a thread of its own
// and serves connections one after the other; each accepted connection runs
// the next queued script, which reads the request and answers with the raw
// bytes the test chose (or misbehaves on purpose).
#pragma once

#include <asio.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tk::test {

class ScriptedHttpServer;

// One accepted connection as seen by its script (server thread only). The
// blocking calls end with an asio::system_error when the peer goes away or
// the server stops; the server catches it.
class ScriptedConnection {
 public:
  ScriptedConnection(ScriptedHttpServer& server, asio::ip::tcp::socket& socket);

  // Reads one request: the head and as many body bytes as its Content-Length
  // announces. Records it in the server's request list and returns it.
  std::string ReadRequest();
  // Reads up to the end of the request head only (nothing recorded).
  std::string ReadHead();
  // Reads exactly this many bytes.
  std::string ReadExactly(std::size_t count);
  void Send(const std::string& bytes);
  // Reads and drops everything until the peer closes.
  void WaitForPeerClose();
  // Blocks until the test calls ReleaseHeld or the server stops.
  void Hold();
  // Closes at once with a reset instead of an orderly close.
  void Reset();

 private:
  ScriptedHttpServer& server_;
  asio::ip::tcp::socket& socket_;
  std::string pending_;  // bytes read past what was asked for
};

class ScriptedHttpServer {
 public:
  using Script = std::function<void(ScriptedConnection&)>;

  // Listens on 127.0.0.1 (or ::1) at a free port.
  explicit ScriptedHttpServer(bool ipv6 = false);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  // Queues a script for the next connection; a connection without a script
  // is closed at once.
  void Then(Script script);
  // Queues the common script: read the request, send the bytes, close.
  void ThenAnswer(std::string bytes);

  unsigned short Port() const { return port_; }
  // "http://127.0.0.1:PORT" + path (or "http://[::1]:PORT" + path).
  std::string Url(const std::string& path = "/") const;
  // The raw requests that ReadRequest recorded so far.
  std::vector<std::string> Requests() const;
  void ReleaseHeld();

 private:
  friend class ScriptedConnection;
  void Serve();
  void WaitUntilReleased();

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  bool ipv6_ = false;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Script> scripts_;
  std::vector<std::string> requests_;
  bool stopping_ = false;
  bool released_ = false;
  asio::ip::tcp::socket* current_ = nullptr;

  std::thread thread_;
};

}  // namespace tk::test
