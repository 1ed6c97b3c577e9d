/*
 * Keeps the name and value of each cookie from Set-Cookie headers, in order of first arrival, and
 * joins them into one Cookie header. Store reads the name-value pair and only the Max-Age and
 * Expires attributes, and uses these just to decide whether to drop the cookie; a kept cookie
 * carries no expiry. ParseCookieDate reads an Expires date token by token, with day, month, year
 * and time in any order.
 */
#include "HttpCookieJar.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tk {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Max-Age: an optional minus and digits; anything else is no Max-Age.
std::optional<std::int64_t> ParseMaxAge(std::string_view text) {
  // A minus with digits counts as -1 whatever the digits; "-" alone or "12a" gives none, so the
  // attribute is ignored.
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
  if (negative) return -1;
  std::int64_t value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    // Stops at the first value past a billion, so long digit strings cannot overflow; only the
    // sign matters to Store.
    if (value > 1'000'000'000) return value;  // far enough in the future
  }
  return value;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the year before. Example: 1970-01-01 gives y 1969,
  // era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool IsDateDelimiter(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  // Tab, space and punctuation, but not ':', so a time stays one token.
  return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) ||
         (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// Accepts exactly three colon-separated parts of one or two digits; "7:28:0" passes, "07:28" and
// "007:28:00" fail. Ranges are checked by the caller.
bool ParseTime(std::string_view token, int& h, int& m, int& s) {
  int parts[3] = {0, 0, 0};
  std::size_t part = 0, digits = 0;
  for (char c : token) {
    if (c == ':') {
      if (digits == 0 || ++part > 2) return false;
      digits = 0;
    } else if (IsDigit(c) && digits < 2) {
      parts[part] = parts[part] * 10 + (c - '0');
      ++digits;
    } else {
      return false;
    }
  }
  if (part != 2 || digits == 0) return false;
  h = parts[0];
  m = parts[1];
  s = parts[2];
  return true;
}

}  // namespace

bool ParseCookieDate(std::string_view text, std::chrono::sys_seconds& when) {
  static constexpr std::string_view months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                "jul", "aug", "sep", "oct", "nov", "dec"};
  std::optional<int> day, month, year;
  int hour = 0, minute = 0, second = 0;
  bool haveTime = false;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsDateDelimiter(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !IsDateDelimiter(text[i])) ++i;
    std::string_view token = text.substr(start, i - start);
    if (token.empty()) continue;
    // The first token of time form is the time, and each later role goes to the first token that
    // fits it. Example: "Wed, 21 Oct 2015 07:28:00 GMT" gives day 21, month Oct, year 2015, and
    // skips "Wed" and "GMT".
    if (!haveTime && ParseTime(token, hour, minute, second)) {
      haveTime = true;
      continue;
    }
    bool allDigits = std::all_of(token.begin(), token.end(), IsDigit);
    if (!day && allDigits && token.size() <= 2) {
      day = std::stoi(std::string(token));
      continue;
    }
    if (!month && token.size() >= 3) {
      for (int k = 0; k < 12; ++k) {
        // Only the first three letters are compared, so "October" counts as Oct.
        if (EqualsIgnoringCase(token.substr(0, 3), months[k])) month = k + 1;
      }
      if (month) continue;
    }
    if (!year && allDigits && token.size() >= 2 && token.size() <= 4) {
      year = std::stoi(std::string(token));
      continue;
    }
  }
  if (!day || !month || !year || !haveTime) return false;
  int y = *year;
  // Two-digit years: 70 to 99 become 1970 to 1999, 0 to 69 become 2000 to 2069; one-digit years
  // are never taken.
  if (y >= 70 && y <= 99) y += 1900;
  if (y >= 0 && y <= 69) y += 2000;
  // The day is checked only against 1 to 31 and counted from the month's start, so 31 Feb becomes
  // 3 March in a common year.
  if (*day < 1 || *day > 31 || y < 1601 || hour > 23 || minute > 59 || second > 59) return false;
  std::int64_t seconds = DaysFromCivil(y, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
                         hour * 3600 + minute * 60 + second;
  when = std::chrono::sys_seconds(std::chrono::seconds(seconds));
  return true;
}

void HttpCookieJar::Store(std::string_view setCookie, std::chrono::system_clock::time_point now) {
  std::size_t semicolon = setCookie.find(';');
  std::string_view pair = setCookie.substr(0, semicolon);
  std::size_t equals = pair.find('=');
  // A pair without '=' is ignored, as is an empty name; an empty value is kept.
  if (equals == std::string_view::npos) return;
  std::string name(Trim(pair.substr(0, equals)));
  std::string value(Trim(pair.substr(equals + 1)));
  if (name.empty()) return;

  std::optional<std::int64_t> maxAge;
  bool expiredByDate = false;
  std::string_view attributes =
      semicolon == std::string_view::npos ? std::string_view() : setCookie.substr(semicolon + 1);
  while (!attributes.empty()) {
    std::size_t next = attributes.find(';');
    std::string_view attribute = attributes.substr(0, next);
    attributes = next == std::string_view::npos ? std::string_view() : attributes.substr(next + 1);
    std::size_t eq = attribute.find('=');
    std::string_view key = Trim(attribute.substr(0, eq));
    // Any attribute other than Max-Age and Expires, such as Path or Domain, is read and skipped.
    std::string_view argument = eq == std::string_view::npos ? std::string_view() : Trim(attribute.substr(eq + 1));
    if (EqualsIgnoringCase(key, "max-age")) {
      // A later valid Max-Age replaces an earlier one; an unparsable one leaves the earlier in
      // place.
      if (auto parsed = ParseMaxAge(argument)) maxAge = parsed;
    } else if (EqualsIgnoringCase(key, "expires")) {
      std::chrono::sys_seconds when;
      // Compared in seconds: converting the date to the clock's own unit
      // would overflow for dates after 2262.
      if (ParseCookieDate(argument, when))
        expiredByDate = when <= std::chrono::floor<std::chrono::seconds>(now);
    }
  }
  // Max-Age wins over Expires when both are given.
  bool remove = maxAge ? *maxAge <= 0 : expiredByDate;

  // Names match case-sensitively; an existing cookie keeps its place and takes the new value.
  auto found = std::find_if(cookies_.begin(), cookies_.end(),
                            [&](const auto& cookie) { return cookie.first == name; });
  if (remove) {
    // Removing a cookie that is not held does nothing.
    if (found != cookies_.end()) cookies_.erase(found);
  } else if (found != cookies_.end()) {
    found->second = value;
  } else {
    cookies_.emplace_back(std::move(name), std::move(value));
  }
}

std::string HttpCookieJar::CookieHeader() const {
  std::string header;
  for (const auto& [name, value] : cookies_) {
    // Example: a=1 stored before b=2 gives "a=1; b=2"; an empty jar gives an empty string.
    if (!header.empty()) header += "; ";
    header += name;
    header += '=';
    header += value;
  }
  return header;
}

}  // namespace tk
