/*
 * Checks the mDNS query unit: the exact bytes BuildMDNSQuery produces, and what each SendMDNSQuery
 * call logs, asks of the UDP server and sends. The MDNSCycle fixture resets the unit, then injects
 * a recording FakeUdpServer, an address enumerator returning the fixture's `addresses`, and a
 * counting byte source. Each test then sets addresses, runs one or more cycles and compares the
 * appended log lines, the recorded server calls and the sent datagrams. Several tests depend on
 * state the unit keeps between calls: the address count last seen, the current bindings and
 * whether the server is active.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeUdpServer.h"
#include "uMDNS.h"

namespace {

// The second field is printed as "idx" in the address list and passed to SetIPv6MulticastInterface
// before IPv6 sends.
const TIPAddress kEth0V4{"eth0", 0, "192.0.2.10", tk::IPVersion::IPv4};
// This link-local address is the only IPv6 address that gets a send in the first-cycle test; the
// global one below is listed and bound under :: but never sent from.
const TIPAddress kEth0LinkLocal{"eth0", 2, "FE80:0:0:0:200:FF:FE00:5301", tk::IPVersion::IPv6};
const TIPAddress kEth0Global{"eth0", 2, "2001:DB8:0:0:0:0:0:1", tk::IPVersion::IPv6};
const TIPAddress kEth1V4{"eth1", 0, "198.51.100.7", tk::IPVersion::IPv4};

// The enumerator pushes this line only when it is handed a list. Its presence in a cycle's output
// therefore marks an enumeration with details, while a silent enumeration adds nothing.
const std::string kEnumerationLine = "[I] [IPAddresses] (enumeration written to the log)";

using Lines = tk::StringList;

// Every test runs the unit against a recording server and a stand-in address
// list; nothing reaches a network.
class MDNSCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    // Called first so that the unit's count, bindings and handlers left by an earlier test cannot
    // change this test's first cycle.
    ResetMDNSForTesting();
    auto server = std::make_unique<FakeUdpServer>();
    // The raw pointer is taken before ownership moves to the unit; it stays valid for as long as
    // the unit holds the server.
    fake = server.get();
    SetMDNSServerForTesting(std::move(server));
    // Records whether each call was silent (nullptr) or detailed, so tests can check which kind of
    // enumeration each cycle made.
    SetMDNSAddressEnumeratorForTesting([this](tk::StringList* into) {
      enumeratedSilently.push_back(into == nullptr);
      if (into) into->push_back(kEnumerationLine);
      return addresses;
    });
    // Each draw returns the current byte and advances it: the first cycle draws 0xAB then 0xAC,
    // and the next draws 0xAD then 0xAE.
    SetMDNSRandomByteSourceForTesting([this] { return nextByte++; });
    // As the main window does: its line follows the binding lines.
    SetMDNSHandlers(
        [this](tk::UdpServer& sender) {
          // The expected lines show this line after every "Adding UDP binding" line, which means
          // the unit calls the handler once all bindings are added.
          log.push_back("[I] [mDNS] The UDP server is now active with " +
                        std::to_string(sender.BindingCount()) + " bindings");
        },
        nullptr, nullptr);
  }
  void TearDown() override { ResetMDNSForTesting(); }

  // The lines a call appends.
  Lines Cycle(bool expected) {
    // Only lines appended after this size are returned, so earlier cycles do not affect the
    // comparison.
    std::size_t before = log.size();
    // EXPECT rather than ASSERT, so the returned lines are still compared when the result is
    // wrong.
    EXPECT_EQ(SendMDNSQuery(log), expected);
    return Lines(log.begin() + static_cast<std::ptrdiff_t>(before), log.end());
  }
  // Empties the record so the next check sees only calls made after this point.
  std::vector<std::string> TakeCalls() { return std::exchange(fake->calls, {}); }

  FakeUdpServer* fake = nullptr;
  TIPAddressArray addresses;
  std::vector<bool> enumeratedSilently;
  // Starts at 0xAB so that the first identifier matches the IsThe34BytePtrQuery layout.
  std::uint8_t nextByte = 0xAB;
  Lines log;
};

}  // namespace

TEST(MDNSQuery, IsThe34BytePtrQueryForHttpTcpLocal) {
  // 12 header bytes with the identifier first and a question count of 1, then the labels 5
  // "_http", 4 "_tcp", 5 "local" and a 0 terminator, then type 0x000C (PTR) and class 0x0001. That
  // gives 12 + 18 + 4 = 34 bytes.
  const std::vector<std::uint8_t> expected = {
      0xAB, 0xCD, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x05, 0x5F, 0x68, 0x74, 0x74, 0x70, 0x04, 0x5F, 0x74, 0x63, 0x70,
      0x05, 0x6C, 0x6F, 0x63, 0x61, 0x6C, 0x00, 0x00, 0x0C, 0x00, 0x01};
  // The two arguments become the first two header bytes, high byte first.
  EXPECT_EQ(BuildMDNSQuery(0xAB, 0xCD), expected);
}

TEST_F(MDNSCycle, FirstCycleEnumeratesBindsAndSendsWithDetails) {
  addresses = {kEth0V4, kEth0LinkLocal, kEth0Global, kEth1V4};
  // One IPv4 binding is made per IPv4 address and a single :: binding covers all IPv6. Sends go
  // from each IPv4 address and from the link-local address only.
  EXPECT_EQ(Cycle(true), (Lines{
                             kEnumerationLine,
                             "",
                             "1. [eth0] idx 0: 192.0.2.10 (IPv4)",
                             "2. [eth0] idx 2: FE80:0:0:0:200:FF:FE00:5301 (IPv6)",
                             "3. [eth0] idx 2: 2001:DB8:0:0:0:0:0:1 (IPv6)",
                             "4. [eth1] idx 0: 198.51.100.7 (IPv4)",
                             "",
                             "[I] [mDNS] Adding UDP binding to 192.0.2.10 (IPv4)",
                             "[I] [mDNS] Adding UDP binding to 198.51.100.7 (IPv4)",
                             "[I] [mDNS] Adding UDP binding to :: (IPv6)",
                             "[I] [mDNS] The UDP server is now active with 3 bindings",
                             "",
                             "[I] [mDNS] Sending query from IPv4: 192.0.2.10",
                             "[I] [mDNS] Sending query from IPv4: 198.51.100.7",
                             "[I] [mDNS] Sending query from IPv6: FE80:0:0:0:200:FF:FE00:5301 (idx 2)",
                         }));
  // Only one enumeration happens, with details, even though the cycle both binds and sends.
  EXPECT_EQ(enumeratedSilently, (std::vector<bool>{false}));
  // The first SendTo number is the binding index: 0 and 1 are the IPv4 bindings and 2 is the ::
  // binding. The IPv6 send is preceded by setting interface 2.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{
                             "Deactivate", "ClearBindings",
                             "AddBinding 192.0.2.10 IPv4", "AddBinding 198.51.100.7 IPv4",
                             "AddBinding :: IPv6", "Activate",
                             "SendTo 0 224.0.0.251 5353", "SendTo 1 224.0.0.251 5353",
                             "SetIPv6MulticastInterface 2 2", "SendTo 2 ff02::fb 5353"}));
  // One datagram for the whole cycle, identifier drawn offset 0 first.
  ASSERT_EQ(fake->sent.size(), 3u);
  // All three sends carry the same bytes, because the identifier is drawn once per cycle.
  for (const auto& sent : fake->sent) {
    EXPECT_EQ(sent.port, MDNSPort);
    EXPECT_EQ(sent.data, BuildMDNSQuery(0xAB, 0xAC));
  }
  EXPECT_EQ(fake->sent[0].address, "224.0.0.251");
  EXPECT_EQ(fake->sent[2].address, "ff02::fb");
}

TEST_F(MDNSCycle, SameNumberOfAddressesSendsSilentlyWithANewIdentifier) {
  addresses = {kEth0V4, kEth0LinkLocal};
  Cycle(true);
  TakeCalls();
  fake->sent.clear();
  // A changed address with the same count goes unnoticed.
  addresses = {kEth1V4, kEth0LinkLocal};

  // With the same count as the last cycle, the unit sends without rebinding and appends no lines.
  EXPECT_EQ(Cycle(true), Lines{});
  EXPECT_EQ(enumeratedSilently, (std::vector<bool>{false, true}));
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SendTo 0 224.0.0.251 5353",
                                                   "SetIPv6MulticastInterface 1 2",
                                                   "SendTo 1 ff02::fb 5353"}));
  ASSERT_EQ(fake->sent.size(), 2u);
  // The second cycle draws the next two bytes, 0xAD and 0xAE.
  EXPECT_EQ(fake->sent[0].data, BuildMDNSQuery(0xAD, 0xAE));
}

TEST_F(MDNSCycle, ChangedNumberDeactivatesSendsNothingAndRebindsNextCycle) {
  addresses = {kEth0V4};
  Cycle(true);
  TakeCalls();

  addresses = {kEth0V4, kEth1V4};
  // A count going from 1 to 2 returns false, deactivates the server and sends nothing in that
  // cycle.
  EXPECT_EQ(Cycle(false), (Lines{"", "[I] [mDNS] Network connectivity change detected"}));
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"Deactivate"}));
  EXPECT_FALSE(fake->Active());

  // The rebinding cycle prints the numbered list but not kEnumerationLine: per the line below,
  // both this cycle and the change-detecting one enumerated silently.
  EXPECT_EQ(Cycle(true), (Lines{
                             "",
                             "1. [eth0] idx 0: 192.0.2.10 (IPv4)",
                             "2. [eth1] idx 0: 198.51.100.7 (IPv4)",
                             "",
                             "[I] [mDNS] Adding UDP binding to 192.0.2.10 (IPv4)",
                             "[I] [mDNS] Adding UDP binding to 198.51.100.7 (IPv4)",
                             "[I] [mDNS] Adding UDP binding to :: (IPv6)",
                             "[I] [mDNS] The UDP server is now active with 3 bindings",
                             "",
                             "[I] [mDNS] Sending query from IPv4: 192.0.2.10",
                             "[I] [mDNS] Sending query from IPv4: 198.51.100.7",
                         }));
  EXPECT_EQ(enumeratedSilently, (std::vector<bool>{false, true, true}));
}

TEST_F(MDNSCycle, NoAddressLogsTheErrorAndSendsNothingButDrawsAnIdentifier) {
  // With no addresses the cycle returns false and logs the error followed by a blank line.
  EXPECT_EQ(Cycle(false),
            (Lines{kEnumerationLine,
                   "[E] [mDNS] No interfaces with valid IP addresses are available for sending",
                   ""}));
  EXPECT_TRUE(fake->calls.empty());
  // The server is never touched, yet two bytes were drawn: 0xAB and 0xAC, leaving 0xAD.
  EXPECT_EQ(nextByte, 0xAD);
}

TEST_F(MDNSCycle, EveryAddressGoneThenNextCycleEnumeratesAndReportsNoAddress) {
  addresses = {kEth0V4};
  Cycle(true);
  addresses = {};
  // Dropping from one address to zero counts as a change, like any other change in count.
  EXPECT_EQ(Cycle(false), (Lines{"", "[I] [mDNS] Network connectivity change detected"}));
  // After that change, the next cycle enumerates with details again, as a first cycle does.
  EXPECT_EQ(Cycle(false),
            (Lines{kEnumerationLine,
                   "[E] [mDNS] No interfaces with valid IP addresses are available for sending",
                   ""}));
}

TEST_F(MDNSCycle, AfterStopTheNextCycleStartsAfresh) {
  addresses = {kEth0V4};
  Cycle(true);
  TakeCalls();

  StopMDNS();
  // StopMDNS itself only deactivates the server.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"Deactivate"}));
  // After the stop, the next cycle runs like a first cycle: a detailed enumeration, a full rebind
  // and two bindings.
  EXPECT_EQ(Cycle(true), (Lines{
                             kEnumerationLine,
                             "",
                             "1. [eth0] idx 0: 192.0.2.10 (IPv4)",
                             "",
                             "[I] [mDNS] Adding UDP binding to 192.0.2.10 (IPv4)",
                             "[I] [mDNS] Adding UDP binding to :: (IPv6)",
                             "[I] [mDNS] The UDP server is now active with 2 bindings",
                             "",
                             "[I] [mDNS] Sending query from IPv4: 192.0.2.10",
                         }));
}

TEST_F(MDNSCycle, IPv4OnlyKeepsTheIPv6BindingAndSendsNoIPv6Query) {
  addresses = {kEth0V4};
  Cycle(true);
  // The :: binding is added even without any IPv6 address, but no interface is set and nothing is
  // sent to ff02::fb.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{
                             "Deactivate", "ClearBindings", "AddBinding 192.0.2.10 IPv4",
                             "AddBinding :: IPv6", "Activate", "SendTo 0 224.0.0.251 5353"}));
}

TEST_F(MDNSCycle, IPv6OnlySendsOncePerLinkLocalAddressOverItsInterface) {
  const TIPAddress secondOnEth0{"eth0", 2, "FE80:0:0:0:0:0:0:2", tk::IPVersion::IPv6};
  const TIPAddress onWlan0{"wlan0", 5, "FE80:0:0:0:0:0:0:3", tk::IPVersion::IPv6};
  // Per the expected lines, this address starting with lowercase "fe80" gets no send, while the
  // three uppercase "FE80" addresses each get one.
  const TIPAddress lowerCase{"wlan0", 5, "fe80:0:0:0:0:0:0:4", tk::IPVersion::IPv6};
  addresses = {kEth0LinkLocal, kEth0Global, secondOnEth0, onWlan0, lowerCase};

  Lines lines = Cycle(true);
  EXPECT_EQ(Lines(lines.end() - 5, lines.end()),
            (Lines{"[I] [mDNS] The UDP server is now active with 1 bindings", "",
                   "[I] [mDNS] Sending query from IPv6: FE80:0:0:0:200:FF:FE00:5301 (idx 2)",
                   "[I] [mDNS] Sending query from IPv6: FE80:0:0:0:0:0:0:2 (idx 2)",
                   "[I] [mDNS] Sending query from IPv6: FE80:0:0:0:0:0:0:3 (idx 5)"}));
  // Every send uses binding 0, the only binding. The interface is set before each send, even when
  // it repeats index 2.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{
                             "Deactivate", "ClearBindings", "AddBinding :: IPv6", "Activate",
                             "SetIPv6MulticastInterface 0 2", "SendTo 0 ff02::fb 5353",
                             "SetIPv6MulticastInterface 0 2", "SendTo 0 ff02::fb 5353",
                             "SetIPv6MulticastInterface 0 5", "SendTo 0 ff02::fb 5353"}));
}

TEST_F(MDNSCycle, OptionFailureIsLoggedOnlyWithDetailsAndTheSendGoesAhead) {
  addresses = {kEth0LinkLocal};
  // The logged message below shows this text without its leading space and trailing CRLF.
  fake->optionError = " Invalid argument\r\n";

  Lines first = Cycle(true);
  EXPECT_EQ(Lines(first.end() - 2, first.end()),
            (Lines{"[E] [mDNS] Failed to set multicast socket option on IPv6 interface 2, "
                   "Error: Invalid argument",
                   "[I] [mDNS] Sending query from IPv6: FE80:0:0:0:200:FF:FE00:5301 (idx 2)"}));
  // A second cycle logs nothing, so the option failure is reported only in a cycle with details.
  // Both cycles still send, giving 2 datagrams in total.
  EXPECT_EQ(Cycle(true), Lines{});
  EXPECT_EQ(fake->sent.size(), 2u);
}

TEST_F(MDNSCycle, SendFailuresAreLoggedInEveryCycle) {
  addresses = {kEth0V4, kEth0LinkLocal, kEth1V4};
  fake->failingSendBindings = {0, 2};

  Lines first = Cycle(true);
  EXPECT_EQ(Lines(first.end() - 6, first.end()),
            (Lines{"",
                   "[I] [mDNS] Sending query from IPv4: 192.0.2.10",
                   "[E] [mDNS] Failed to send from IPv4: 192.0.2.10, Error: Network is unreachable",
                   "[I] [mDNS] Sending query from IPv4: 198.51.100.7",
                   "[I] [mDNS] Sending query from IPv6: FE80:0:0:0:200:FF:FE00:5301 (idx 2)",
                   "[E] [mDNS] Failed to send from IPv6: FE80:0:0:0:200:FF:FE00:5301, "
                   "Error: Network is unreachable"}));
  // Unlike option failures, send failures are logged even in a silent cycle.
  EXPECT_EQ(Cycle(true),
            (Lines{"[E] [mDNS] Failed to send from IPv4: 192.0.2.10, Error: Network is unreachable",
                   "[E] [mDNS] Failed to send from IPv6: FE80:0:0:0:200:FF:FE00:5301, "
                   "Error: Network is unreachable"}));
}

TEST_F(MDNSCycle, ActivationFailurePassesToTheCallerAndTheNextCycleRetries) {
  addresses = {kEth0V4};
  // Only the first Activate call fails; later activations succeed.
  fake->failingActivations = 1;

  EXPECT_THROW(
      {
        try {
          SendMDNSQuery(log);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Cannot assign requested address");
          // Rethrown after the message is checked so that EXPECT_THROW still sees the
          // runtime_error.
          throw;
        }
      },
      std::runtime_error);
  // The after-bind line is absent, so the handler did not run when activation failed.
  EXPECT_EQ(log.back(), "[I] [mDNS] Adding UDP binding to :: (IPv6)");
  EXPECT_TRUE(fake->sent.empty());
  EXPECT_FALSE(fake->Active());

  // The retry rebinds with a silent enumeration, because the failed cycle had already made the
  // detailed one.
  EXPECT_EQ(Cycle(true), (Lines{
                             "",
                             "1. [eth0] idx 0: 192.0.2.10 (IPv4)",
                             "",
                             "[I] [mDNS] Adding UDP binding to 192.0.2.10 (IPv4)",
                             "[I] [mDNS] Adding UDP binding to :: (IPv6)",
                             "[I] [mDNS] The UDP server is now active with 2 bindings",
                             "",
                             "[I] [mDNS] Sending query from IPv4: 192.0.2.10",
                         }));
  EXPECT_EQ(fake->sent.size(), 1u);
}

TEST_F(MDNSCycle, HandlersReachAServerSetAfterThem) {
  bool afterBind = false, read = false, error = false;
  // Handlers are set before the server is replaced, so this checks that the unit hands stored
  // handlers to a server installed later.
  SetMDNSHandlers([&](tk::UdpServer&) { afterBind = true; },
                  [&](const std::vector<std::uint8_t>&, const tk::UdpBinding&,
                      const tk::UdpPeer&) { read = true; },
                  [&](const tk::UdpBinding&, const std::string&, const std::string&) {
                    error = true;
                  });
  auto replacement = std::make_unique<FakeUdpServer>();
  FakeUdpServer* second = replacement.get();
  SetMDNSServerForTesting(std::move(replacement));

  // ASSERT stops the test before an unset handler could be called below.
  ASSERT_TRUE(second->OnAfterBind && second->OnRead && second->OnException);
  second->OnAfterBind();
  second->OnRead({}, tk::UdpBinding{}, tk::UdpPeer{});
  second->OnException(tk::UdpBinding{}, "m", "c");
  EXPECT_TRUE(afterBind && read && error);
}
