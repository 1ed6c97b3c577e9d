/*
 * Drives a simulated device over a line-based JSON control channel. The constructor starts the
 * child through SimProcess and reads its first line for the host and port. Each helper then builds
 * one JSON object and sends it through Command, which writes it and reads exactly one reply line
 * under a mutex. A small JSON reader (JsonField with ParseString and SkipValue) pulls single
 * top-level fields out of those flat replies. Requests and Uploads first ask the state for a
 * count, then fetch records one index at a time.
 */
#include "DeviceSim.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "CaselessStringList.h"
#include "Sha256.h"

namespace tfmtest {

namespace {

// Returns the first index at or after i that is not JSON whitespace, or s.size() when only
// whitespace is left.
size_t SkipSpace(const std::string& s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  return i;
}

// Encodes code points up to 0xFFFF as one to three UTF-8 bytes; 0x20AC takes the last branch and
// gives E2 82 AC.
void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Reads the string literal at s[i] (the opening quote); i ends after it.
std::optional<std::string> ParseString(const std::string& s, size_t& i) {
  std::string out;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the last character leaves the loop, so the string counts as unterminated.
    if (++i >= s.size()) break;
    switch (s[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        if (i + 4 >= s.size()) return std::nullopt;
        unsigned code = std::stoul(s.substr(i + 1, 4), nullptr, 16);
        i += 4;
        // The simulator writes body bytes as Latin-1 characters: keep them as bytes.
        if (code < 0x100) out += static_cast<char>(code);
        else AppendUtf8(out, code);
        break;
      }
      default: out += s[i];
    }
  }
  // Input ended before the closing quote.
  return std::nullopt;
}

// Skips any JSON value at s[i]; i ends after it.
bool SkipValue(const std::string& s, size_t& i) {
  if (i >= s.size()) return false;
  if (s[i] == '"') return ParseString(s, i).has_value();
  // Depth counts every brace and bracket, while strings are skipped whole so brackets inside them
  // don't count; for [1,{"a":"]"}] depth goes 1, 2, 1, 0 and i ends just after the last bracket.
  if (s[i] == '{' || s[i] == '[') {
    int depth = 0;
    while (i < s.size()) {
      char c = s[i];
      if (c == '"') {
        if (!ParseString(s, i)) return false;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++i;
      if (depth == 0) return true;
    }
    return false;
  }
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
  return true;
}

// Only the text true counts, whether it came as a literal or as a JSON string; an absent field is
// false.
bool Truthy(const std::optional<std::string>& v) { return v && *v == "true"; }

// strtoll stops at the first non-digit, so "12.5" gives 12, and absent or non-numeric fields give
// 0.
int64_t Number(const std::optional<std::string>& v) {
  return v ? std::strtoll(v->c_str(), nullptr, 10) : 0;
}

std::string Text(const std::optional<std::string>& v) { return v ? *v : std::string(); }

}  // namespace

// Walks the members in order and compares each unescaped name with key; the first match wins, so a
// later duplicate is never seen. For {"port": 8080 , "ok":true} and key "port", SkipValue stops at
// the comma and "8080 " is trimmed to "8080". Returns nullopt when the text is no object, is
// malformed before the key, or lacks the key.
std::optional<std::string> JsonField(const std::string& object, const std::string& key) {
  size_t i = SkipSpace(object, 0);
  if (i >= object.size() || object[i] != '{') return std::nullopt;
  i = SkipSpace(object, i + 1);
  while (i < object.size() && object[i] == '"') {
    auto name = ParseString(object, i);
    i = SkipSpace(object, i);
    if (!name || i >= object.size() || object[i] != ':') return std::nullopt;
    i = SkipSpace(object, i + 1);
    size_t start = i;
    if (*name == key) {
      if (i < object.size() && object[i] == '"') return ParseString(object, i);
      if (!SkipValue(object, i)) return std::nullopt;
      std::string raw = object.substr(start, i - start);
      while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\n')) raw.pop_back();
      return raw;
    }
    if (!SkipValue(object, i)) return std::nullopt;
    i = SkipSpace(object, i);
    // A comma is skipped when present; the loop ends at the first character that is not a quote,
    // normally the closing brace.
    if (i < object.size() && object[i] == ',') i = SkipSpace(object, i + 1);
  }
  return std::nullopt;
}

std::string Sha256Hex(const void* data, size_t size) {
  std::string hex = tk::HexUpper(tk::Sha256(
      std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size)));
  // tk::HexUpper gives upper-case digits; they are lowered one by one.
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

// Scans the CR LF separated lines. A line matches only when its colon sits exactly at name.size(),
// so "Host" never matches "Hostname: x"; only then is the name compared case-insensitively. The
// first match wins. Leading spaces of the value are dropped, but tabs are kept.
std::string SimRequest::Header(const std::string& name) const {
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find("\r\n", start);
    if (end == std::string::npos) end = headers.size();
    std::string line = headers.substr(start, end - start);
    size_t colon = line.find(':');
    if (colon == name.size() && tk::SameTextIgnoringCase(line.substr(0, colon), name)) {
      size_t v = line.find_first_not_of(' ', colon + 1);
      return v == std::string::npos ? std::string() : line.substr(v);
    }
    // Past the last line, end + 2 exceeds the size and ends the loop.
    start = end + 2;
  }
  return {};
}

