// Discovery in the namespace lab: the program's own query cycle, UDP server
// and address enumeration, run in the lab's host namespace against the
// simulated devices there. Run it through scripts/test.d/55-discovery-lab.sh,
// whose lab has devices with and without an A record in their IPv6 answers.
// It refuses to run anywhere else, so that its multicast can never leave
// through an interface of the machine.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>
#else
#include <arpa/inet.h>
#include <net/if.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "LabEnvironment.h"
#include "MainLoop.h"
#include "Text.h"
#include "UdpServer.h"
#include "uDNSResponse.h"
#include "uFirmwareVersion.h"
#include "uLocalAddressList.h"
#include "uMDNS.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The whole run's bound; cycles repeat within it until every answer is in,
// since UDP may lose a query or an answer.
constexpr milliseconds kRunBound = 10s;
// Between two cycles (the window's timer takes 4 s; the lab answers at once).
constexpr milliseconds kCycleInterval = 1s;

std::string EnvText(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

// ---- The lab, as lab.sh describes it in the environment ----------------------

struct LabDevice {
  int number = 0;
  std::string ipv4;
  std::string ipv6;  // as the lab writes it, e.g. "fe80::77:11"
  std::string serialNumber;
  std::string articleNumber;
  std::string domainName;
  std::string hostName;  // owner name of the device's address records
  // Whether its answers over IPv6 carry its A record; common responders
  // send only PTR, SRV, TXT and AAAA there.
  bool aRecordOverIPv6 = true;
};

struct Lab {
  std::string interfaceName;
  std::string ipv4;
  std::string ipv6;
  std::vector<LabDevice> devices;
};

std::string RequiredEnv(const std::string& name) {
  std::string value = EnvText(name);
  if (value.empty()) throw std::runtime_error(name + " is not set");
  return value;
}

Lab ReadLab() {
  Lab lab;
  lab.interfaceName = RequiredEnv("TFM_LAB_HOST_IF");
  lab.ipv4 = RequiredEnv("TFM_LAB_HOST_IPV4");
  lab.ipv6 = RequiredEnv("TFM_LAB_HOST_IPV6");
  const int count = std::stoi(RequiredEnv("TFM_LAB_DEVICES"));
  for (int k = 1; k <= count; ++k) {
    const std::string prefix = "TFM_LAB_DEV" + std::to_string(k) + "_";
    const std::string aOverIPv6 = RequiredEnv(prefix + "A_OVER_IPV6");
    if (aOverIPv6 != "yes" && aOverIPv6 != "no")
      throw std::runtime_error(prefix + "A_OVER_IPV6 is neither yes nor no");
    lab.devices.push_back(LabDevice{k, RequiredEnv(prefix + "IPV4"), RequiredEnv(prefix + "IPV6"),
                                    RequiredEnv(prefix + "SERIAL"), RequiredEnv(prefix + "ARTICLE"),
                                    RequiredEnv(prefix + "DOMAIN"), RequiredEnv(prefix + "HOSTNAME"),
                                    aOverIPv6 == "yes"});
  }
  if (lab.devices.empty()) throw std::runtime_error("the lab has no devices");
  return lab;
}

std::optional<Lab> gLab;

// ---- Address texts --------------------------------------------------------------

// The sixteen bytes of an IPv6 address text; a zone ("%eth0") is ignored.
std::array<std::uint8_t, 16> IPv6Bytes(const std::string& text) {
  const std::string bare = text.substr(0, text.find('%'));
  std::array<std::uint8_t, 16> bytes{};
  if (::inet_pton(AF_INET6, bare.c_str(), bytes.data()) != 1)
    throw std::runtime_error("not an IPv6 address: " + text);
  return bytes;
}

// The eight groups joined by colons, each written with groupFormat: "%X" is
// the enumeration's form ("FE80:0:0:0:0:0:77:1"), "%04X" the answer
// parser's ("FE80:0000:0000:0000:0000:0000:0077:0001").
std::string IPv6Groups(const std::string& text, const char* groupFormat) {
  const auto bytes = IPv6Bytes(text);
  std::string groups;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char group[8];
    std::snprintf(group, sizeof group, groupFormat, unsigned{bytes[i]} << 8 | bytes[i + 1]);
    if (i) groups += ':';
    groups += group;
  }
  return groups;
}

// ---- One discovery run ----------------------------------------------------------

struct ParsedAnswer {
  std::string receiver;  // local address of the binding that received it
  bool supportedModel = false;
  TDeviceAnnouncement announced;
};

// Device number and the IP version of the binding that received the answer.
using AnswerKey = std::pair<int, tk::IPVersion>;

struct DiscoveryRun {
  std::string failure;  // what ended the run before its time
  int cycles = 0;
  tk::StringList log;
  std::map<AnswerKey, ParsedAnswer> answers;
  std::vector<std::string> strangers;     // port-5353 senders that are no lab device
  std::vector<std::string> serverErrors;  // from the server's exception handler
  std::vector<std::size_t> bindingCountsAfterBind;
};

