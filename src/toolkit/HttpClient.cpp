/*
 * Sends one HTTP/1.1 request per call over a fresh connection. The head is built by hand, and the
 * body goes out in blocks of at most 64 KiB, with write progress counted against what the peer has
 * acknowledged. The answer is fed to a response parser until it is complete. Impl holds the
 * settings, the cookie jar (updated from each answer's Set-Cookie headers and sent with the next
 * head) and the pointer to the running connection that Disconnect reaches under a mutex. Within a
 * request, registration, stop callback and event guard are set up in that order and undone in
 * reverse.
 */
#include "HttpClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>

#include "HostLookup.h"
#include "HttpConnection.h"
#include "HttpCookieJar.h"
#include "HttpResponseParser.h"
#include "HttpUrl.h"

namespace tk {

namespace {

constexpr std::size_t WriteBlockSize = 64 * 1024;
constexpr std::size_t ReadBlockSize = 64 * 1024;
constexpr const char* FormContentType = "application/x-www-form-urlencoded";

using Body = std::vector<std::span<const uint8_t>>;

// Rejects control characters other than tab, and DEL, so a CR or LF in a configured value cannot
// end its header line and start another; "a\r\nX: y" fails while an ordinary agent string passes.
bool IsSafeHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
  });
}

// Fires the transfer events; whatever has begun is ended on every way out,
// so a cut transfer still reports its end.
class WorkEvents {
 public:
  explicit WorkEvents(const HttpWorkHandlers& handlers) : handlers_(handlers) {}
  // Throwing here while another exception is unwinding would terminate the program, hence the
  // catch; Write is ended before Read.
  ~WorkEvents() {
    for (WorkMode mode : {WorkMode::Write, WorkMode::Read}) {
      if (!open_[Index(mode)]) continue;
      try {
        End(mode);
      } catch (...) {
        // Already leaving with an error of its own; that one is reported.
      }
    }
  }
  WorkEvents(const WorkEvents&) = delete;
  WorkEvents& operator=(const WorkEvents&) = delete;

  // The mode is marked open before the handler runs, so a begin handler that throws still gets its
  // matching end from the destructor.
  void Begin(WorkMode mode, int64_t total) {
    open_[Index(mode)] = true;
    if (handlers_.begin) Call([&] { handlers_.begin(mode, total); });
  }
  void Work(WorkMode mode, int64_t done) {
    if (handlers_.work) Call([&] { handlers_.work(mode, done); });
  }
  void End(WorkMode mode) {
    open_[Index(mode)] = false;
    if (handlers_.end) Call([&] { handlers_.end(mode); });
  }

 private:
  // Maps each mode to its own slot in open_.
  static int Index(WorkMode mode) { return mode == WorkMode::Read ? 0 : 1; }

  template <typename F>
  static void Call(F&& call) {
    try {
      call();
    } catch (const HttpTransportError&) {
      throw;
    } catch (const HttpStatusError&) {
      throw;
    } catch (const std::exception& e) {
      throw HttpTransportError(std::string("Transfer progress handler failed: ") + e.what());
    } catch (...) {
      throw HttpTransportError("Transfer progress handler failed");
    }
  }

  // Held by reference: the handlers in Impl must outlive this guard, which lives inside one
  // request.
  const HttpWorkHandlers& handlers_;
  bool open_[2] = {false, false};
};

using Clock = std::chrono::steady_clock;

// The end of a limit and its length in milliseconds; the length is kept only for the failure
// message.
struct TimeLimit {
  Clock::time_point end;
  int ms;
};

std::string TimeLimitMessage(int ms) {
  return "No complete answer within " + DurationText(std::chrono::milliseconds(ms));
}

}  // namespace

struct HttpClient::Impl {
  int connectTimeoutMs = 4000;
  int readTimeoutMs = 6000;
  // Zero or less means no per-request limit; otherwise it becomes an end time anew at the start of
  // each request.
  int requestLimitMs = 0;
  // An end time fixed when SetTotalTimeLimitMs was called and shared by all later requests.
  std::optional<TimeLimit> totalLimit;
  std::size_t maxAnswerBytes = HttpResponseLimits{}.maxBodyBytes;
  std::string userAgent = DefaultUserAgent;
  HttpWorkHandlers handlers;
  HttpCookieJar cookies;
  std::stop_token stopToken;

