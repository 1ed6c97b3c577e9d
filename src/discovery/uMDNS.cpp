/*
 * Runs the mDNS query cycle on one process-wide state object reached through Unit(). That object
 * holds the server, the address list its bindings came from, a flag for detailed logging, the
 * event handlers, and replaceable enumeration and random sources. SendMDNSQuery is the entry
 * point: it enumerates or rechecks the addresses, creates the server lazily and rebuilds its
 * bindings while it is inactive. It then sends one query per IPv4 binding and one per link-local
 * IPv6 address. StopMDNS and a change in the address count both deactivate the server, so the next
 * cycle binds again.
 */
#include "uMDNS.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <random>
#include <string>
#include <utility>

namespace {

struct MDNSUnit {
  std::unique_ptr<tk::UdpServer> server;
  // The addresses the current bindings were built from.
  TIPAddressArray IPAddresses;
  // Set by a rebuild; the cycle after it writes its detail lines.
  bool LogSendDetails = false;

  TMDNSAfterBindEvent afterBind;
  tk::UdpServer::ReadHandler read;
  tk::UdpServer::ExceptionHandler exception;

  TMDNSAddressEnumerator enumerate;
  std::function<std::uint8_t()> drawByte;
};

MDNSUnit& Unit() {
  // A function-local static, so every function here shares one unit, created on the first call.
  static MDNSUnit unit;
  return unit;
}

std::uint8_t DrawClockSeededByte() {
  // Seeded once from the clock on first use; later draws continue the same sequence.
  static std::mt19937 generator(static_cast<std::uint32_t>(
      std::chrono::system_clock::now().time_since_epoch().count()));
  return static_cast<std::uint8_t>(std::uniform_int_distribution<unsigned>(0, 255)(generator));
}

std::uint8_t DrawByte() {
  MDNSUnit& unit = Unit();
  return unit.drawByte ? unit.drawByte() : DrawClockSeededByte();
}

TIPAddressArray Enumerate(tk::StringList* log) {
  MDNSUnit& unit = Unit();
  return unit.enumerate ? unit.enumerate(log) : GetIPAddresses(log);
}

void InstallHandlers(tk::UdpServer& server) {
  MDNSUnit& unit = Unit();
  // The handler is copied into the lambda at install time, so SetMDNSHandlers must install again
  // on an existing server. The lambda checks for an empty handler because none may have been set
  // yet.
  server.OnAfterBind = [handler = unit.afterBind, &server] {
    if (handler) handler(server);
  };
  server.OnRead = unit.read;
  server.OnException = unit.exception;
}

tk::UdpServer& Server() {
  MDNSUnit& unit = Unit();
  if (!unit.server) {
    unit.server = CreateDefaultMDNSServer();
    InstallHandlers(*unit.server);
  }
  return *unit.server;
}

std::string ErrorMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string AddressLine(std::size_t k, const TIPAddress& address) {
  const char* version = address.IPVersion == tk::IPVersion::IPv4 ? "IPv4" : "IPv6";
  int size = std::snprintf(nullptr, 0, "%d. [%s] idx %d: %s (%s)", int(k),
                           address.InterfaceName.c_str(), address.InterfaceIndex,
                           address.Address.c_str(), version);
  std::string line(static_cast<std::size_t>(size), '\0');
  std::snprintf(line.data(), line.size() + 1, "%d. [%s] idx %d: %s (%s)", int(k),
                address.InterfaceName.c_str(), address.InterfaceIndex,
                address.Address.c_str(), version);
  return line;
}

bool IsLinkLocal(const TIPAddress& address) {
  // Relies on the upper-case text FormatIPv6Address writes, where a link-local address starts with
  // the group FE80.
  return address.Address.starts_with("FE80:");
}

}  // namespace

std::vector<std::uint8_t> BuildMDNSQuery(std::uint8_t idFirst, std::uint8_t idSecond) {
  // 12 header bytes, 18 for the encoded name _http._tcp.local (three length-prefixed labels and
  // the closing zero), and 4 for type and class: 34 bytes.
  return {
      idFirst, idSecond,  // identifier
      0x00, 0x00,         // flags: standard query
      0x00, 0x01,         // one question
      0x00, 0x00,         // no answers
      0x00, 0x00,         // no authority records
      0x00, 0x00,         // no additional records
      0x05, '_', 'h', 't', 't', 'p',
      0x04, '_', 't', 'c', 'p',
      0x05, 'l', 'o', 'c', 'a', 'l',
      0x00,
      0x00, 0x0C,  // PTR
      0x00, 0x01,  // IN, unicast-response bit clear
  };
}

void SetMDNSHandlers(TMDNSAfterBindEvent afterBind, tk::UdpServer::ReadHandler read,
                     tk::UdpServer::ExceptionHandler exception) {
  MDNSUnit& unit = Unit();
  unit.afterBind = std::move(afterBind);
  unit.read = std::move(read);
  unit.exception = std::move(exception);
  // A server created earlier still holds copies of the old handlers, so the new ones are installed
  // on it.
  if (unit.server) InstallHandlers(*unit.server);
}

