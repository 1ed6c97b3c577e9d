// Form bodies encoded the way HTML forms send them.
#include "HttpClient.h"

namespace tk {

// Keeps ASCII letters, digits and *-._, writes a space as '+' and any other byte as %XX in
// upper-case hex, so "a b&c" becomes "a+b%26c".
std::string FormUrlEncode(const std::string& text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    bool asciiAlnum = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    if (asciiAlnum || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 0x0F];
    }
  }
  return out;
}

// Joins the encoded name=value pairs with '&' in their given order; no fields give an empty body.
std::string EncodeFormBody(const FormFields& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += FormUrlEncode(name);
    body += '=';
    body += FormUrlEncode(value);
  }
  return body;
}

}  // namespace tk