  // The connection of the request in progress, for Disconnect from other
  // threads. Set and cleared under the mutex, so Disconnect never reaches
  // a connection that is being destroyed.
  std::mutex activeMutex;
  HttpConnection* active = nullptr;
  // Read by Connected from any thread; set once the TCP connection stands, cleared on close and
  // whenever the request ends, failure included.
  std::atomic<bool> connected{false};

  std::string Execute(std::string_view method, const std::string& url,
                      const std::string& contentType, const Body* body);
  std::string ExecuteUnguarded(std::string_view method, const std::string& url,
                               const std::string& contentType, const Body* body);
  std::string BuildHead(std::string_view method, const HttpUrl& target,
                        const std::string& contentType, const Body* body) const;
  // The earlier of the request's own limit and the client's total limit.
  std::optional<TimeLimit> RequestLimit() const;
};

// Example: a request limit of 10000 ms and a total limit ending 3000 ms from now give the total
// limit, whose message names its full length, not the 3000 ms left; with neither set the result is
// empty and the connection gets no deadline.
std::optional<TimeLimit> HttpClient::Impl::RequestLimit() const {
  std::optional<TimeLimit> limit;
  if (requestLimitMs > 0)
    limit = TimeLimit{Clock::now() + std::chrono::milliseconds(requestLimitMs), requestLimitMs};
  if (totalLimit && (!limit || totalLimit->end < limit->end)) limit = totalLimit;
  return limit;
}

namespace {

class ActiveRequest {
 public:
  ActiveRequest(std::mutex& mutex, HttpConnection*& active, std::atomic<bool>& connected,
                HttpConnection& connection)
      : mutex_(mutex), active_(active), connected_(connected) {
    // The set here and the clear in the destructor both take the mutex that Disconnect holds, so
    // Disconnect sees either no connection or one that is still alive.
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = &connection;
  }
  ~ActiveRequest() {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = nullptr;
    // Cleared here too, so a request that throws midway does not leave Connected reporting true.
    connected_.store(false);
  }
  ActiveRequest(const ActiveRequest&) = delete;
  ActiveRequest& operator=(const ActiveRequest&) = delete;

 private:
  std::mutex& mutex_;
  HttpConnection*& active_;
  std::atomic<bool>& connected_;
};

}  // namespace

std::string HttpClient::Impl::BuildHead(std::string_view method, const HttpUrl& target,
                                        const std::string& contentType, const Body* body) const {
  // Checked before anything connects, so a bad value fails with no traffic; the empty content type
  // that Get passes is accepted.
  if (!IsSafeHeaderValue(userAgent) || !IsSafeHeaderValue(contentType)) {
    throw HttpTransportError("Invalid character in a request header");
  }
  std::string head;
  head.append(method).append(" ").append(target.target).append(" HTTP/1.1\r\n");
  head.append("Host: ").append(target.HostHeader()).append("\r\n");
  head.append("User-Agent: ").append(userAgent).append("\r\n");
  head.append("Accept: text/html, */*\r\n");
  // The peer closes after its answer, so an answer without a length still ends when the connection
  // does.
  head.append("Connection: close\r\n");
  if (body) {
    // Content-Length is the sum of all blocks, since they go out back to back as one body; an
    // empty block list gives 0.
    std::uint64_t length = 0;
    for (const auto& block : *body) length += block.size();
    head.append("Content-Type: ").append(contentType).append("\r\n");
    head.append("Content-Length: ").append(std::to_string(length)).append("\r\n");
  }
  // Cookies from earlier answers of this client go out with every request, whatever its host or
  // path.
  if (!cookies.Empty()) head.append("Cookie: ").append(cookies.CookieHeader()).append("\r\n");
  head.append("\r\n");
  return head;
}

