// The multicast DNS query cycle: one UDP server whose bindings are built from
// the local addresses (one per IPv4 address, plus one "::" binding for IPv6),
// and one PTR query for _http._tcp.local per cycle, sent from every IPv4
// binding and, through the IPv6 binding, over the interface of every
// link-local IPv6 address. Answers arrive on the bindings themselves and go to
// the handlers given to SetMDNSHandlers. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Text.h"
#include "UdpServer.h"
#include "uIPAddresses.h"

inline constexpr char MDNSGroupIPv4[] = "224.0.0.251";
inline constexpr char MDNSGroupIPv6[] = "ff02::fb";
inline constexpr std::uint16_t MDNSPort = 5353;

// Called with the server once its bindings are bound, before its listeners run.
using TMDNSAfterBindEvent = std::function<void(tk::UdpServer& sender)>;

// Hands the server its three event handlers; they stay for the program's run.
void SetMDNSHandlers(TMDNSAfterBindEvent afterBind, tk::UdpServer::ReadHandler read,
                     tk::UdpServer::ExceptionHandler exception);

// Rebuilds the bindings from the stored address list and activates the
// server; an activation failure is thrown on. Does nothing while the list is
// empty. Used by SendMDNSQuery.
void SetupMDNSBindings(tk::StringList& log);

// One query cycle. True when the query went out from every binding and
// link-local address (single send failures are logged, not returned); false
// when nothing was sent (no usable address, or the number of addresses
// changed and the bindings are rebuilt next time). Throws when the server
// can't be activated; the next cycle retries.
bool SendMDNSQuery(tk::StringList& log);

// Closes the bindings and forgets the address list, so that the next cycle
// enumerates and binds afresh.
void StopMDNS();

// The 34-byte query with the given identifier bytes (offset 0, offset 1).
std::vector<std::uint8_t> BuildMDNSQuery(std::uint8_t idFirst, std::uint8_t idSecond);

// The server the unit creates on first use: the real UDP server.
std::unique_ptr<tk::UdpServer> CreateDefaultMDNSServer();

// ---- Test seams: a test double for the server, a stand-in enumeration and a
// fixed identifier, so that no test needs a network. --------------------------

// Replaces the server (null: the default server, created on next use). The
// handlers given to SetMDNSHandlers are handed to the new server.
void SetMDNSServerForTesting(std::unique_ptr<tk::UdpServer> server);

// Replaces GetIPAddresses (null: GetIPAddresses again).
using TMDNSAddressEnumerator = std::function<TIPAddressArray(tk::StringList* log)>;
void SetMDNSAddressEnumeratorForTesting(TMDNSAddressEnumerator enumerate);

// Replaces the random generator; called once per identifier byte, the byte at
// offset 0 first (null: the clock-seeded generator again).
void SetMDNSRandomByteSourceForTesting(std::function<std::uint8_t()> draw);

// Back to the state of a fresh process: no server, no addresses, details off,
// no handlers, default enumeration and generator.
void ResetMDNSForTesting();
