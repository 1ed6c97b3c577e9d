// A small HTTP/1.1 client over plain TCP (Asio), enough for the devices' web
// interface: GET, form POST, streamed POST, cookies per client, no redirects,
// no proxy, a connect time-out and a read time-out per wait for data, and
// time limits for whole requests, so that a peer that sends slowly cannot
// hold a request for hours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "HttpErrors.h"

namespace tk {

enum class WorkMode { Read, Write };

struct HttpWorkHandlers {
  std::function<void(WorkMode, int64_t total)> begin;
  std::function<void(WorkMode, int64_t done)> work;
  std::function<void(WorkMode)> end;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded as HTML forms encode it: letters, digits
// and "*-._" stay, blank becomes "+", other bytes become %XX (upper case).
std::string FormUrlEncode(const std::string& text);
std::string EncodeFormBody(const FormFields& fields);

class HttpClient {
 public:
  static constexpr const char* DefaultUserAgent =
      "Mozilla/3.0 (compatible; Indy Library) TessarionFirmwareMigrator/1.0";

  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Connect time-out (default 4000 ms): name resolution and the connection,
  // all addresses of the name tried in order within it. Read time-out
  // (default 6000 ms): each wait for data, and each block written. Zero or
  // less means no limit.
  void SetConnectTimeoutMs(int ms);
  void SetReadTimeoutMs(int ms);
  // Each request as a whole (lookup, connection, request, answer) ends
  // within this time (zero or less: no limit, the default); past it the
  // request fails with an HttpTransportError "No complete answer within
  // <time>". Each wait takes the smaller of its own time-out and the time
  // left.
  void SetRequestTimeLimitMs(int ms);
  // Every request of this client ends within this time from the call on,
  // with the same failure, whatever each request's own limit.
  void SetTotalTimeLimitMs(int ms);
  // The largest answer body taken (default 16 MiB); a longer one fails.
  void SetMaxAnswerBytes(std::size_t bytes);
  void SetUserAgent(std::string userAgent);
  void SetWorkHandlers(HttpWorkHandlers handlers);
  // Once a stop is requested on the token, requests fail at once with an
  // HttpTransportError ("Connection closed by the user"): the one in
  // progress is cut, later ones do not connect. Set before a request.
  void SetStopToken(std::stop_token token);

  // Each returns the body of a 2xx answer and throws HttpStatusError or
  // HttpTransportError otherwise. Each request opens a connection of its own
  // ("Connection: close"); one request at a time per client. Transfer events
  // fire on the calling thread: Write for a POST body (total, bytes so far
  // after each block of at most 64 KiB), Read for the answer body (its
  // Content-Length or 0). A begun transfer reports its end also when it fails.
  std::string Get(const std::string& url);
  std::string PostForm(const std::string& url, const FormFields& fields);
  // The body is sent from the given blocks in order, never copied.
  std::string PostStream(const std::string& url, const std::string& contentType,
                         const std::vector<std::span<const uint8_t>>& body);

  // Safe from any thread: a request in progress fails at once with an
  // HttpTransportError ("Connection closed by the user"). Does nothing when
  // no request runs; the next request is not affected.
  void Disconnect();
  // True while a request's connection is open. Safe from any thread.
  bool Connected() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tk