// The profile comes first on the command line, followed by extraArgs. SimProcess::Start fills
// error_ when it fails. The ready line must arrive within 20 seconds, and Started() then depends
// only on port_ being non-zero.
DeviceSim::DeviceSim(const std::string& profileJson, const std::vector<std::string>& extraArgs) {
  std::vector<std::string> args{"--profile-json", profileJson};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  process_ = SimProcess::Start(args, error_);
  if (!process_) return;
  if (!ReadLine(ready_, 20000)) {
    error_ = "the simulator did not report its address";
    return;
  }
  host_ = Text(JsonField(ready_, "host"));
  port_ = static_cast<uint16_t>(Number(JsonField(ready_, "port")));
  // A missing or non-numeric port gives 0 and means startup failed; the message quotes the line's
  // error field when present, else the whole line.
  if (port_ == 0) {
    auto why = JsonField(ready_, "error");
    error_ = why ? "the simulator failed to start: " + *why : "unexpected first line: " + ready_;
  }
}

DeviceSim::~DeviceSim() = default;

std::string DeviceSim::Url(const std::string& path) const {
  std::string host = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
  return "http://" + host + ":" + std::to_string(port_) + path;
}

// Returns the next line of buffer_ without its newline, reading more child output until a newline
// appears; bytes after it stay buffered for the next call. The deadline is fixed once, so several
// partial reads share one timeout. A CR before the newline stays in the line.
bool DeviceSim::ReadLine(std::string& line, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    if (!process_->Read(buffer_, static_cast<int>(left))) return false;
  }
}

std::string DeviceSim::Command(const std::string& json, int timeoutMs) {
  // The lock keeps each write together with its own reply when several threads send commands.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Started() || broken_) return {};
  // The newline ends the command, so json itself must fit on one line.
  if (!process_->Write(json + "\n")) {
    broken_ = true;
    return {};
  }
  std::string reply;
  if (!ReadLine(reply, timeoutMs)) {
    broken_ = true;  // a late reply would answer the next command
    return {};
  }
  return reply;
}

bool DeviceSim::CommandOk(const std::string& json, int timeoutMs) {
  // A failed Command gives an empty reply with no ok field, so this returns false.
  return Truthy(JsonField(Command(json, timeoutMs), "ok"));
}

bool DeviceSim::SetProfile(const std::string& fieldsJson) {
  // fieldsJson is spliced in unquoted and must already be a valid JSON object.
  return CommandOk(R"({"cmd":"set_profile","profile":)" + fieldsJson + "}");
}

bool DeviceSim::SetPassword(const std::string& password) {
  return CommandOk(R"({"cmd":"set_password","password":)" + JsonQuote(password) + "}");
}

bool DeviceSim::ClearPassword() { return CommandOk(R"({"cmd":"set_password","password":null})"); }

int DeviceSim::SetFault(const std::string& faultJson) {
  // Merge the fault's fields into the command object.
  size_t brace = faultJson.find('{');
  if (brace == std::string::npos) return -1;
  std::string rest = faultJson.substr(brace + 1);
  std::string reply = Command(R"({"cmd":"set_fault",)" + rest);
  if (!Truthy(JsonField(reply, "ok"))) return -1;
  return static_cast<int>(Number(JsonField(reply, "id")));
}

bool DeviceSim::SetHttpStatus(const std::string& path, const std::string& statusLine) {
  // Success needs a positive id: an ok reply without a numeric id yields 0 and counts as failure.
  return SetFault(R"({"kind":"status","path":)" + JsonQuote(path) +
                  R"(,"status_line":)" + JsonQuote(statusLine) + "}") > 0;
}

bool DeviceSim::ClearFaults() { return CommandOk(R"({"cmd":"clear_faults"})"); }

bool DeviceSim::SetOnline(bool online, const std::string& mode) {
  return CommandOk(std::string(R"({"cmd":"set_online","online":)") + (online ? "true" : "false") +
                   R"(,"mode":)" + JsonQuote(mode) + "}");
}

bool DeviceSim::SetUpgrade(const std::string& settingsJson) {
  // Merges the settings into the command object the same way SetFault does.
  size_t brace = settingsJson.find('{');
  if (brace == std::string::npos) return false;
  return CommandOk(R"({"cmd":"set_upgrade",)" + settingsJson.substr(brace + 1));
}

