// The device record and the device web-interface client: data read, login,
// password check, device query, firmware images, upload and upgrade polling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "Text.h"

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

// Fills the record from a data text; strings whose key is missing keep their
// value, the four flags are recomputed.
void ParseDeviceData(const std::string& text, TZarnDevice& device);

// Time-outs of the device clients in milliseconds. Tests shorten them.
struct TDeviceTimeouts {
  int Connect = 4000;
  int DataRead = 3000;
  int Login = 6000;
  int UploadPost = 60000;
};
TDeviceTimeouts& DeviceTimeouts();

// A client with the settings every device operation shares.
std::unique_ptr<tk::HttpClient> NewDeviceClient(int readTimeoutMs);

// GET of url with a client of its own; on failure the error text is
// "HTTP error " + status line, or the transport failure's message.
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
