// Incremental reader of one HTTP/1.x answer: status line, header fields and
// a body framed by Content-Length, by the chunked coding or by the end of the
// connection. Interim 1xx answers are skipped. Everything a peer may get
// wrong ends in an HttpTransportError; memory stays within the limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tk {

struct HttpResponseLimits {
  std::size_t maxHeadBytes = 64 * 1024;         // status line and fields of all heads
  std::size_t maxBodyBytes = 16 * 1024 * 1024;  // the body, also the trailers' own bound
};

using HttpHeaderFields = std::vector<std::pair<std::string, std::string>>;

class HttpResponseParser {
 public:
  explicit HttpResponseParser(HttpResponseLimits limits = {});

  // Takes the next bytes from the peer. Returns true once the answer is
  // complete; bytes after its end are ignored.
  bool Feed(std::string_view data);
  // The peer closed the connection: ends a body framed by the close, and
  // throws when the answer is not complete.
  void FinishAtEnd();

  bool Complete() const { return state_ == State::Done; }
  // The head of the final (non-1xx) answer has been read.
  bool HeadComplete() const { return headComplete_; }

  int StatusCode() const { return statusCode_; }
  // Exactly as received, without the line end.
  const std::string& StatusLine() const { return statusLine_; }
  const HttpHeaderFields& Headers() const { return headers_; }
  // The values of every field with that name (any letter case), in order.
  std::vector<std::string> HeaderValues(std::string_view name) const;
  // The announced body size when Content-Length frames the body.
  std::optional<std::int64_t> ContentLength() const { return contentLength_; }

  const std::string& Body() const { return body_; }
  std::string TakeBody() { return std::move(body_); }

 private:
  enum class State {
    StatusLine,
    HeaderLines,
    FixedBody,
    ChunkSize,
    ChunkData,
    ChunkDataEnd,
    Trailers,
    UntilClose,
    Done
  };

  // Collects one line; true when it is complete (line end removed, its
  // bytes as received in lineBytes_).
  bool TakeLine(std::string_view& data, std::size_t limit, const char* tooLong);
  void OnStatusLine();
  void OnHeaderLine();
  void OnHeadEnd();
  void OnChunkSizeLine();
  void OnTrailerLine();
  void AppendBody(std::string_view& data, std::size_t count);

  HttpResponseLimits limits_;
  State state_ = State::StatusLine;
  std::string line_;
  std::size_t lineBytes_ = 0;
  std::size_t headBytes_ = 0;
  std::size_t trailerBytes_ = 0;
  int leadingEmptyLines_ = 0;
  bool headComplete_ = false;

  int statusCode_ = 0;
  std::string statusLine_;
  HttpHeaderFields headers_;
  std::optional<std::int64_t> contentLength_;
  std::uint64_t remaining_ = 0;  // of the fixed body or the current chunk
  std::string body_;
};

}  // namespace tk
