// The local address list of the Windows build, from the system's adapter
// address list (GetAdaptersAddresses).
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include "uLocalAddressList.h"

// The entries of an adapter chain as GetAdaptersAddresses fills it: adapters
// in chain order except software loopback and receive-only ones; of each,
// its unicast addresses in the adapter's order whose duplicate-address
// detection state is preferred. IPv4 entries carry the adapter's index,
// IPv6 entries its IPv6 index. Kept apart so it can be checked against
// hand-made chains.
TLocalAddressList LocalAddressesFromAdapters(const IP_ADAPTER_ADDRESSES* first);