void SetupMDNSBindings(tk::StringList& log) {
  MDNSUnit& unit = Unit();
  if (unit.IPAddresses.empty()) return;

  log.emplace_back();
  for (std::size_t k = 0; k < unit.IPAddresses.size(); ++k)
    log.push_back(AddressLine(k + 1, unit.IPAddresses[k]));
  log.emplace_back();

  tk::UdpServer& server = Server();
  // The server is deactivated before its bindings are cleared and refilled; Activate at the end
  // opens the new set.
  server.Deactivate();
  server.ClearBindings();
  for (const TIPAddress& address : unit.IPAddresses) {
    if (address.IPVersion != tk::IPVersion::IPv4) continue;
    log.push_back("[I] [mDNS] Adding UDP binding to " + address.Address + " (IPv4)");
    server.AddBinding(address.Address, tk::IPVersion::IPv4);
  }
  // Link-local IPv6 sends all go through this one socket, each with its
  // outgoing interface chosen just before the send.
  log.push_back("[I] [mDNS] Adding UDP binding to :: (IPv6)");
  // Added even when the list has no IPv6 address; the send loop then finds no link-local address
  // to send for.
  server.AddBinding("::", tk::IPVersion::IPv6);

  // Makes the first cycle after a rebuild log every send; SendMDNSQuery clears the flag at its
  // end. If Activate throws, the server stays inactive and the next cycle rebuilds again.
  unit.LogSendDetails = true;
  server.Activate();
}

bool SendMDNSQuery(tk::StringList& log) {
  MDNSUnit& unit = Unit();
  const std::uint8_t idFirst = DrawByte();
  const std::uint8_t idSecond = DrawByte();
  const std::vector<std::uint8_t> query = BuildMDNSQuery(idFirst, idSecond);

  if (!unit.IPAddresses.empty()) {
    // Only the number of addresses is compared: cheap, and enough to notice an
    // interface coming or going.
    TIPAddressArray current = Enumerate(nullptr);
    // A changed count replaces the list and deactivates the server but sends nothing. The next
    // cycle finds the server inactive and rebuilds the bindings from the new list.
    if (current.size() != unit.IPAddresses.size()) {
      log.emplace_back();
      log.push_back("[I] [mDNS] Network connectivity change detected");
      unit.IPAddresses = std::move(current);
      Server().Deactivate();
      return false;
    }
  } else {
    // Only the first enumeration after start or StopMDNS writes its lines to the log; rechecks
    // pass no log.
    unit.IPAddresses = Enumerate(&log);
  }

  if (unit.IPAddresses.empty()) {
    log.push_back("[E] [mDNS] No interfaces with valid IP addresses are available for sending");
    log.emplace_back();
    return false;
  }

  tk::UdpServer& server = Server();
  if (!server.Active()) SetupMDNSBindings(log);

  if (unit.LogSendDetails) log.emplace_back();

  for (std::size_t b = 0; b < server.BindingCount(); ++b) {
    if (server.Binding(b).version != tk::IPVersion::IPv4) continue;
    const std::string address = server.Binding(b).localAddress;
    if (unit.LogSendDetails) log.push_back("[I] [mDNS] Sending query from IPv4: " + address);
    try {
      server.SendTo(b, MDNSGroupIPv4, MDNSPort, query);
    } catch (...) {
      log.push_back("[E] [mDNS] Failed to send from IPv4: " + address +
                    ", Error: " + ErrorMessage(std::current_exception()));
    }
  }

  for (std::size_t b = 0; b < server.BindingCount(); ++b) {
    if (server.Binding(b).version != tk::IPVersion::IPv6) continue;
    // Sends once per link-local address through the single IPv6 binding, each time first pointing
    // the socket's multicast interface at that address's index.
    for (const TIPAddress& address : unit.IPAddresses) {
      if (!IsLinkLocal(address)) continue;
      const std::string index = std::to_string(address.InterfaceIndex);
      try {
        server.SetIPv6MulticastInterface(b, static_cast<std::uint32_t>(address.InterfaceIndex));
      } catch (...) {
        // The send goes ahead through whichever interface the socket uses.
        if (unit.LogSendDetails)
          log.push_back("[E] [mDNS] Failed to set multicast socket option on IPv6 interface " +
                        index + ", Error: " +
                        tk::TrimControl(ErrorMessage(std::current_exception())));
      }
      if (unit.LogSendDetails)
        log.push_back("[I] [mDNS] Sending query from IPv6: " + address.Address + " (idx " +
                      index + ")");
      try {
        server.SendTo(b, MDNSGroupIPv6, MDNSPort, query);
      } catch (...) {
        log.push_back("[E] [mDNS] Failed to send from IPv6: " + address.Address +
                      ", Error: " + ErrorMessage(std::current_exception()));
      }
    }
  }

  unit.LogSendDetails = false;
  return true;
}

void StopMDNS() {
  MDNSUnit& unit = Unit();
  // The server is only deactivated, not destroyed, so its handlers stay. Clearing the list makes
  // the next cycle enumerate with logging and bind again.
  if (unit.server) unit.server->Deactivate();
  unit.IPAddresses.clear();
}

void SetMDNSServerForTesting(std::unique_ptr<tk::UdpServer> server) {
  MDNSUnit& unit = Unit();
  unit.server = std::move(server);
  if (unit.server) InstallHandlers(*unit.server);
}

void SetMDNSAddressEnumeratorForTesting(TMDNSAddressEnumerator enumerate) {
  Unit().enumerate = std::move(enumerate);
}

void SetMDNSRandomByteSourceForTesting(std::function<std::uint8_t()> draw) {
  Unit().drawByte = std::move(draw);
}

void ResetMDNSForTesting() {
  // Assigning a fresh unit destroys the current server and drops the handlers and the test
  // replacements.
  Unit() = MDNSUnit{};
}
