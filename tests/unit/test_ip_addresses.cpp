/*
 * Checks how local IP addresses are formatted, listed and filtered. The first two tests run on
 * every platform and read the real system list. The Linux tests build a fake system root in a
 * temporary directory with SystemFiles, writing proc/net/if_inet6 and per-interface operstate and
 * carrier files into it. That root is passed, with a canned address list wrapped in a
 * TIPAddressSource, to LoadInterfaceIndexes, GetInterfaceState and GetIPAddresses. Results and log
 * lines are compared exactly, so the log prefixes, their order and each message's wording are part
 * of what these tests fix.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "uIPAddresses.h"
#include "uLocalAddressList.h"

// The expected text keeps all eight groups in upper-case hex, drops leading zeros in each group
// and never collapses zero runs to "::". For example, "fe80::a:0b:00c:d00" becomes
// "FE80:0:0:0:A:B:C:D00", where "0b" becomes "B" and "00c" becomes "C".
TEST(IPAddressesText, IPv6IsEightUpperCaseGroupsWithoutLeadingZerosOrShortening) {
  struct Case {
    const char* in;
    const char* text;
  } cases[] = {
      {"fe80::200:5eff:fe00:5301", "FE80:0:0:0:200:5EFF:FE00:5301"},
      {"2001:db8::ff00:42:8329", "2001:DB8:0:0:0:FF00:42:8329"},
      {"::", "0:0:0:0:0:0:0:0"},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
       "FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF"},
      {"fe80::a:0b:00c:d00", "FE80:0:0:0:A:B:C:D00"},
  };
  for (const Case& c : cases) {
    std::uint8_t bytes[16];
    // inet_pton returns 1 only when it parsed the text, so a bad case stops here instead of
    // formatting uninitialised bytes.
    ASSERT_EQ(inet_pton(AF_INET6, c.in, bytes), 1);
    EXPECT_EQ(FormatIPv6Address(bytes), c.text) << c.in;
  }
  std::uint8_t v4[4] = {192, 0, 2, 7};
  EXPECT_EQ(FormatIPv4Address(v4), "192.0.2.7");
}

// Reads the real system list, so the test passes on any machine as long as no entry is loopback.
TEST(IPAddressesPlatformList, SystemListHoldsNoLoopbackAddress) {
  for (const TLocalAddress& entry : GetLocalAddressList()) {
    // rfind with position 0 only matches at the start, so this asserts the text does not begin
    // with "127.".
    EXPECT_NE(entry.Address.rfind("127.", 0), 0u) << entry.Address;
    EXPECT_NE(entry.Address, "0:0:0:0:0:0:0:1");
    // 39 is the longest full IPv6 text: eight groups of four hex digits plus seven colons (8 * 4 +
    // 7).
    EXPECT_LE(entry.Address.size(), 39u);
  }
}

// The Linux flow: getifaddrs, the IPv6 interface table and the link state files.
#ifndef _WIN32

namespace fs = std::filesystem;

namespace {

// A throw-away system root with the files the enumeration reads.
class SystemFiles {
 public:
  // Two random_device draws go into the directory name, so separate test runs do not share or
  // delete each other's files.
  SystemFiles() {
    std::random_device seed;
    root_ = fs::temp_directory_path() /
            ("tfm-ipaddresses-" + std::to_string(seed()) + std::to_string(seed()));
    fs::create_directories(root_);
  }
  // The error_code overload of remove_all does not throw, so a failed cleanup cannot throw out of
  // the destructor.
  ~SystemFiles() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& Root() const { return root_; }

  // Parent directories are created first so that any nested relative path can be written. Binary
  // mode keeps bytes such as "\r\n" exactly as given.
  void Write(const fs::path& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  void Inet6(const std::string& text) { Write("proc/net/if_inet6", text); }
  // The enumeration reads these two files per interface under sys/class/net to build the "state:
  // ..., carrier: ..." text.
  void Interface(const std::string& name, const std::string& operstate,
                 const std::string& carrier) {
    Write("sys/class/net/" + name + "/operstate", operstate);
    Write("sys/class/net/" + name + "/carrier", carrier);
  }

 private:
  fs::path root_;
};

// Fields are IP version, address, interface name, interface index and description. Linux entries
// carry index 0 and no description, so any other index must come from the if_inet6 table.
TLocalAddress V4(const std::string& address, const std::string& name) {
  return TLocalAddress{tk::IPVersion::IPv4, address, name, 0, ""};
}
TLocalAddress V6(const std::string& address, const std::string& name) {
  return TLocalAddress{tk::IPVersion::IPv6, address, name, 0, ""};
}

// The lambda captures the list by value, so each call of the source returns the same entries.
TIPAddressSource Source(const SystemFiles& files, TLocalAddressList list) {
  return TIPAddressSource{[list] { return list; }, files.Root()};
}

// Both lines give eth0 the hex index 02, which is why the IPv6 entries of eth0 are expected with
// "idx 2".
const char kInet6Eth0[] =
    "fe80000000000000020000fffe005301 02 40 20 80     eth0\n"
    "20010db8000000000000000000000001 02 40 00 00     eth0\n";

}  // namespace

// The chain mixes entries that must be dropped (loopback, an AF_PACKET link entry, a null address)
// with one IPv6 and one IPv4 entry that must be kept, in chain order.
TEST(IPAddressesPlatformList, KeepsNonLoopbackIPEntriesInSystemOrderWithoutZone) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  inet_pton(AF_INET, "192.0.2.10", &v4.sin_addr);
  sockaddr_in loop4{};
  loop4.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &loop4.sin_addr);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "fe80::1", &v6.sin6_addr);
  // A scope id of 3 must not show up as a "%3" zone in the formatted text, and it must not become
  // the index either (index 0 is expected).
  v6.sin6_scope_id = 3;
  sockaddr_in mask{};
  mask.sin_family = AF_INET;
  inet_pton(AF_INET, "255.255.254.0", &mask.sin_addr);
  sockaddr packet{};
  packet.sa_family = AF_PACKET;

  char eth0[] = "eth0", lo[] = "lo", wlan0[] = "wlan0";
  ifaddrs e1{}, e2{}, e3{}, e4{}, e5{};
  // ifaddrs members in order: next, name, flags, addr, netmask, ifu, data.
  e1 = {&e2, lo, IFF_UP | IFF_LOOPBACK, reinterpret_cast<sockaddr*>(&loop4), nullptr, {}, nullptr};
  e2 = {&e3, eth0, IFF_UP, &packet, nullptr, {}, nullptr};
  e3 = {&e4, wlan0, IFF_UP, reinterpret_cast<sockaddr*>(&v6), nullptr, {}, nullptr};
  e4 = {&e5, eth0, IFF_UP, nullptr, nullptr, {}, nullptr};
  e5 = {nullptr, eth0, IFF_UP, reinterpret_cast<sockaddr*>(&v4),
        reinterpret_cast<sockaddr*>(&mask), {}, nullptr};

  TLocalAddressList list = LocalAddressesFromIfAddrs(&e1);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Address, "FE80:0:0:0:0:0:0:1");
  EXPECT_EQ(list[0].IPVersion, tk::IPVersion::IPv6);
  EXPECT_EQ(list[0].InterfaceName, "wlan0");
  EXPECT_EQ(list[0].InterfaceIndex, 0);
  EXPECT_EQ(list[1].Address, "192.0.2.10");
  EXPECT_EQ(list[1].IPVersion, tk::IPVersion::IPv4);
  EXPECT_EQ(list[1].InterfaceName, "eth0");
  EXPECT_EQ(list[1].PrefixLength, 23);
  EXPECT_EQ(list[0].PrefixLength, -1);
}

// Indexes are parsed as hex: 0a gives 10, 1f gives 31, 10 gives 16 and 0c gives 12. ETH0 counts as
// eth0 already seen, so its 05 is ignored. The short line is skipped without a log entry. The
// unparsable tun0 line is logged and skipped, so the later tun0 line still sets the index.
TEST(IPAddressesIndexes, ReadsHexIndexesFirstLineOfEachInterfaceDecides) {
  SystemFiles files;
  files.Inet6(
      "fe800000000000000000000000000001 0a 40 20 80 eth0\n"
      "fe800000000000000000000000000002 1f 40 20 80 wlan0\n"
      "fe800000000000000000000000000003 10 40 20 80 br0\n"
      "20010db8000000000000000000000001 05 40 00 00 ETH0\n"
      "too few fields here 1\n"
      "fe800000000000000000000000000004 zz 40 20 80 tun0\n"
      "fe800000000000000000000000000005 0c 40 20 80 tun0\n");
  tk::StringList names, log;
  TIfIdxArr indexes = LoadInterfaceIndexes(names, &log, files.Root());
  EXPECT_EQ(names, (tk::StringList{"eth0", "wlan0", "br0", "tun0"}));
  EXPECT_EQ(indexes, (TIfIdxArr{10, 31, 16, 12}));
  EXPECT_EQ(log, (tk::StringList{
                     "[D] [IPAddresses] Skipping interface tun0 because index zz is not a number"}));
}

// With no if_inet6 file, one error line is logged carrying the system error text, and both the
// names and the indexes stay empty.
TEST(IPAddressesIndexes, MissingFileLogsOneErrorAndGivesAnEmptyTable) {
  SystemFiles files;
  tk::StringList names, log;
  EXPECT_TRUE(LoadInterfaceIndexes(names, &log, files.Root()).empty());
  EXPECT_TRUE(names.empty());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("[E] [IPAddresses] Could not load interface indexes: ", 0), 0u)
      << log[0];
  EXPECT_NE(log[0].find("No such file or directory"), std::string::npos) << log[0];
}

// Whitespace and control bytes around the file contents are trimmed, so "\x01 0 \n" gives "0". An
// empty carrier file still yields "carrier: ". When a file cannot be opened, the text built so far
// is returned with one error line: "state: up" when only carrier is missing, and "" when no
// directory exists.
TEST(IPAddressesState, ComposesOrStopsAtTheFirstFileThatCannotBeOpened) {
  struct Case {
    const char* name;
    const char* operstate;  // null: file missing
    const char* carrier;    // null: file missing
    const char* state;
    bool error;
  } cases[] = {
      {"up", "up\n", "1\n", "state: up, carrier: 1", false},
      {"trimmed", " \t dormant \r\n", "\x01 0 \n", "state: dormant, carrier: 0", false},
      {"emptycarrier", "down\n", "", "state: down, carrier: ", false},
      {"nocarrier", "up\n", nullptr, "state: up", true},
      {"nodir", nullptr, nullptr, "", true},
  };
  SystemFiles files;
  for (const Case& c : cases) {
    if (c.operstate) files.Write(std::string("sys/class/net/") + c.name + "/operstate", c.operstate);
    if (c.carrier) files.Write(std::string("sys/class/net/") + c.name + "/carrier", c.carrier);
    tk::StringList log;
    EXPECT_EQ(GetInterfaceState(c.name, &log, files.Root()), c.state) << c.name;
    if (c.error) {
      ASSERT_EQ(log.size(), 1u) << c.name;
      EXPECT_EQ(log[0].rfind("[E] [IPAddresses] Could not get interface state: ", 0), 0u)
          << log[0];
    } else {
      EXPECT_TRUE(log.empty()) << c.name;
    }
  }
}

// Only eth1, whose carrier reads 0, is dropped; wlan0 with an empty carrier is kept. The count
// line covers all five entries, and the skip lines come before the numbered summary of kept
// entries. IPv6 entries take index 2 from the table, while IPv4 keeps the list's 0.
TEST(IPAddresses, EnumeratesInPlatformOrderSkipsNoCarrierAndSummarisesKept) {
  SystemFiles files;
  files.Inet6(kInet6Eth0);
  files.Interface("eth0", "up\n", "1\n");
  files.Interface("eth1", "down\n", "0\n");
  files.Interface("wlan0", "up\n", "\n");
  TIPAddressSource source = Source(
      files, {V4("192.0.2.10", "eth0"), V4("198.51.100.7", "eth1"),
              V6("FE80:0:0:0:200:FF:FE00:5301", "eth0"), V6("2001:DB8:0:0:0:0:0:1", "eth0"),
              V4("203.0.113.9", "wlan0")});
  tk::StringList log;
  TIPAddressArray result = GetIPAddresses(&log, source);

  EXPECT_EQ(result, (TIPAddressArray{
                        {"eth0", 0, "192.0.2.10", tk::IPVersion::IPv4},
                        {"eth0", 2, "FE80:0:0:0:200:FF:FE00:5301", tk::IPVersion::IPv6},
                        {"eth0", 2, "2001:DB8:0:0:0:0:0:1", tk::IPVersion::IPv6},
                        {"wlan0", 0, "203.0.113.9", tk::IPVersion::IPv4},
                    }));
  EXPECT_EQ(log, (tk::StringList{
                     "[I] [IPAddresses] Address count: 5",
                     "[I] [IPAddresses] Skipping: 198.51.100.7, eth1 (idx 0), state: down, carrier: 0",
                     "[I] [IPAddresses] Address 1: 192.0.2.10, eth0 (idx 0), state: up, carrier: 1",
                     "[I] [IPAddresses] Address 2: FE80:0:0:0:200:FF:FE00:5301 (v6), eth0 (idx 2), "
                     "state: up, carrier: 1",
                     "[I] [IPAddresses] Address 3: 2001:DB8:0:0:0:0:0:1 (v6), eth0 (idx 2), "
                     "state: up, carrier: 1",
                     "[I] [IPAddresses] Address 4: 203.0.113.9, wlan0 (idx 0), state: up, carrier: ",
                 }));

  // A null log must not change the result.
  EXPECT_EQ(GetIPAddresses(nullptr, source), result);
}

// The table parses without complaint, so the only line is the debug note about the empty list.
TEST(IPAddresses, EmptyPlatformListGivesOneDebugLine) {
  SystemFiles files;
  files.Inet6(kInet6Eth0);
  tk::StringList log;
  EXPECT_TRUE(GetIPAddresses(&log, Source(files, {})).empty());
  EXPECT_EQ(log, (tk::StringList{"[D] [IPAddresses] TIdStackLocalAddressList has no entries"}));
}

// When every entry is skipped, an error line closes the log after the skip lines.
TEST(IPAddresses, EveryCarrierDownLeavesNothing) {
  SystemFiles files;
  files.Inet6(kInet6Eth0);
  files.Interface("eth0", "down", "0");
  tk::StringList log;
  EXPECT_TRUE(GetIPAddresses(&log, Source(files, {V4("192.0.2.10", "eth0"),
                                                   V6("FE80:0:0:0:200:FF:FE00:5301", "eth0")}))
                  .empty());
  EXPECT_EQ(log, (tk::StringList{
                     "[I] [IPAddresses] Address count: 2",
                     "[I] [IPAddresses] Skipping: 192.0.2.10, eth0 (idx 0), state: down, carrier: 0",
                     "[I] [IPAddresses] Skipping: FE80:0:0:0:200:FF:FE00:5301 (v6), eth0 (idx 2), "
                     "state: down, carrier: 0",
                     "[E] [IPAddresses] No IP addresses available",
                 }));
}

// The index error comes first, then the count, then one state error per address. Addresses are
// kept when their state is unknown, and each summary line ends after "(idx N), " with no state
// text.
TEST(IPAddresses, MissingSystemFilesAreLoggedAndAddressesKept) {
  SystemFiles files;  // neither proc/net/if_inet6 nor sys/class/net/eth0
  tk::StringList log;
  TIPAddressArray result = GetIPAddresses(
      &log, Source(files, {V4("192.0.2.10", "eth0"), V6("FE80:0:0:0:0:0:0:1", "eth0")}));
  // Without the table an IPv6 address keeps the platform list's index.
  EXPECT_EQ(result, (TIPAddressArray{{"eth0", 0, "192.0.2.10", tk::IPVersion::IPv4},
                                     {"eth0", 0, "FE80:0:0:0:0:0:0:1", tk::IPVersion::IPv6}}));
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].rfind("[E] [IPAddresses] Could not load interface indexes: ", 0), 0u);
  EXPECT_EQ(log[1], "[I] [IPAddresses] Address count: 2");
  EXPECT_EQ(log[2].rfind("[E] [IPAddresses] Could not get interface state: ", 0), 0u);
  EXPECT_EQ(log[3].rfind("[E] [IPAddresses] Could not get interface state: ", 0), 0u);
  EXPECT_EQ(log[4], "[I] [IPAddresses] Address 1: 192.0.2.10, eth0 (idx 0), ");
  EXPECT_EQ(log[5], "[I] [IPAddresses] Address 2: FE80:0:0:0:0:0:0:1 (v6), eth0 (idx 0), ");
}

// The table is read before the list is asked for, so its debug line precedes the error that
// carries the thrown message, and the result is empty.
TEST(IPAddresses, PlatformListFailureIsLoggedAfterTheTableLines) {
  SystemFiles files;
  files.Inet6("fe800000000000000000000000000001 xx 40 20 80 eth0\n");
  TIPAddressSource source{
      [] () -> TLocalAddressList { throw std::runtime_error("Address family not supported"); },
      files.Root()};
  tk::StringList log;
  EXPECT_TRUE(GetIPAddresses(&log, source).empty());
  EXPECT_EQ(log, (tk::StringList{
                     "[D] [IPAddresses] Skipping interface eth0 because index xx is not a number",
                     "[E] [IPAddresses] TIdStackLocalAddressList error: Address family not supported",
                 }));
}

// A 45-character address is kept only as its first 40 characters.
TEST(IPAddresses, AddressTextIsCutToFortyCharacters) {
  SystemFiles files;
  files.Interface("eth0", "up", "1");
  const std::string longText(45, '7');
  TIPAddressArray result = GetIPAddresses(nullptr, Source(files, {V4(longText, "eth0")}));
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].Address, longText.substr(0, 40));
}

#endif  // !_WIN32