std::string HttpClient::Impl::ExecuteUnguarded(std::string_view method, const std::string& url,
                                               const std::string& contentType, const Body* body) {
  const HttpUrl target = ParseHttpUrl(url);
  // Built before connecting, so a bad URL or header value fails without opening a socket.
  const std::string head = BuildHead(method, target, contentType, body);
  const HttpConnection::Timeout connectTimeout(connectTimeoutMs);
  const HttpConnection::Timeout readTimeout(readTimeoutMs);

  // Declared before the registration and the stop callback, so it is destroyed only after both are
  // gone.
  HttpConnection connection;
  if (const std::optional<TimeLimit> limit = RequestLimit())
    connection.SetDeadline(limit->end, TimeLimitMessage(limit->ms));
  ActiveRequest registration(activeMutex, active, connected, connection);
  // Cuts this request when the stop comes; at once when it has come already.
  // The callback's end waits for a cut in progress, so the connection is
  // never cut while it is being destroyed.
  const std::stop_callback stopCut(stopToken, [&connection] { connection.Abort(); });
  WorkEvents events(handlers);

  connection.Connect(target.host, target.port, connectTimeout);
  connected.store(true);

  // The head is written whole and is not counted in the write progress.
  connection.Write(asio::buffer(head), readTimeout);
  if (body) {
    int64_t total = 0;
    for (const auto& block : *body) total += static_cast<int64_t>(block.size());
    events.Begin(WorkMode::Write, total);
    // The count is what the peer has taken: what was written less what the
    // system still holds unacknowledged, so it does not run ahead by a whole
    // send buffer; and the write ends once the peer has taken it all.
    int64_t sent = 0;
    int64_t reported = 0;
    auto report = [&](std::size_t unacknowledged) {
      // The send queue also holds unacknowledged head bytes, so it can exceed sent; min then keeps
      // taken at zero. Where the queue cannot be read, value_or(0) makes taken equal sent.
      const int64_t taken = sent - std::min(sent, static_cast<int64_t>(unacknowledged));
      if (taken <= reported) return;
      // Partial progress is reported only in steps of at least 64 KiB, the full count at once.
      // Example: sent 192 KiB with 100 KiB unacknowledged gives taken 92 KiB, reported from 0; a
      // later 106 KiB is skipped as only 14 KiB more.
      if (taken < sent && taken - reported < static_cast<int64_t>(WriteBlockSize)) return;
      reported = taken;
      events.Work(WorkMode::Write, taken);
    };
    for (const auto& block : *body) {
      for (std::size_t offset = 0; offset < block.size(); offset += WriteBlockSize) {
        std::size_t count = std::min(WriteBlockSize, block.size() - offset);
        connection.Write(asio::buffer(block.data() + offset, count), readTimeout);
        sent += static_cast<int64_t>(count);
        report(connection.Unacknowledged().value_or(0));
      }
    }
    // Reports further shrinkage through the same lambda; it may return before all is acknowledged
    // once the answer starts arriving.
    connection.AwaitAcknowledged(readTimeout, report);
    events.End(WorkMode::Write);
  }

  HttpResponseLimits limits;
  limits.maxBodyBytes = maxAnswerBytes;
  HttpResponseParser parser(limits);
  // Left uninitialised: only what arrives touches its pages, which matters
  // when hundreds of devices are read at once.
  const auto buffer = std::make_unique_for_overwrite<char[]>(ReadBlockSize);
  bool readBegun = false;
  std::size_t reported = 0;
  // Each ReadSome waits at most the read time-out, cut to the request's deadline.
  while (!parser.Complete()) {
    std::size_t count = connection.ReadSome(asio::buffer(buffer.get(), ReadBlockSize), readTimeout);
    // Zero bytes means the peer closed; the parser is told the stream ended rather than fed
    // nothing.
    if (count == 0) {
      parser.FinishAtEnd();
    } else {
      parser.Feed(std::string_view(buffer.get(), count));
    }
    // Read events start only once the head is parsed, since the total comes from its
    // Content-Length, 0 when it has none.
    if (!parser.HeadComplete()) continue;
    if (!readBegun) {
      readBegun = true;
      events.Begin(WorkMode::Read, parser.ContentLength().value_or(0));
    }
    // Fires only when the body grew, so reads that brought only head bytes fire no Work.
    if (parser.Body().size() != reported) {
      reported = parser.Body().size();
      events.Work(WorkMode::Read, static_cast<int64_t>(reported));
    }
  }
  if (readBegun) events.End(WorkMode::Read);
  // Closed here on success; on a failure the socket closes when the connection is destroyed.
  connection.Close();
  connected.store(false);

  // Cookies are stored from every answer, an error status included, before the status is checked.
  for (const std::string& setCookie : parser.HeaderValues("Set-Cookie")) cookies.Store(setCookie);
  const int code = parser.StatusCode();
  // Any status outside 200 to 299, redirects included, throws with the status line and body;
  // redirects are not followed.
  if (code < 200 || code > 299) throw HttpStatusError(code, parser.StatusLine(), parser.TakeBody());
  return parser.TakeBody();
}

