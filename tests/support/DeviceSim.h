// Test fixture: runs the simulated device (tests/devicesim/devicesim.py) and
// drives it through JSON lines on its standard input and output (see
// SimProcess.h for how each platform starts it).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "JsonQuote.h"
#include "SimProcess.h"

namespace tfmtest {

// The value of a top-level key of a flat JSON object such as the simulator's
// replies: strings unescaped; numbers, true, false and null as written;
// nested arrays and objects as their raw JSON text. nullopt when absent.
std::optional<std::string> JsonField(const std::string& object, const std::string& key);
// Lower-case hexadecimal SHA-256 of the bytes.
std::string Sha256Hex(const void* data, size_t size);

// One request as the device received it.
struct SimRequest {
  std::string method, target, version;
  std::string headers;  // header lines as received, joined by CR LF
  std::string body;     // the first 4096 bytes, one char per byte
  int64_t bodyLength = 0;
  std::string what;     // data, login, logout, upload, form or other
  std::string session;  // the device's session id for it
  std::string fault;    // kind of the fault applied, or empty
  std::string answer;   // status line sent, or "(no answer)" / "(connection reset)"
  std::string peer;     // client address and port
  // First value of the named header (case-insensitive), or empty.
  std::string Header(const std::string& name) const;
};

// One firmware upload as the device received and judged it.
struct SimUpload {
  std::string fileName, sha256, boundary, token;
  int64_t size = 0;
  bool layoutOk = false;    // body, boundary and Content-Length exactly as required
  std::string layoutError;  // why not, with the body offset of the first difference
  bool tokenOk = false, sessionOk = false;
  std::string imageCheck;   // match, mismatch or unchecked (no ExpectImage for the name)
  bool accepted = false;    // answered 200 and started the upgrade
  bool cut = false;         // the device cut the connection during the body (fault)
};

class DeviceSim {
 public:
  // Starts the simulator on 127.0.0.1 with a free port. profileJson: profile
  // fields as a JSON object (see tests/devicesim/README.md). extraArgs go to
  // the simulator's command line (e.g. {"--listen", "[::1]:0"}).
  explicit DeviceSim(const std::string& profileJson = "{}",
                     const std::vector<std::string>& extraArgs = {});
  ~DeviceSim();  // kills the child
  DeviceSim(const DeviceSim&) = delete;
  DeviceSim& operator=(const DeviceSim&) = delete;

  bool Started() const { return port_ != 0; }
  const std::string& StartError() const { return error_; }
  const std::string& ReadyLine() const { return ready_; }
  const std::string& Host() const { return host_; }
  uint16_t Port() const { return port_; }
  // "127.0.0.1:<port>": what tests hand the program as the device's address.
  std::string HostPort() const { return host_ + ":" + std::to_string(port_); }
  // "http://127.0.0.1:<port>" + path (IPv6 hosts in brackets).
  std::string Url(const std::string& path = "/") const;

  // Sends one command (a JSON object on one line) and returns the reply line.
  // Empty when the simulator did not answer within timeoutMs; after that the
  // simulator counts as broken and every further command returns empty.
  std::string Command(const std::string& json, int timeoutMs = 10000);
  // Command() whose reply has "ok": true.
  bool CommandOk(const std::string& json, int timeoutMs = 10000);

  bool SetProfile(const std::string& fieldsJson);
  bool SetPassword(const std::string& password);
  bool ClearPassword();
  // faultJson: {"kind":..., optional "method", "path", "what", "times", ...};
  // returns the fault id, or -1.
  int SetFault(const std::string& faultJson);
  // Answers requests for path with exactly this status line.
  bool SetHttpStatus(const std::string& path, const std::string& statusLine);
  bool ClearFaults();
  bool SetOnline(bool online, const std::string& mode = "refuse");
  // settingsJson: {"processing_seconds":s|null,"restart_seconds":s|null,
  // "unreachable":"refuse"|"silent"|"reset"}; null waits for Advance().
  bool SetUpgrade(const std::string& settingsJson);
  std::string Advance();  // ends the upgrade phase in hand; the new phase, or empty
  std::string Phase();    // idle, processing, restarting or done
  // One field of the device's state (see README), or empty.
  std::string State(const std::string& key);
  bool ExpectImage(const std::string& name, uint64_t size, const std::string& sha256Hex);
  bool ExpectImage(const std::string& name, const std::vector<uint8_t>& image);

  std::vector<SimRequest> Requests();
  std::vector<SimUpload> Uploads();
  bool ClearRequests();
  // Blocks until the device has received at least count "requests" or "uploads".
  bool WaitFor(const std::string& what, int count, int timeoutMs = 5000);

 private:
  bool ReadLine(std::string& line, int timeoutMs);
  std::optional<std::string> Item(const char* cmd, int index);

  std::mutex mutex_;
  std::unique_ptr<SimProcess> process_;
  bool broken_ = false;
  std::string buffer_;
  std::string error_, ready_, host_;
  uint16_t port_ = 0;
};

}  // namespace tfmtest
