// Text as a JSON string literal, for the test tools that speak JSON lines
// (the simulated device's control channel, the Windows window reader).
#pragma once

#include <cstdio>
#include <string>

namespace tfmtest {

// text as a JSON string literal, quotes included; control characters as
// \u escapes, other bytes (UTF-8) as they are.
inline std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace tfmtest
