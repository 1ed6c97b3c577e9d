// The local address list of the Windows build.
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "AdapterAddresses.h"
#include "WideText.h"

namespace {

// Builds one list entry from an adapter and one of its unicast addresses. The caller has already
// checked that the socket address is present and is AF_INET or AF_INET6, so anything that is not
// AF_INET is read as IPv6 here.
TLocalAddress EntryOf(const IP_ADAPTER_ADDRESSES& adapter,
                      const IP_ADAPTER_UNICAST_ADDRESS& unicast) {
  const SOCKADDR& address = *unicast.Address.lpSockaddr;
  TLocalAddress entry;
  entry.PrefixLength = unicast.OnLinkPrefixLength;
  if (address.sa_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    std::uint8_t bytes[4];
    std::memcpy(bytes, &in.sin_addr, sizeof bytes);
    entry.IPVersion = tk::IPVersion::IPv4;
    entry.Address = FormatIPv4Address(bytes);
    entry.InterfaceIndex = static_cast<std::int32_t>(adapter.IfIndex);
  } else {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    std::uint8_t bytes[16];
    std::memcpy(bytes, &in6.sin6_addr, sizeof bytes);
    entry.IPVersion = tk::IPVersion::IPv6;
    entry.Address = FormatIPv6Address(bytes);
    // Since Windows Vista one index serves both protocols; a list that
    // carries none for IPv6 (Wine's) would leave the query's outgoing
    // interface to chance, so the adapter's index stands in.
    entry.InterfaceIndex = static_cast<std::int32_t>(adapter.Ipv6IfIndex ? adapter.Ipv6IfIndex
                                                                         : adapter.IfIndex);
  }
  // A null name or description gives an empty string rather than being passed to Narrow.
  entry.InterfaceName = adapter.FriendlyName ? tk::Narrow(adapter.FriendlyName) : "";
  entry.Description = adapter.Description ? tk::Narrow(adapter.Description) : "";
  return entry;
}

using GetAdaptersAddressesFunction = ULONG(WINAPI*)(ULONG, ULONG, PVOID,
                                                    PIP_ADAPTER_ADDRESSES, PULONG);

// iphlpapi.dll is loaded at run time, from the system folder only.
GetAdaptersAddressesFunction LoadGetAdaptersAddresses() {
  // The function-local static resolves the entry point once per process. A failed load stores a
  // null pointer, so every later call throws without loading again.
  static const GetAdaptersAddressesFunction function = [] {
    HMODULE module = LoadLibraryExW(L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return GetAdaptersAddressesFunction{};
    return reinterpret_cast<GetAdaptersAddressesFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetAdaptersAddresses")));
  }();
  if (!function)
    throw std::runtime_error("Cannot load GetAdaptersAddresses from iphlpapi.dll: " +
                             tk::SystemErrorMessage(GetLastError()));
  return function;
}

}  // namespace

// Walks the adapter chain in its own order and skips loopback and receive-only adapters. It keeps
// only unicast addresses in the preferred duplicate-address state, so tentative, duplicate and
// deprecated ones are left out. A null chain gives an empty list.
TLocalAddressList LocalAddressesFromAdapters(const IP_ADAPTER_ADDRESSES* first) {
  TLocalAddressList list;
  for (const IP_ADAPTER_ADDRESSES* adapter = first; adapter; adapter = adapter->Next) {
    if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    if (adapter->Flags & IP_ADAPTER_RECEIVE_ONLY) continue;
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast;
         unicast = unicast->Next) {
      if (unicast->DadState != IpDadStatePreferred) continue;
      const SOCKADDR* address = unicast->Address.lpSockaddr;
      if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6))
        continue;
      list.push_back(EntryOf(*adapter, *unicast));
    }
  }
  return list;
}

TLocalAddressList GetLocalAddressList() {
  const GetAdaptersAddressesFunction getAdaptersAddresses = LoadGetAdaptersAddresses();
  // Skipping the anycast, multicast and DNS server lists keeps the buffer smaller; unicast
  // addresses are still returned.
  constexpr ULONG flags =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The list can grow between the size query and the read: a few rounds.
  ULONG size = 16 * 1024;
  // On ERROR_BUFFER_OVERFLOW the call writes the size it needs into size, so the next round
  // allocates that much. After four rounds the overflow error is thrown.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // 8-byte aligned storage for the chain.
    std::vector<std::uint64_t> buffer((size + 7) / 8);
    auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    ULONG result = getAdaptersAddresses(AF_UNSPEC, flags, nullptr, first, &size);
    // The chain points into buffer, so it is converted before buffer goes out of scope; the
    // entries hold copies of the strings.
    if (result == ERROR_SUCCESS) return LocalAddressesFromAdapters(first);
    // ERROR_NO_DATA means there are no addresses to report, which gives an empty list rather than
    // an error.
    if (result == ERROR_NO_DATA) return {};
    if (result != ERROR_BUFFER_OVERFLOW)
      throw std::runtime_error(tk::SystemErrorMessage(result));
  }
  throw std::runtime_error(tk::SystemErrorMessage(ERROR_BUFFER_OVERFLOW));
}
