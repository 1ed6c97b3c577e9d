// The device record and the device web-interface client: data read, login,
// password check, device query, firmware images, upload and upgrade polling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "HttpClient.h"
#include "Resources.h"
#include "Text.h"
#include "uDeviceAnnouncement.h"

struct TZarnDevice {
  std::string SerialNumber;
  std::string ProductClass;      // article number, without a leading "MT"
  std::string MacAddress;
  std::string ProductName;
  std::string FirmwareVersion;   // display form: "7.16.8.40 (2026-05-12)"
  std::string Uptime;
  std::string DomainName;
  std::string NodeTypeText;      // "Master node" / "Regular node"
  std::string DomainMasterMac;
  bool IsDomainMaster = false;
  bool AuthRequired = false;
  std::string RemoteAddresses;   // as reported, comma-separated
  tk::StringList NodeAddresses;  // a master's other nodes
  std::string NodeName;
  std::string IPv4Address;
  std::string IPv6Address;
  std::string DataUrl;
  std::string BaseUrl;
  std::string Password;          // set only after a login with it succeeded
  bool NeedsMigration = false;
  bool IsFactoryDefault = false;

  bool operator==(const TZarnDevice&) const = default;
};

using TZarnDeviceArray = std::vector<TZarnDevice>;

// A record of a device not read yet: the announcement's values, nothing else.
TZarnDevice DeviceOfAnnouncement(const TDeviceAnnouncement& announced);
// The addresses and names that a record holds, as an announcement of its device.
TDeviceAnnouncement AnnouncementOf(const TZarnDevice& device);

// Fills the record from a data text; strings whose key is missing keep their
// value, the four flags are recomputed.
void ParseDeviceData(const std::string& text, TZarnDevice& device);

// Time-outs of the device clients in milliseconds. Tests shorten them.
// Connect and the read time-outs bound each wait; the limits below bound
// whole exchanges, so that a device that sends one byte at a time cannot
// hold a request (or the window, in the password check) for hours. They
// are far above what a healthy device needs.
struct TDeviceTimeouts {
  int Connect = 4000;
  int DataRead = 3000;
  int Login = 6000;
  int UploadPost = 60000;
  int Request = 30000;           // any one request of a device client
  int UploadPostTotal = 600000;  // the firmware POST
  int PasswordCheck = 15000;     // token read, login and logout together
};
TDeviceTimeouts& DeviceTimeouts();

// The largest answer a device client takes; a data text is a few KiB.
inline constexpr std::size_t DeviceAnswerMaxBytes = 1024 * 1024;

// A client with the settings every device operation shares. It obeys the
// calling thread's HTTP stop token (tk::HttpStopScope).
std::unique_ptr<tk::HttpClient> NewDeviceClient(int readTimeoutMs);

// The error text of a failed device request: "HTTP error " + status line, or
// the transport failure's message.
std::string RequestFailureText(const std::exception& failure);

// GET of url with a client of its own; on failure the error text is the
// request's failure text.
bool HttpGetText(const std::string& url, std::string& text, std::string& error);
bool HttpGet(const std::string& url, std::string& text);

// Login results.
inline constexpr std::int32_t LoginOk = 0;
inline constexpr std::int32_t LoginRefused = 1;
inline constexpr std::int32_t LoginFailed = 2;

std::int32_t Login(TZarnDevice& device, const std::string& password,
                   std::string& token, std::string& error, tk::HttpClient& http);
// Failures of the POST are not caught.
bool Logout(TZarnDevice device, const std::string& token, tk::HttpClient& http);
// Login and logout on a client of its own; a logout failure is thrown.
bool CheckPassword(TZarnDevice& device, const std::string& password,
                   std::string& error);

// Reads a device: forms its URLs, reads and parses its data text and checks
// the password when one is given and the device requires a login. The record
// starts from the announcement; its IPv4 address is used when it has one,
// the IPv6 address otherwise. A logout that fails after a good login fails
// the check: the error text says so and the record is the one read before.
TZarnDevice QueryDevice(const TDeviceAnnouncement& announced, const std::string& password,
                        std::string& error);

// ---- Firmware images, upload and upgrade polling ----

// Read-only views of the two embedded images; each upload streams from its
// own position, so uploads of the same image may run at once.
extern tk::RawResource MigrationFirmwareStream;
extern tk::RawResource FinalFirmwareStream;
extern bool FirmwareLoaded;

bool LoadFirmwareResources(const std::string& migrationName, const std::string& finalName);

// The upload client of one uploading thread as its owner reaches it: the
// progress handlers attached to it (they run on the uploading thread) and,
// while UploadFirmware runs, the client itself, published under a lock so
// that another thread can cut the transfer without racing its release.
class TUploadHttp {
 public:
  explicit TUploadHttp(tk::HttpWorkHandlers WorkHandlers = {})
      : FWorkHandlers(std::move(WorkHandlers)) {}
  TUploadHttp(const TUploadHttp&) = delete;
  TUploadHttp& operator=(const TUploadHttp&) = delete;

  const tk::HttpWorkHandlers& WorkHandlers() const { return FWorkHandlers; }
  // UploadFirmware's: the client in use, or null once it is withdrawn.
  void Publish(tk::HttpClient* Http);
  // Disconnects the published client when it is connected: its request in
  // progress fails at once, as a transport failure. Otherwise does nothing.
  // Any thread.
  void AbortUpload();

 private:
  const tk::HttpWorkHandlers FWorkHandlers;
  std::mutex FLock;
  tk::HttpClient* FClient = nullptr;
};

// Upload results.
inline constexpr std::int32_t UploadInterrupted = 0;
inline constexpr std::int32_t UploadLoginRefused = 1;
inline constexpr std::int32_t UploadUnsupported = 2;
inline constexpr std::int32_t UploadAlreadyFinal = 3;
inline constexpr std::int32_t UploadMigrationAccepted = 4;
inline constexpr std::int32_t UploadFinalAccepted = 5;

// failure, when given, receives what made a result 0 or 1 (the refusal,
// "HTTP error 500 Internal Server Error", a transport failure's message) for
// a status line; it is empty after any other result.
std::int32_t UploadFirmware(TZarnDevice device, std::string& expectedVersion,
                            tk::StringList& log, TUploadHttp& uploadHttp,
                            std::string* failure = nullptr);

// Polls the upgrade state; true when the device reports it finished.
bool CheckFirmwareUpdate(TZarnDevice& device, std::string& error);
