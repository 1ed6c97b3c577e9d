// The cookies one HTTP client keeps: set by Set-Cookie, sent back in order.
// One client talks to one device, so domain and path are not looked at;
// only removal (Max-Age of zero or less, an Expires date in the past) is.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tk {

class HttpCookieJar {
 public:
  // Takes one Set-Cookie field value. Values without "name=" are ignored.
  void Store(std::string_view setCookie,
             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
  // "a=1; b=2", or empty when the jar is empty.
  std::string CookieHeader() const;
  bool Empty() const { return cookies_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> cookies_;
};

// Reads a cookie date ("Thu, 01 Jan 1970 00:00:00 GMT" and its older
// variants) as UTC; false when the text is not a date. Whole seconds: the
// clock's own nanoseconds end in 2262, and devices do send later dates
// ("Fri, 31 Dec 9999 23:59:59 GMT" for a session that never expires).
bool ParseCookieDate(std::string_view text, std::chrono::sys_seconds& when);

}  // namespace tk
