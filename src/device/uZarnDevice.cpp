/*
 * Turns a device's data text into a TZarnDevice record, and reads a device from start to finish.
 * QueryDevice starts from an announcement's record, forms the data and base URLs, fetches the text
 * and hands it to ParseDeviceData. When a password is given and the device requires a login,
 * QueryDevice runs CheckPassword on a copy that replaces the record only when the check succeeds.
 */
#include "uZarnDevice.h"

#include <exception>
#include <utility>

#include "uDeviceData.h"
#include "uFirmwareVersion.h"

void ParseDeviceData(const std::string& text, TZarnDevice& device) {
  tk::StringList lines;
  FilterDataLines(text, lines);

  // Each parse sets these four flags from the given text alone, so a record parsed twice keeps no
  // flag that the second text lacks.
  device.AuthRequired = false;
  device.IsDomainMaster = false;
  device.NeedsMigration = false;
  device.IsFactoryDefault = false;
  std::string seedIndex;
  bool defaultPasswordChanged = false;
  bool emptyPasswordSet = false;

  for (const std::string& line : lines) {
    if (line == "AUTHREQUIRED=Y") device.AuthRequired = true;
    if (line == "VORLIX.CONFIG.QXMP_PASSWORD_IS_DEFAULT=NO") defaultPasswordChanged = true;
    if (line == "VORLIX.CONFIG.PLC_PASSWORD_EMPTY=NO") emptyPasswordSet = true;
    if (line == "NODE.GENERAL.NODE_TYPE=DOMAIN_MASTER") {
      device.NodeTypeText = "Master node";
      device.IsDomainMaster = true;
    }
    if (line == "NODE.GENERAL.NODE_TYPE=END_POINT") device.NodeTypeText = "Regular node";

    ExtractValue(line, "NODE.GENERAL.EXTENDED_SEED_IDX=", seedIndex, false);
    ExtractValue(line, "SYSTEM.PRODUCTION.SERIAL_NUMBER=", device.SerialNumber, false);
    ExtractValue(line, "SYSTEM.PRODUCTION.PRODUCT_CLASS=", device.ProductClass, false);
    ExtractValue(line, "SYSTEM.PRODUCTION.MAC_ADDR=", device.MacAddress, false);
    ExtractValue(line, "SYSTEM.PRODUCTION.DEVICE_NAME=", device.ProductName, false);
    ExtractValue(line, "SYSTEM.GENERAL.FW_VERSION=", device.FirmwareVersion, true);
    ExtractValue(line, "SYSTEM.GENERAL.UPTIME=", device.Uptime, false);
    ExtractValue(line, "NODE.GENERAL.DOMAIN_MASTER_MAC_ADDR=", device.DomainMasterMac, false);
    ExtractValue(line, "NODE.GENERAL.DOMAIN_NAME=", device.DomainName, false);
    ExtractValue(line, "VORLIX.REMOTE.IPV4_ADDRESSES=", device.RemoteAddresses, false);
    // Only an empty name is filled, so a name from the announcement or from an earlier line wins
    // over this key.
    if (device.NodeName.empty())
      ExtractValue(line, "NODE.GENERAL.DEVICE_NAME=", device.NodeName, false);
    // Recomputed on every line once a version is known, so the flag follows the version as it
    // stands after the last line.
    if (!device.FirmwareVersion.empty())
      device.NeedsMigration = IsMigrationSource(device.FirmwareVersion);
  }

  // Example: "MT1234" becomes "1234", and a class without the prefix is kept as it is.
  if (device.ProductClass.starts_with("MT")) device.ProductClass.erase(0, 2);

  // Without a login the device hides its domain; its factory state and node
  // list are only known when no login is needed or a password is known.
  if (!device.AuthRequired || !device.Password.empty()) {
    // Factory default needs every condition here: neither password flag line present, not a
    // master, and the domain name and seed index equal to these literals. Otherwise a master with
    // a non-empty line list gets its node list from the reported remote addresses, with its own
    // IPv4 address passed along.
    if (!defaultPasswordChanged && !emptyPasswordSet && !device.IsDomainMaster &&
        device.DomainName == "ZoveVizi" && seedIndex == "0") {
      device.IsFactoryDefault = true;
    } else if (!lines.empty() && device.IsDomainMaster) {
      tk::StringList nodes;
      SplitNodeAddresses(device.RemoteAddresses, device.IPv4Address, nodes);
      device.NodeAddresses = std::move(nodes);
    }
  }
}

TZarnDevice DeviceOfAnnouncement(const TDeviceAnnouncement& announced) {
  TZarnDevice device;
  device.IPv4Address = announced.IPv4Address;
  device.IPv6Address = announced.IPv6Address;
  device.NodeName = announced.NodeName;
  device.SerialNumber = announced.SerialNumber;
  device.ProductClass = announced.ProductClass;
  device.DomainName = announced.DomainName;
  return device;
}

TDeviceAnnouncement AnnouncementOf(const TZarnDevice& device) {
  return {.IPv4Address = device.IPv4Address,
          .IPv6Address = device.IPv6Address,
          .NodeName = device.NodeName,
          .SerialNumber = device.SerialNumber,
          .ProductClass = device.ProductClass,
          .DomainName = device.DomainName};
}

TZarnDevice QueryDevice(const TDeviceAnnouncement& announced, const std::string& password,
                        std::string& error) {
  TZarnDevice device = DeviceOfAnnouncement(announced);
  // With no IPv4 address, the IPv6 address becomes the host and is bracketed in the URL. The last
  // argument picks the data URL or the base URL.
  const bool brackets = announced.IPv4Address.empty();
  const std::string& host = brackets ? announced.IPv6Address : announced.IPv4Address;
  device.DataUrl = BuildDeviceUrl(host, brackets, false);
  device.BaseUrl = BuildDeviceUrl(host, brackets, true);

  std::string text;
  // A failed read leaves text empty and error set; the parse still runs, so the four flags end
  // false.
  HttpGetText(device.DataUrl, text, error);
  ParseDeviceData(text, device);

  // A read error is dropped once a password check follows, so error then holds only the outcome of
  // the check.
  if (!password.empty() && device.AuthRequired) {
    error.clear();
    // The check works on a copy: a failed logout reaches the report as this
    // read's error, and an erroneous report carries no login data, as after
    // any other failed check (a master's nodes are then not read either).
    TZarnDevice checked = device;
    try {
      // On success, the checked copy, updated by the login's answer, becomes the record. A refused
      // or failed login leaves the record as read, and error holds the reason.
      if (CheckPassword(checked, password, error)) {
        device = std::move(checked);
        device.Password = password;
      }
    } catch (const std::exception& e) {
      // Only the logout after a good login can throw here. The record is still the one from before
      // the check, without Password.
      error = "Logout failed: " + RequestFailureText(e);
    }
  }
  return device;
}