const LabDevice* FindSender(const Lab& lab, const std::string& address, tk::IPVersion version) {
  for (const LabDevice& device : lab.devices) {
    if (version == tk::IPVersion::IPv4 ? address == device.ipv4
                                       : IPv6Bytes(address) == IPv6Bytes(device.ipv6))
      return &device;
  }
  return nullptr;
}

// As the main window takes datagrams: only from port 5353, each sender once
// (here: once per binding, so that both bindings are seen to receive).
void HandleDatagram(const Lab& lab, DiscoveryRun& run, const std::vector<std::uint8_t>& data,
                    const tk::UdpBinding& binding, const tk::UdpPeer& peer) {
  if (peer.port != MDNSPort) return;
  const LabDevice* device = FindSender(lab, peer.address, binding.version);
  if (!device) {
    run.strangers.push_back(peer.address);
    return;
  }
  const AnswerKey key{device->number, binding.version};
  if (run.answers.contains(key)) return;
  ParsedAnswer answer;
  answer.receiver = binding.localAddress;
  answer.supportedModel =
      ParseDNSResponse(SupportedModelPrefixes, data, answer.announced, run.log);
  run.answers.emplace(key, std::move(answer));
}

// Query cycles until every device has answered over both bindings, or the
// bound has passed; then the server stops.
DiscoveryRun RunDiscovery(const Lab& lab) {
  DiscoveryRun run;
  const std::size_t wanted = lab.devices.size() * 2;
  const auto complete = [&] { return run.answers.size() == wanted; };
  SetMDNSHandlers(
      [&](tk::UdpServer& server) { run.bindingCountsAfterBind.push_back(server.BindingCount()); },
      [&](const std::vector<std::uint8_t>& data, const tk::UdpBinding& binding,
          const tk::UdpPeer& peer) { HandleDatagram(lab, run, data, binding, peer); },
      [&](const tk::UdpBinding& binding, const std::string& message,
          const std::string& errorClass) {
        run.serverErrors.push_back(binding.localAddress + ": " + message + " (" + errorClass + ")");
      });
  const auto deadline = steady_clock::now() + kRunBound;
  try {
    while (!complete() && steady_clock::now() < deadline) {
      if (!SendMDNSQuery(run.log)) {
        run.failure = "a query cycle sent nothing";
        break;
      }
      ++run.cycles;
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
      tk::RunUntil(complete, std::clamp(left, 0ms, kCycleInterval));
    }
    StopMDNS();
  } catch (const std::exception& e) {
    run.failure = std::string("the query cycle threw: ") + e.what();
  }
  ResetMDNSForTesting();  // drops the handlers, which refer to this run
  return run;
}

std::string Describe(const DiscoveryRun& run) {
  return "after " + std::to_string(run.cycles) + " cycle(s); log:\n" + tk::JoinLines(run.log);
}

class DiscoveryLab : public ::testing::Test {
 protected:
  // One run serves every test: each looks at another side of it.
  static void SetUpTestSuite() { run_.emplace(RunDiscovery(*gLab)); }
  static void TearDownTestSuite() { run_.reset(); }

  static const Lab& lab() { return *gLab; }
  static const DiscoveryRun& run() { return *run_; }

  static constexpr std::array<std::pair<tk::IPVersion, const char*>, 2> kBindings{{
      {tk::IPVersion::IPv4, "IPv4"},
      {tk::IPVersion::IPv6, "IPv6"},
  }};

 private:
  static inline std::optional<DiscoveryRun> run_;
};

TEST_F(DiscoveryLab, EveryDeviceAnswersFromPort5353OverBothBindings) {
  ASSERT_EQ(run().failure, "") << Describe(run());
  EXPECT_EQ(run().serverErrors, std::vector<std::string>{});
  EXPECT_EQ(run().strangers, std::vector<std::string>{});
  std::vector<std::string> missing;
  for (const LabDevice& device : lab().devices) {
    for (const auto& [version, versionName] : kBindings) {
      const auto found = run().answers.find({device.number, version});
      const std::string where = "device " + std::to_string(device.number) + " over " + versionName;
      if (found == run().answers.end()) {
        missing.push_back(where);
        continue;
      }
      EXPECT_EQ(found->second.receiver, version == tk::IPVersion::IPv4 ? lab().ipv4 : "::")
          << where;
    }
  }
  EXPECT_EQ(missing, std::vector<std::string>{}) << "no answer; " << Describe(run());
}

TEST_F(DiscoveryLab, AnswersParseIntoEachDevicesData) {
  for (const LabDevice& device : lab().devices) {
    for (const auto& [version, versionName] : kBindings) {
      SCOPED_TRACE("device " + std::to_string(device.number) + " over " + versionName);
      const auto found = run().answers.find({device.number, version});
      if (found == run().answers.end()) {
        ADD_FAILURE() << "no answer";
        continue;
      }
      const ParsedAnswer& answer = found->second;
      // The host name comes from the A record only: an answer without one
      // names no host and carries no IPv4 address.
      const bool withA = version == tk::IPVersion::IPv4 || device.aRecordOverIPv6;
      EXPECT_TRUE(answer.supportedModel);
      EXPECT_EQ(answer.announced.IPv4Address, withA ? device.ipv4 : "");
      EXPECT_EQ(answer.announced.IPv6Address, IPv6Groups(device.ipv6, "%04X"));
      EXPECT_EQ(answer.announced.NodeName, withA ? device.hostName : "");
      EXPECT_EQ(answer.announced.SerialNumber, device.serialNumber);
      EXPECT_EQ(answer.announced.ProductClass, device.articleNumber);
      EXPECT_EQ(answer.announced.DomainName, device.domainName);
    }
  }
}

