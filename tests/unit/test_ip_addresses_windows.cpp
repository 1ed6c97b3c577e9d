// The Windows build's address list: adapter chains as GetAdaptersAddresses
// fills them, and the enumeration that keeps every entry with its index and
// adapter description.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>

#include "AdapterAddresses.h"
#include "uIPAddresses.h"

namespace {

// Hand-made adapter chain; the structures keep their addresses while the
// chain lives (deques never move their elements).
class AdapterChain {
 public:
  // Appends an adapter and links the previous tail's Next to it. The returned reference stays
  // valid for later Address calls because the deque never moves its elements.
  IP_ADAPTER_ADDRESSES& Adapter(const wchar_t* friendlyName, const wchar_t* description,
                                DWORD ifIndex, DWORD ipv6IfIndex,
                                DWORD ifType = IF_TYPE_ETHERNET_CSMACD, DWORD flags = 0) {
    IP_ADAPTER_ADDRESSES& adapter = adapters_.emplace_back();
    adapter.Length = sizeof adapter;
    adapter.FriendlyName = const_cast<wchar_t*>(friendlyName);
    adapter.Description = const_cast<wchar_t*>(description);
    adapter.IfIndex = ifIndex;
    adapter.Ipv6IfIndex = ipv6IfIndex;
    adapter.IfType = ifType;
    adapter.Flags = flags;
    // Index size - 2 is the adapter that was the tail before this emplace_back.
    if (adapters_.size() > 1) adapters_[adapters_.size() - 2].Next = &adapter;
    return adapter;
  }

  // Text that parses as IPv4 is stored as such, otherwise it is parsed as IPv6, and text that is
  // neither throws invalid_argument. The new unicast entry goes at the end of the adapter's list,
  // so listing order follows call order.
  void Address(IP_ADAPTER_ADDRESSES& adapter, const char* text,
               IP_DAD_STATE state = IpDadStatePreferred) {
    // emplace_back value-initialises the storage, so its unused bytes are zero.
    SOCKADDR_STORAGE& storage = sockets_.emplace_back();
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    int length = 0;
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      length = sizeof *v4;
    } else {
      if (inet_pton(AF_INET6, text, &v6->sin6_addr) != 1)
        throw std::invalid_argument(text);
      v6->sin6_family = AF_INET6;
      v6->sin6_scope_id = adapter.Ipv6IfIndex;  // a zone the list must not show
      length = sizeof *v6;
    }
    IP_ADAPTER_UNICAST_ADDRESS& unicast = unicasts_.emplace_back();
    unicast.Length = sizeof unicast;
    unicast.Address.lpSockaddr = reinterpret_cast<SOCKADDR*>(&storage);
    unicast.Address.iSockaddrLength = length;
    unicast.DadState = state;
    // Walking the pointer-to-pointer reaches the null Next of the last entry, or
    // FirstUnicastAddress when the list is empty, and the new entry is linked there.
    IP_ADAPTER_UNICAST_ADDRESS** link = &adapter.FirstUnicastAddress;
    while (*link) link = &(*link)->Next;
    *link = &unicast;
  }

  // A null first pointer stands for an empty chain, as the empty-chain test passes.
  const IP_ADAPTER_ADDRESSES* First() const {
    return adapters_.empty() ? nullptr : &adapters_.front();
  }

 private:
  std::deque<IP_ADAPTER_ADDRESSES> adapters_;
  std::deque<IP_ADAPTER_UNICAST_ADDRESS> unicasts_;
  std::deque<SOCKADDR_STORAGE> sockets_;
};

// Expected drops: the loopback adapter, the tentative, deprecated and duplicate addresses, and the
// receive-only adapter. IPv4 entries take IfIndex and IPv6 entries take Ipv6IfIndex, so Ethernet
// shows 12 and 13.
TEST(WindowsAddressList, KeepsPreferredAddressesOfEachAdapterInOrderWithItsIndexes) {
  AdapterChain chain;
  auto& loopback = chain.Adapter(L"Loopback Pseudo-Interface 1",
                                 L"Software Loopback Interface 1", 1, 1,
                                 IF_TYPE_SOFTWARE_LOOPBACK);
  chain.Address(loopback, "127.0.0.1");
  chain.Address(loopback, "::1");
  auto& ethernet = chain.Adapter(L"Ethernet", L"Intel(R) Ethernet Connection", 12, 13);
  chain.Address(ethernet, "fe80::200:5eff:fe00:5301");
  chain.Address(ethernet, "192.0.2.10");
  chain.Address(ethernet, "192.0.2.11", IpDadStateTentative);
  chain.Address(ethernet, "2001:db8::1", IpDadStateDeprecated);
  chain.Address(ethernet, "2001:db8::2", IpDadStateDuplicate);
  auto& receiveOnly = chain.Adapter(L"Monitor", L"Capture adapter", 20, 20,
                                    IF_TYPE_ETHERNET_CSMACD, IP_ADAPTER_RECEIVE_ONLY);
  chain.Address(receiveOnly, "198.51.100.1");
  // The wide friendly name must come out as UTF-8, where ü is the two bytes C3 BC, and an empty
  // description stays empty.
  auto& wifi = chain.Adapter(L"WLAN \u00fcber Dach", L"", 7, 7);
  chain.Address(wifi, "203.0.113.9");
  // A list without an IPv6 index (Wine's) gives the adapter's index.
  auto& noV6Index = chain.Adapter(L"eth0", L"eth0", 4, 0);
  chain.Address(noV6Index, "fe80::fc:ff:fe00:1");

  const TLocalAddressList list = LocalAddressesFromAdapters(chain.First());

  const TLocalAddressList expected = {
      {tk::IPVersion::IPv6, "FE80:0:0:0:200:5EFF:FE00:5301", "Ethernet", 13,
       "Intel(R) Ethernet Connection"},
      {tk::IPVersion::IPv4, "192.0.2.10", "Ethernet", 12, "Intel(R) Ethernet Connection"},
      {tk::IPVersion::IPv4, "203.0.113.9", "WLAN \xC3\xBC" "ber Dach", 7, ""},
      {tk::IPVersion::IPv6, "FE80:0:0:0:FC:FF:FE00:1", "eth0", 4, "eth0"},
  };
  ASSERT_EQ(list.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].Address);
    EXPECT_EQ(list[i].IPVersion, expected[i].IPVersion);
    EXPECT_EQ(list[i].Address, expected[i].Address);
    EXPECT_EQ(list[i].InterfaceName, expected[i].InterfaceName);
    EXPECT_EQ(list[i].InterfaceIndex, expected[i].InterfaceIndex);
    EXPECT_EQ(list[i].Description, expected[i].Description);
  }
}

