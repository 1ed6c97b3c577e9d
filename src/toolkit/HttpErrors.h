// The errors of the HTTP client (HttpClient.h) and of its parts: the
// connection, the URL and the answer parser.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace tk {

// Any failure below the HTTP status: name resolution, refused, reset,
// time-out, closed early, malformed answer, Disconnect. Its message never
// begins with "HTTP error ".
class HttpTransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An answer with a status outside 2xx (redirects included). what() is the
// status line exactly as the peer sent it, e.g. "HTTP/1.1 404 Not Found".
class HttpStatusError : public std::runtime_error {
 public:
  HttpStatusError(int code, std::string statusLine, std::string body)
      : std::runtime_error(statusLine), code_(code),
        statusLine_(std::move(statusLine)), body_(std::move(body)) {}
  int Code() const { return code_; }
  const std::string& StatusLine() const { return statusLine_; }
  const std::string& Body() const { return body_; }

 private:
  int code_;
  std::string statusLine_;
  std::string body_;
};

}  // namespace tk