std::string HttpClient::Impl::Execute(std::string_view method, const std::string& url,
                                      const std::string& contentType, const Body* body) {
  // Callers see only the two error classes of this client.
  try {
    return ExecuteUnguarded(method, url, contentType, body);
  } catch (const HttpTransportError&) {
    throw;
  } catch (const HttpStatusError&) {
    throw;
  } catch (const std::bad_alloc&) {
    // bad_alloc gets its own message; any other std::exception keeps its text behind "Network
    // failure: ".
    throw HttpTransportError("Out of memory during the HTTP request");
  } catch (const std::exception& e) {
    throw HttpTransportError(std::string("Network failure: ") + e.what());
  } catch (...) {
    throw HttpTransportError("Network failure");
  }
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;

void HttpClient::SetConnectTimeoutMs(int ms) { impl_->connectTimeoutMs = ms; }
void HttpClient::SetReadTimeoutMs(int ms) { impl_->readTimeoutMs = ms; }
void HttpClient::SetRequestTimeLimitMs(int ms) { impl_->requestLimitMs = ms; }
// The end time is fixed at this call, so a 60000 ms limit set now also bounds requests made later,
// leaving them less time; zero or less removes it.
void HttpClient::SetTotalTimeLimitMs(int ms) {
  if (ms > 0)
    impl_->totalLimit = TimeLimit{Clock::now() + std::chrono::milliseconds(ms), ms};
  else
    impl_->totalLimit.reset();
}
void HttpClient::SetMaxAnswerBytes(std::size_t bytes) { impl_->maxAnswerBytes = bytes; }
void HttpClient::SetUserAgent(std::string userAgent) { impl_->userAgent = std::move(userAgent); }
void HttpClient::SetWorkHandlers(HttpWorkHandlers handlers) { impl_->handlers = std::move(handlers); }
void HttpClient::SetStopToken(std::stop_token token) { impl_->stopToken = std::move(token); }

std::string HttpClient::Get(const std::string& url) {
  // No body: no Content-Type or Content-Length header and no Write events.
  return impl_->Execute("GET", url, std::string(), nullptr);
}

std::string HttpClient::PostForm(const std::string& url, const FormFields& fields) {
  const std::string form = EncodeFormBody(fields);
  // The span points into form, which lives until Execute returns.
  const Body body{std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(form.data()), form.size())};
  return impl_->Execute("POST", url, FormContentType, &body);
}

std::string HttpClient::PostStream(const std::string& url, const std::string& contentType,
                                   const std::vector<std::span<const uint8_t>>& body) {
  // The caller's blocks are sent in place and must stay unchanged until this returns.
  return impl_->Execute("POST", url, contentType, &body);
}

void HttpClient::Disconnect() {
  std::lock_guard<std::mutex> lock(impl_->activeMutex);
  // Abort marks only this request's connection, so the next request, with a connection of its own,
  // is unaffected.
  if (impl_->active) impl_->active->Abort();
}

bool HttpClient::Connected() const { return impl_->connected.load(); }

}  // namespace tk