std::string DeviceSim::Advance() {
  std::string reply = Command(R"({"cmd":"advance"})");
  // Empty both when the command fails and when the reply lacks a phase.
  return Truthy(JsonField(reply, "ok")) ? Text(JsonField(reply, "phase")) : std::string();
}

std::string DeviceSim::Phase() { return State("phase"); }

// Each call sends its own state command, so reading several keys takes several round trips and may
// see the device change in between.
std::string DeviceSim::State(const std::string& key) {
  return Text(JsonField(Command(R"({"cmd":"state"})"), key));
}

bool DeviceSim::ExpectImage(const std::string& name, uint64_t size, const std::string& sha256Hex) {
  return CommandOk(R"({"cmd":"expect_image","name":)" + JsonQuote(name) +
                   ",\"size\":" + std::to_string(size) + R"(,"sha256":)" + JsonQuote(sha256Hex) + "}");
}

bool DeviceSim::ExpectImage(const std::string& name, const std::vector<uint8_t>& image) {
  // Hashes the whole image here, so only its size and digest are sent.
  return ExpectImage(name, image.size(), Sha256Hex(image.data(), image.size()));
}

// cmd is spliced between quotes unescaped, so it must hold no quote or backslash; the whole reply
// is returned for the caller to read fields from.
std::optional<std::string> DeviceSim::Item(const char* cmd, int index) {
  std::string reply = Command(std::string(R"({"cmd":")") + cmd + R"(","index":)" +
                              std::to_string(index) + "}");
  if (!Truthy(JsonField(reply, "ok"))) return std::nullopt;
  return reply;
}

std::vector<SimRequest> DeviceSim::Requests() {
  std::vector<SimRequest> list;
  // The count comes from one state query; records are then fetched by index from 0, and the loop
  // stops at the first failing fetch, so the list can be shorter than the count.
  int count = static_cast<int>(Number(JsonField(Command(R"({"cmd":"state"})"), "requests")));
  for (int i = 0; i < count; ++i) {
    auto r = Item("request", i);
    if (!r) break;
    SimRequest q;
    q.method = Text(JsonField(*r, "method"));
    q.target = Text(JsonField(*r, "target"));
    q.version = Text(JsonField(*r, "version"));
    q.headers = Text(JsonField(*r, "headers"));
    q.body = Text(JsonField(*r, "body"));
    q.bodyLength = Number(JsonField(*r, "body_length"));
    q.what = Text(JsonField(*r, "what"));
    q.session = Text(JsonField(*r, "session"));
    q.fault = Text(JsonField(*r, "fault"));
    q.answer = Text(JsonField(*r, "answer"));
    q.peer = Text(JsonField(*r, "peer"));
    list.push_back(std::move(q));
  }
  return list;
}

std::vector<SimUpload> DeviceSim::Uploads() {
  std::vector<SimUpload> list;
  // Counted and fetched the same way as in Requests.
  int count = static_cast<int>(Number(JsonField(Command(R"({"cmd":"state"})"), "uploads")));
  for (int i = 0; i < count; ++i) {
    auto r = Item("upload", i);
    if (!r) break;
    SimUpload u;
    u.fileName = Text(JsonField(*r, "file_name"));
    u.sha256 = Text(JsonField(*r, "sha256"));
    u.boundary = Text(JsonField(*r, "boundary"));
    u.token = Text(JsonField(*r, "token"));
    u.size = Number(JsonField(*r, "size"));
    u.layoutOk = Truthy(JsonField(*r, "layout_ok"));
    u.layoutError = Text(JsonField(*r, "layout_error"));
    u.tokenOk = Truthy(JsonField(*r, "token_ok"));
    u.sessionOk = Truthy(JsonField(*r, "session_ok"));
    u.imageCheck = Text(JsonField(*r, "image_check"));
    u.accepted = Truthy(JsonField(*r, "accepted"));
    u.cut = Truthy(JsonField(*r, "cut"));
    list.push_back(std::move(u));
  }
  return list;
}

bool DeviceSim::ClearRequests() { return CommandOk(R"({"cmd":"clear_requests"})"); }

bool DeviceSim::WaitFor(const std::string& what, int count, int timeoutMs) {
  // The wait timeout goes out in seconds through std::to_string, so 5000 ms becomes 5.000000. The
  // reply gets five extra seconds, so a wait that times out still answers in time and does not
  // mark the simulator broken.
  return CommandOk(R"({"cmd":"wait","for":)" + JsonQuote(what) + ",\"count\":" +
                       std::to_string(count) + ",\"timeout\":" + std::to_string(timeoutMs / 1000.0) + "}",
                   timeoutMs + 5000);
}

}  // namespace tfmtest
