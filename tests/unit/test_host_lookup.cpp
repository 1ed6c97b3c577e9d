// Address literals and the IPv4 host-name lookup of the add-device dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <thread>

#ifndef _WIN32
#include <netdb.h>
#endif

#include "HostLookup.h"
#include "IpLiteral.h"

// The cases fix strict rules. An IPv4 literal has four decimal parts of one to three digits, each
// at most 255, with no hex and no stray dot or blank. An IPv6 literal is a bare address with at
// most one "::", groups of at most four hex digits, and no brackets or zone suffix.
TEST(IpLiteral, TellsAddressesFromNames) {
  struct Case {
    const char* text;
    bool ipv4;
    bool ipv6;
  } cases[] = {
      {"192.168.1.20", true, false},
      {"192.168.001.020", true, false},  // leading zeros stay decimal
      {"0.0.0.0", true, false},
      {"255.255.255.255", true, false},
      {"256.1.1.1", false, false},
      {"1.2.3", false, false},
      {"1.2.3.4.5", false, false},
      {"1.2.3.4.", false, false},
      {".1.2.3", false, false},
      {"1..2.3", false, false},
      {"1.2.3.0004", false, false},
      {"0x7f.0.0.1", false, false},
      {"1.2.3.4 ", false, false},
      {"2001:db8::5", false, true},
      {"::1", false, true},
      {"::", false, true},
      {"FE80::1", false, true},
      {"fe80:0:0:0:0:0:0:1", false, true},
      {"::ffff:192.0.2.1", false, true},
      {"2001:db8::5::1", false, false},
      {"[::1]", false, false},
      {"fe80::1%eth0", false, false},
      {"12345::1", false, false},
      {"localhost", false, false},
      {"device-7.example.invalid", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tk::IsIPv4Literal(c.text), c.ipv4) << c.text;
    EXPECT_EQ(tk::IsIPv6Literal(c.text), c.ipv6) << c.text;
  }
  // The length 5 keeps a NUL and a letter after "::1", so the check must cover the whole length
  // rather than stop at the NUL.
  EXPECT_FALSE(tk::IsIPv6Literal(std::string("::1\0x", 5)));
}

TEST(IpLiteral, LinkLocalPrefixInAnyLetterCase) {
  for (const char* text : {"fe80::1", "FE80::1", "Fe80::abcd", "fE80:0:0:0:0:0:0:1"})
    EXPECT_TRUE(tk::HasLinkLocalPrefix(text)) << text;
  // Only a first group of exactly fe80, in any case and followed by a colon, counts.
  for (const char* text : {"fe8::1", "fe800::1", "::fe80:1", "fe80", "", "2001:db8::fe80:1"})
    EXPECT_FALSE(tk::HasLinkLocalPrefix(text)) << text;
}

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds Patience = 10s;

TEST(HostLookup, NameFromTheHostsFileResolvesToIPv4) {
  // /etc/hosts answers before any name server is asked.
  EXPECT_EQ(tk::ResolveHostIPv4("localhost", Patience), "127.0.0.1");
}

#ifndef _WIN32
TEST(HostLookup, FailureTextNamesHostResolverTextAndCode) {
  EXPECT_EQ(tk::HostLookupErrorText("x.invalid", EAI_NONAME),
            std::string("Error resolving host x.invalid: ") + gai_strerror(EAI_NONAME) + " (" +
                std::to_string(EAI_NONAME) + ")");
  // The literal holds only where the resolver reports this code as -2 with that text.
  EXPECT_EQ(tk::HostLookupErrorText("x.invalid", EAI_NONAME),
            "Error resolving host x.invalid: Name or service not known (-2)");
}
#endif

TEST(HostLookup, ReplacedLookupIsUsedUntilPutBack) {
  // The replacement throws at once, so ResolveHostIPv4 must pass its HostLookupError on with code
  // and message intact.
  tk::SetHostLookupForTesting([](const std::string& host) -> std::string {
    throw tk::HostLookupError(tk::HostLookupErrorText(host, 7), 7);
  });
  try {
    tk::ResolveHostIPv4("localhost", Patience);
    ADD_FAILURE() << "no error";
  } catch (const tk::HostLookupError& e) {
    EXPECT_EQ(e.Code(), 7);
    EXPECT_NE(std::string(e.what()).find("Error resolving host localhost: "), std::string::npos);
  }
  tk::SetHostLookupForTesting(nullptr);
  EXPECT_EQ(tk::ResolveHostIPv4("localhost", Patience), "127.0.0.1");
}

// A name server that never answers costs the caller its time-out, and a stop
// ends the wait at once; the blocked resolver call is left behind.
TEST(HostLookup, GivesUpOnASilentResolver) {
  // The fake resolver blocks until the promise is set, acting as a name server that never answers.
  std::promise<void> gate;
  std::shared_future<void> released = gate.get_future().share();
  tk::SetHostLookupForTesting([released](const std::string& host) -> std::string {
    released.wait();
    return host == "late.example" ? "192.0.2.7" : "";
  });

  auto start = Clock::now();
  try {
    tk::ResolveHostIPv4("late.example", 300ms);
    ADD_FAILURE() << "no error";
  } catch (const tk::HostLookupError& e) {
    // A time-out carries code 0 and states the wait in words made from the duration.
    EXPECT_STREQ(e.what(), "Error resolving host late.example: no answer within 300 ms");
    EXPECT_EQ(e.Code(), 0);
  }
  // The 10 ms margin absorbs timer granularity, and the 3 s bound shows the call returned while
  // the fake resolver was still blocked.
  EXPECT_GE(Clock::now() - start, 290ms);
  EXPECT_LT(Clock::now() - start, 3s);

  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  start = Clock::now();
  // With a zero time-out the result must still be Stopped after the 100 ms stop, so zero cannot
  // mean an instant time-out.
  const tk::HostLookupResult stopped =
      tk::LookupHost("late.example", tk::LookupFamily::Any, 0ms, stop.get_token());
  EXPECT_EQ(stopped.outcome, tk::HostLookupResult::Outcome::Stopped);
  EXPECT_LT(Clock::now() - start, 3s);
  stopper.join();

  // Opening the gate last lets the resolver calls left blocked by both lookups return.
  tk::SetHostLookupForTesting(nullptr);
  gate.set_value();
}

TEST(HostLookup, AnAnswerInTimeIsTaken) {
  tk::SetHostLookupForTesting([](const std::string&) -> std::string {
    std::this_thread::sleep_for(50ms);
    return "192.0.2.7";
  });
  EXPECT_EQ(tk::ResolveHostIPv4("slow.example", Patience), "192.0.2.7");
  tk::SetHostLookupForTesting(nullptr);
  // LookupFamily::Any may yield several addresses, and the IPv4 loopback only has to be among
  // them.
  const tk::HostLookupResult both = tk::LookupHost("localhost", tk::LookupFamily::Any, Patience);
  ASSERT_EQ(both.outcome, tk::HostLookupResult::Outcome::Found);
  EXPECT_NE(std::find(both.addresses.begin(), both.addresses.end(), "127.0.0.1"),
            both.addresses.end());
}

// The cases fit choosing the largest unit that divides the value exactly: 1500 ms is no whole
// second, and 90000 ms stays 90 s because it is 1.5 min.
TEST(HostLookup, DurationsReadAsAPersonWritesThem) {
  EXPECT_EQ(tk::DurationText(4000ms), "4 s");
  EXPECT_EQ(tk::DurationText(1500ms), "1500 ms");
  EXPECT_EQ(tk::DurationText(600000ms), "10 min");
  EXPECT_EQ(tk::DurationText(90000ms), "90 s");
}
