/*
 * Serves scripted HTTP exchanges on loopback for client tests. The constructor binds a free port
 * and starts a thread that runs Serve. Serve accepts one connection at a time and hands it,
 * wrapped in a ScriptedConnection, to the oldest script queued by Then. Reads on a connection
 * share pending_, so bytes read past a request head are kept for its body. mutex_ guards the
 * script queue, the recorded requests, the release flag and current_, which the destructor uses to
 * wake a script blocked on its socket.
 */
#include "ScriptedHttpServer.h"

#include <algorithm>
#include <cctype>

namespace tk::test {

namespace {

// Content-Length of a request head, 0 when it has none.
std::size_t ContentLengthOf(const std::string& head) {
  // Lowers a copy so the header name matches in any letter case.
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Searching with the preceding CRLF matches only the start of a header line, never the request
  // line or text inside a value.
  std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // 17 is the length of the searched text, so the number starts right after the colon. stoull
  // skips the blank before it and throws when no digits follow; Serve's catch takes that.
  return static_cast<std::size_t>(std::stoull(lower.substr(at + 17)));
}

}  // namespace

ScriptedConnection::ScriptedConnection(ScriptedHttpServer& server, asio::ip::tcp::socket& socket)
    : server_(server), socket_(socket) {}

std::string ScriptedConnection::ReadHead() {
  char buffer[4096];
  std::size_t end;
  // Loops until the blank line ending the head is buffered. Bytes after it, such as a body that
  // came in the same read, stay in pending_ for ReadExactly.
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    std::size_t count = socket_.read_some(asio::buffer(buffer));
    pending_.append(buffer, count);
  }
  // end points at the CRLFCRLF, so end + 4 takes the terminator too: found at 56, the head is 60
  // bytes.
  std::string head = pending_.substr(0, end + 4);
  pending_.erase(0, end + 4);
  return head;
}

std::string ScriptedConnection::ReadExactly(std::size_t count) {
  char buffer[65536];
  while (pending_.size() < count) {
    // Asks for no more than is still missing, capped at the buffer size, so a read never takes
    // more than count in total.
    std::size_t n = socket_.read_some(asio::buffer(buffer, std::min(sizeof buffer, count - pending_.size())));
    pending_.append(buffer, n);
  }
  std::string bytes = pending_.substr(0, count);
  pending_.erase(0, count);
  return bytes;
}

std::string ScriptedConnection::ReadRequest() {
  std::string request = ReadHead();
  request += ReadExactly(ContentLengthOf(request));
  // Locked because the test thread copies requests_ through Requests while a script runs.
  std::lock_guard<std::mutex> lock(server_.mutex_);
  server_.requests_.push_back(request);
  return request;
}

void ScriptedConnection::Send(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }

void ScriptedConnection::WaitForPeerClose() {
  char buffer[4096];
  std::error_code ec;
  while (!ec) socket_.read_some(asio::buffer(buffer), ec);
}

void ScriptedConnection::Hold() { server_.WaitUntilReleased(); }

void ScriptedConnection::Reset() {
  // Holds mutex_ so the destructor's shutdown of current_ cannot run in the middle of this close.
  std::lock_guard<std::mutex> lock(server_.mutex_);
  std::error_code ignored;
  // Linger on with a zero time makes the close send a reset instead of an orderly close.
  socket_.set_option(asio::socket_base::linger(true, 0), ignored);
  socket_.close(ignored);
}

ScriptedHttpServer::ScriptedHttpServer(bool ipv6) : acceptor_(io_), ipv6_(ipv6) {
  // Port 0 lets the system pick a free port; the chosen one is read back once the acceptor is
  // bound.
  asio::ip::tcp::endpoint endpoint(
      ipv6 ? asio::ip::address(asio::ip::address_v6::loopback())
           : asio::ip::address(asio::ip::address_v4::loopback()),
      0);
  acceptor_.open(endpoint.protocol());
  acceptor_.bind(endpoint);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  // Started last, so Serve runs only once the acceptor listens and port_ is set.
  thread_ = std::thread([this] { Serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Setting released_ also frees a script waiting in Hold, so the join below cannot wait on it
    // forever.
    released_ = true;
    // Wakes a script blocked in a read; shutdown leaves the socket object
    // itself alone, so this is safe beside the blocked call.
    if (current_) {
      std::error_code ignored;
      current_->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    }
  }
  changed_.notify_all();
  // Wakes the accept with a connection of our own.
  try {
    // A throwaway connection makes the blocked accept return; Serve then sees stopping_ and leaves
    // without running a script. A failed connect is ignored.
    asio::io_context io;
    asio::ip::tcp::socket waker(io);
    waker.connect(acceptor_.local_endpoint());
  } catch (const std::exception&) {
  }
  thread_.join();
}

void ScriptedHttpServer::Then(Script script) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Scripts are used oldest first, one per accepted connection.
  scripts_.push_back(std::move(script));
}

void ScriptedHttpServer::ThenAnswer(std::string bytes) {
  // bytes is captured by value because the script runs later on the server thread.
  Then([bytes](ScriptedConnection& connection) {
    connection.ReadRequest();
    connection.Send(bytes);
  });
}

std::string ScriptedHttpServer::Url(const std::string& path) const {
  // An IPv6 literal needs brackets in a URL, since its colons would otherwise read as the port
  // separator.
  return std::string(ipv6_ ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

std::vector<std::string> ScriptedHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void ScriptedHttpServer::ReleaseHeld() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

void ScriptedHttpServer::WaitUntilReleased() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return released_; });
}

void ScriptedHttpServer::Serve() {
  for (;;) {
    asio::ip::tcp::socket socket(io_);
    std::error_code ec;
    // The error-code form of accept does not throw, so a failed accept is just skipped below.
    acceptor_.accept(socket, ec);
    Script script;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // stopping_ is checked first, so the destructor's waker connection is never given a script.
      if (stopping_) return;
      if (ec) continue;
      if (!scripts_.empty()) {
        script = std::move(scripts_.front());
        scripts_.pop_front();
      }
      // Published so the destructor can shut this socket down if a script blocks on it.
      current_ = &socket;
    }
    // With an empty queue the script stays empty and the socket is closed at once.
    if (script) {
      ScriptedConnection connection(*this, socket);
      try {
        script(connection);
      } catch (const std::exception&) {
        // The client went away or the server stops; the test looks at the
        // client's side.
      }
    }
    // current_ is cleared under the lock before the close, so the destructor never shuts down a
    // socket that is already closed.
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = nullptr;
    std::error_code ignored;
    socket.close(ignored);
  }
}

}  // namespace tk::test
