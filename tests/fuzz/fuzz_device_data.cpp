// Feeds arbitrary data texts to the device-data helpers and the record
// parser, and checks what must hold for every input: kept lines begin with a
// known key and "=" and carry no line break or blank at their ends; values
// stay within their length limit; a node list holds no empty item, no
// "0.0.0.0", not the own address and no address twice, at most the limit's
// count, and only a domain master has one; a factory-default device is no
// master.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "uDeviceData.h"
#include "uZarnDevice.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

bool BeginsWithKey(const std::string& line) {
  for (const std::string& key : DataKeys())
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') return true;
  return false;
}

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  tk::StringList lines;
  FilterDataLines(text, lines);
  for (const std::string& line : lines) {
    if (!BeginsWithKey(line)) Fail("kept line without a known key");
    if (line.find('\n') != std::string::npos) Fail("line break inside a kept line");
    if (IsBlankOrControl(line.front()) || IsBlankOrControl(line.back()))
      Fail("kept line not trimmed");
    std::string value = "unchanged";
    ExtractValue(line, "SYSTEM.GENERAL.FW_VERSION=", value, true);
    ExtractValue(line, "NODE.GENERAL.DOMAIN_NAME=", value, false);
  }
  (void)ExtractCsrfToken(text);
  (void)IsAuthorized(text);
  (void)FirmwareDisplayForm(text);

  // Both ways a record is parsed: without a login and with a known password.
  for (const char* password : {"", "pw"}) {
    TZarnDevice device;
    device.IPv4Address = "10.0.0.5";
    device.Password = password;
    ParseDeviceData(std::string(text), device);
    std::set<std::string> seen;
    for (const std::string& node : device.NodeAddresses) {
      if (node.empty() || node == "0.0.0.0" || node == device.IPv4Address)
        Fail("node list holds an empty, unset or own address");
      if (!seen.insert(node).second) Fail("node list holds an address twice");
      if (IsBlankOrControl(node.front()) || IsBlankOrControl(node.back()))
        Fail("node address not trimmed");
    }
    if (device.NodeAddresses.size() > MaxNodeAddresses) Fail("more nodes than the limit");
    for (const std::string* value :
         {&device.SerialNumber, &device.ProductClass, &device.MacAddress, &device.ProductName,
          &device.Uptime, &device.DomainName, &device.DomainMasterMac, &device.NodeName}) {
      if (value->size() > MaxValueLength) Fail("value longer than its limit");
    }
    // The display form adds " (" and ")".
    if (device.FirmwareVersion.size() > MaxValueLength + 2) Fail("version longer than its limit");
    if (device.RemoteAddresses.size() > MaxAddressListLength) Fail("node list text too long");
    if (!device.NodeAddresses.empty() && !device.IsDomainMaster) Fail("nodes of a regular node");
    if (device.IsFactoryDefault && device.IsDomainMaster) Fail("factory-default master");
  }
  return 0;
}