TEST(WindowsAddressList, EmptyChainGivesEmptyList) {
  EXPECT_TRUE(LocalAddressesFromAdapters(nullptr).empty());
}

// The Windows source holds only the list function; there is no system root to pass.
TIPAddressSource Source(TLocalAddressList list) {
  return TIPAddressSource{[list] { return list; }};
}

// Windows does no carrier filtering: every entry is kept with the list's own index, and each
// summary line ends with "descr:" and the adapter description, even when it is empty.
TEST(WindowsIPAddresses, KeepsEveryEntryWithTheListsIndexAndDescribesItsAdapter) {
  const TIPAddressSource source = Source({
      {tk::IPVersion::IPv4, "192.0.2.10", "Ethernet", 12, "Intel(R) Ethernet Connection"},
      {tk::IPVersion::IPv6, "FE80:0:0:0:200:5EFF:FE00:5301", "Ethernet", 13,
       "Intel(R) Ethernet Connection"},
      // An adapter without link or description stays in the result.
      {tk::IPVersion::IPv4, "169.254.7.1", "Ethernet 2", 5, ""},
  });
  tk::StringList log;
  const TIPAddressArray result = GetIPAddresses(&log, source);

  EXPECT_EQ(result, (TIPAddressArray{
                        {"Ethernet", 12, "192.0.2.10", tk::IPVersion::IPv4},
                        {"Ethernet", 13, "FE80:0:0:0:200:5EFF:FE00:5301", tk::IPVersion::IPv6},
                        {"Ethernet 2", 5, "169.254.7.1", tk::IPVersion::IPv4},
                    }));
  EXPECT_EQ(log, (tk::StringList{
                     "[I] [IPAddresses] Address count: 3",
                     "[I] [IPAddresses] Address 1: 192.0.2.10, Ethernet (idx 12), "
                     "descr: Intel(R) Ethernet Connection",
                     "[I] [IPAddresses] Address 2: FE80:0:0:0:200:5EFF:FE00:5301 (v6), "
                     "Ethernet (idx 13), descr: Intel(R) Ethernet Connection",
                     "[I] [IPAddresses] Address 3: 169.254.7.1, Ethernet 2 (idx 5), descr: ",
                 }));
  EXPECT_EQ(GetIPAddresses(nullptr, source), result);
}

TEST(WindowsIPAddresses, EmptyListGivesOneDebugLine) {
  tk::StringList log;
  EXPECT_TRUE(GetIPAddresses(&log, Source({})).empty());
  EXPECT_EQ(log, (tk::StringList{"[D] [IPAddresses] TIdStackLocalAddressList has no entries"}));
}

// Unlike the Linux flow, no table is read first, so the error line is the only one.
TEST(WindowsIPAddresses, ListFailureIsLoggedAsTheOnlyLine) {
  const TIPAddressSource source{
      []() -> TLocalAddressList { throw std::runtime_error("The parameter is incorrect."); }};
  tk::StringList log;
  EXPECT_TRUE(GetIPAddresses(&log, source).empty());
  EXPECT_EQ(log, (tk::StringList{
                     "[E] [IPAddresses] TIdStackLocalAddressList error: The parameter is incorrect.",
                 }));
}

// Same 40-character cut as on Linux.
TEST(WindowsIPAddresses, AddressTextIsCutToFortyCharacters) {
  const std::string longText(45, '7');
  const TIPAddressArray result =
      GetIPAddresses(nullptr, Source({{tk::IPVersion::IPv4, longText, "Ethernet", 3, ""}}));
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].Address, longText.substr(0, 40));
}

// The system's own list, read through iphlpapi.dll at run time.
TEST(WindowsAddressList, SystemListCarriesAdapterIndexesAndNames) {
  // Every real entry must carry a positive adapter index and a non-empty name.
  for (const TLocalAddress& entry : GetLocalAddressList()) {
    SCOPED_TRACE(entry.Address);
    EXPECT_GT(entry.InterfaceIndex, 0);
    EXPECT_FALSE(entry.InterfaceName.empty());
  }
}

}  // namespace

#endif  // _WIN32