// The index of the lab's interface, found independently of the enumeration.
std::string InterfaceIndex(const std::string& name) {
#ifdef _WIN32
  // The enumeration's names are the adapters' friendly names (aliases).
  NET_LUID luid{};
  NET_IFINDEX index = 0;
  const std::wstring alias(name.begin(), name.end());
  if (ConvertInterfaceAliasToLuid(alias.c_str(), &luid) != NO_ERROR ||
      ConvertInterfaceLuidToIndex(&luid, &index) != NO_ERROR)
    return "0";
  return std::to_string(index);
#else
  return std::to_string(::if_nametoindex(name.c_str()));
#endif
}

TEST_F(DiscoveryLab, LogShowsTheLabInterfaceEnumeratedBoundAndQueried) {
  const std::string& name = lab().interfaceName;
  const std::string index = InterfaceIndex(name);
  ASSERT_NE(index, "0") << "no interface " << name;
  const std::string v4 = lab().ipv4;
  const std::string v6 = IPv6Groups(lab().ipv6, "%X");
#ifdef _WIN32
  // Windows lists the IPv4 address with its adapter's index, and each
  // adapter's addresses in the adapter's own order (Wine's: IPv6 first), so
  // the two summary lines and the two address lines of the query cycle are
  // looked for in either order; each summary line ends with the adapter's
  // description.
  const std::string v4Index = index;
#else
  const std::string v4Index = "0";
  const std::string state = ", state: up, carrier: 1";
#endif
  const std::string v4Line = v4 + ", " + name + " (idx " + v4Index + ")";
  const std::string v6Line = v6 + " (v6), " + name + " (idx " + index + ")";

#ifdef _WIN32
  const tk::StringList& all = run().log;
  const auto logged = [&](const std::string& one, const std::string& two) {
    return std::any_of(all.begin(), all.end(), [&](const std::string& line) {
      return line.starts_with(one) || line.starts_with(two);
    });
  };
  for (const std::string& line : {v4Line, v6Line})
    EXPECT_TRUE(logged("[I] [IPAddresses] Address 1: " + line + ", descr: ",
                       "[I] [IPAddresses] Address 2: " + line + ", descr: "))
        << "no summary line for " << line << "; " << Describe(run());
  const std::string v4Entry = "] idx " + v4Index + ": " + v4 + " (IPv4)";
  const std::string v6Entry = "] idx " + index + ": " + v6 + " (IPv6)";
  for (const std::string& entry : {v4Entry, v6Entry})
    EXPECT_TRUE(logged("1. [" + name + entry, "2. [" + name + entry))
        << "no address line ending " << entry << "; " << Describe(run());
#endif

  // In this order, other lines (the answers' records) between them.
  const tk::StringList expected = {
      "[I] [IPAddresses] Address count: 2",
#ifndef _WIN32
      "[I] [IPAddresses] Address 1: " + v4Line + state,
      "[I] [IPAddresses] Address 2: " + v6Line + state,
      "1. [" + name + "] idx 0: " + v4 + " (IPv4)",
      "2. [" + name + "] idx " + index + ": " + v6 + " (IPv6)",
#endif
      "[I] [mDNS] Adding UDP binding to " + v4 + " (IPv4)",
      "[I] [mDNS] Adding UDP binding to :: (IPv6)",
      "[I] [mDNS] Sending query from IPv4: " + v4,
      "[I] [mDNS] Sending query from IPv6: " + v6 + " (idx " + index + ")",
  };
  const tk::StringList& log = run().log;
  auto at = log.begin();
  for (const std::string& line : expected) {
    at = std::find(at, log.end(), line);
    ASSERT_NE(at, log.end()) << "missing or out of order: \"" << line << "\"; " << Describe(run());
  }
  // Later cycles neither enumerate with lines nor rebind.
  EXPECT_EQ(std::count(log.begin(), log.end(), expected.front()), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "[I] [mDNS] Adding UDP binding to :: (IPv6)"), 1);
  EXPECT_EQ(run().bindingCountsAfterBind, std::vector<std::size_t>{2});
  for (const std::string& line : log) EXPECT_FALSE(line.starts_with("[E]")) << line;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!tfmtest::InsideTheLabOrExplain(argv[0])) return 1;
  try {
    gLab = ReadLab();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "discovery_lab_test: the lab's description is incomplete: %s\n",
                 e.what());
    return 1;
  }
  tk::InitMainThread();
  return RUN_ALL_TESTS();
}
