#include <gtest/gtest.h>

#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "MainLoop.h"
#include "UdpServer.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <dirent.h>
#include <net/if.h>
#endif

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// An error class of the kind the answer parser throws.
class EDNSParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Read {
  Bytes data;
  tk::UdpBinding binding;
  tk::UdpPeer peer;
  bool onMainThread;
};

struct Failure {
  tk::UdpBinding binding;
  std::string message;
  std::string errorClass;
  bool onMainThread;
};

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

#ifdef __linux__
int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}
#endif

class UdpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tk::InitMainThread();
    tk::SetExceptionHandler([this](const std::string& message) { handledErrors.push_back(message); });
    server.OnRead = [this](const Bytes& data, const tk::UdpBinding& binding,
                           const tk::UdpPeer& peer) {
      reads.push_back({data, binding, peer, tk::IsMainThread()});
      if (onRead) onRead(data);
    };
    server.OnException = [this](const tk::UdpBinding& binding, const std::string& message,
                                const std::string& errorClass) {
      failures.push_back({binding, message, errorClass, tk::IsMainThread()});
    };
  }
  void TearDown() override {
    server.Deactivate();
    tk::SetExceptionHandler(nullptr);
    tk::ProcessPending();
  }

  // Sends from a socket of the test's own; returns that socket's port.
  std::uint16_t SendFromOutside(const std::string& address, std::uint16_t port,
                                const Bytes& data) {
    const asio::ip::udp::endpoint target(asio::ip::make_address(address), port);
    asio::ip::udp::socket socket(io, target.protocol());
    socket.send_to(asio::buffer(data), target);
    return socket.local_endpoint().port();
  }

  bool WaitForReads(std::size_t count) {
    return tk::RunUntil([&] { return reads.size() >= count; }, 30s);
  }

  // Waits, without running the main thread, until the listeners have taken
  // so many datagrams off their sockets (queued or dropped).
  bool WaitUntilTaken(std::uint64_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (server.QueuedDatagrams() + server.DroppedDatagrams() < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  // One binding, a read handler that takes a quarter of a hand-over slice per
  // datagram, and so many datagrams queued for the main thread.
  void QueueSlowBurst(int burst) {
    server.AddBinding("127.0.0.1", tk::IPVersion::IPv4);
    server.Activate();
    onRead = [](const Bytes&) { std::this_thread::sleep_for(tk::UdpServer::HandlingSlice / 4); };
    for (int i = 0; i < burst; ++i)
      SendAndWaitTaken("127.0.0.1", server.Binding(0).localPort, ToBytes(std::to_string(i)));
  }

  // Sends one datagram and waits until a listener has taken it, so that a
  // burst reaches the server in a known order and never overflows a socket.
  void SendAndWaitTaken(const std::string& address, std::uint16_t port, const Bytes& data) {
    const std::uint64_t before = server.QueuedDatagrams() + server.DroppedDatagrams();
    SendFromOutside(address, port, data);
    ASSERT_TRUE(WaitUntilTaken(before + 1));
  }

  asio::io_context io;
  tk::UdpServer server;
  std::vector<Read> reads;
  std::vector<Failure> failures;
  std::vector<std::string> handledErrors;
  std::function<void(const Bytes&)> onRead;
};

TEST_F(UdpServerTest, EachBindingHandsItsDatagramsToTheMainThreadWithBindingAndSender) {
  server.AddBinding("127.0.0.1", tk::IPVersion::IPv4);
  server.AddBinding("::1", tk::IPVersion::IPv6);
  EXPECT_EQ(server.Binding(0).localPort, 0);
  server.Activate();
  ASSERT_TRUE(server.Active());
  const std::uint16_t port4 = server.Binding(0).localPort;
  const std::uint16_t port6 = server.Binding(1).localPort;
  ASSERT_NE(port4, 0);
  ASSERT_NE(port6, 0);

  const std::uint16_t from4 = SendFromOutside("127.0.0.1", port4, ToBytes("four"));
  ASSERT_TRUE(WaitForReads(1));
  const std::uint16_t from6 = SendFromOutside("::1", port6, ToBytes("six"));
  ASSERT_TRUE(WaitForReads(2));

  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].data, ToBytes("four"));
  EXPECT_EQ(reads[0].binding.localAddress, "127.0.0.1");
  EXPECT_EQ(reads[0].binding.localPort, port4);
  EXPECT_EQ(reads[0].binding.version, tk::IPVersion::IPv4);
  EXPECT_EQ(reads[0].peer.address, "127.0.0.1");
  EXPECT_EQ(reads[0].peer.port, from4);
  EXPECT_EQ(reads[1].data, ToBytes("six"));
  EXPECT_EQ(reads[1].binding.localAddress, "::1");
  EXPECT_EQ(reads[1].binding.localPort, port6);
  EXPECT_EQ(reads[1].binding.version, tk::IPVersion::IPv6);
  EXPECT_EQ(reads[1].peer.address, "::1");
  EXPECT_EQ(reads[1].peer.port, from6);
  for (const auto& read : reads) EXPECT_TRUE(read.onMainThread);
  EXPECT_TRUE(failures.empty());

  server.Deactivate();
  EXPECT_FALSE(server.Active());
  EXPECT_EQ(server.Binding(0).localPort, 0);
}

TEST_F(UdpServerTest, TheIPv6WildcardBindingAcceptsIPv6Only) {
  server.AddBinding("::", tk::IPVersion::IPv6);
  server.Activate();
  const std::uint16_t port = server.Binding(0).localPort;
  // A wildcard IPv4 socket on the same port is possible only with V6ONLY.
  asio::ip::udp::socket v4(io, asio::ip::udp::v4());
  asio::error_code ec;
  v4.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), port), ec);
  EXPECT_FALSE(ec) << ec.message();
}

#ifdef __linux__
TEST_F(UdpServerTest, DatagramsAreCutToTheBufferSize) {
  server.AddBinding("127.0.0.1", tk::IPVersion::IPv4);
  server.Activate();
  SendFromOutside("127.0.0.1", server.Binding(0).localPort, Bytes(9000, 0x5A));
  ASSERT_TRUE(WaitForReads(1));
  EXPECT_EQ(reads[0].data, Bytes(tk::UdpServer::BufferSize, 0x5A));
}
#endif

TEST_F(UdpServerTest, AfterBindRunsOnTheCallingThreadOnceEveryBindingIsBound) {
  server.AddBinding("127.0.0.1", tk::IPVersion::IPv4);
  server.AddBinding("127.0.0.2", tk::IPVersion::IPv4);
  server.AddBinding("::1", tk::IPVersion::IPv6);
  int calls = 0;
  bool onMain = false;
  std::vector<std::uint16_t> portsSeen;
  server.OnAfterBind = [&] {
    ++calls;
    onMain = tk::IsMainThread();
    for (std::size_t i = 0; i < server.BindingCount(); ++i)
      portsSeen.push_back(server.Binding(i).localPort);
  };
  server.Activate();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(onMain);
  ASSERT_EQ(portsSeen.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NE(portsSeen[i], 0);
    EXPECT_EQ(portsSeen[i], server.Binding(i).localPort);
  }
  server.Activate();  // already active: nothing happens
  EXPECT_EQ(calls, 1);
}

TEST_F(UdpServerTest, ABindingThatCannotBeBoundClosesTheEarlierOnesAndThrows) {
  struct Case {
    std::string address;
    tk::IPVersion version;
  };
  const std::vector<Case> cases = {
#ifndef _WIN32
      // Reserved (class E), assigned nowhere. Wine, which runs the Windows
      // tests, binds a UDP socket to any IPv4 address (Windows refuses one
      // it does not have), so the Windows build checks the IPv4 side with
      // the address of the other family below.
      {"240.0.0.1", tk::IPVersion::IPv4},
#endif
      {"2001:db8::1", tk::IPVersion::IPv6},  // documentation prefix
      {"::ffff:192.0.2.1", tk::IPVersion::IPv4},  // an IPv6 text on an IPv4 socket
      {"no address", tk::IPVersion::IPv4},
  };
  // Declared outside the loop: the handler stays installed after it.
  int afterBind = 0;
  server.OnAfterBind = [&] { ++afterBind; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    server.ClearBindings();
    server.AddBinding("127.0.0.1", tk::IPVersion::IPv4);
    server.AddBinding("::1", tk::IPVersion::IPv6);
    server.AddBinding(c.address, c.version);
    afterBind = 0;
#ifdef __linux__
    const int descriptorsBefore = OpenDescriptors();
#endif
    try {
      server.Activate();
      ADD_FAILURE() << "Activate did not throw";
    } catch (const tk::SocketError& e) {
      EXPECT_STRNE(e.what(), "");
      EXPECT_EQ(std::string(e.what()), e.code().message());
    }
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(afterBind, 0);
    for (std::size_t i = 0; i < server.BindingCount(); ++i)
      EXPECT_EQ(server.Binding(i).localPort, 0);
#ifdef __linux__
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);  // earlier sockets closed
#endif
    EXPECT_THROW(server.SendTo(0, "127.0.0.1", 9, ToBytes("x")), std::runtime_error);
  }

  // Without the bad binding the server comes up.
  server.ClearBindings();
  server.AddBinding("127.0.0.1", tk::IPVersion::IPv4);
  server.Activate();
  EXPECT_TRUE(server.Active());
  EXPECT_EQ(afterBind, 1);
}

TEST_F(UdpServerTest, AnErrorOfTheReadHandlerReachesTheExceptionHandlerAndReceivingGoesOn) {
  server.AddBinding("127.0.0.1", tk::IPVersion::IPv4);
  server.Activate();
  const std::uint16_t port = server.Binding(0).localPort;
  onRead = [](const Bytes& data) {
    if (data == ToBytes("bad")) throw EDNSParseError("Malformed answer");
  };
  SendFromOutside("127.0.0.1", port, ToBytes("bad"));
  ASSERT_TRUE(tk::RunUntil([&] { return failures.size() == 1; }, 30s));
  SendFromOutside("127.0.0.1", port, ToBytes("good"));
  ASSERT_TRUE(WaitForReads(2));

  EXPECT_EQ(failures[0].message, "Malformed answer");
  EXPECT_EQ(failures[0].errorClass, "EDNSParseError");
  EXPECT_EQ(failures[0].binding.localPort, port);
  EXPECT_TRUE(failures[0].onMainThread);
  EXPECT_EQ(reads[1].data, ToBytes("good"));
}

TEST_F(UdpServerTest, AnErrorOfTheExceptionHandlerGoesToTheMainThreadsHandler) {
  server.AddBinding("127.0.0.1", tk::IPVersion::IPv4);
  server.OnException = [](const tk::UdpBinding&, const std::string&, const std::string&) {
    throw std::runtime_error("log is gone");
  };
  server.Activate();
  onRead = [](const Bytes&) { throw std::runtime_error("parse failed"); };
  SendFromOutside("127.0.0.1", server.Binding(0).localPort, ToBytes("x"));
  ASSERT_TRUE(tk::RunUntil([&] { return handledErrors.size() == 1; }, 30s));
  EXPECT_EQ(handledErrors[0], "log is gone");
}

TEST_F(UdpServerTest, DeactivateHandsOverWhatTheListenersHadQueued) {
  server.AddBinding("127.0.0.1", tk::IPVersion::IPv4);
  server.AddBinding("::1", tk::IPVersion::IPv6);
  server.Activate();
  SendFromOutside("127.0.0.1", server.Binding(0).localPort, ToBytes("one"));
  SendFromOutside("::1", server.Binding(1).localPort, ToBytes("two"));
  ASSERT_TRUE(WaitUntilTaken(2));  // both wait for the main thread
  EXPECT_TRUE(reads.empty());
  server.Deactivate();
  EXPECT_FALSE(server.Active());
  EXPECT_EQ(reads.size(), 2u);
  EXPECT_EQ(server.QueuedDatagrams(), 0u);
}

// The listeners used to hand each datagram over by a synchronous call and
// wait for the main thread, so a burst of answers (hundreds of devices
// answering one query) overflowed the socket while the main thread was busy.
// Now they keep receiving, and the main thread handles the burst later, in
// the order it arrived over all bindings, with each error in its place.
TEST_F(UdpServerTest, ListenersKeepReceivingWhileTheMainThreadIsBusyAndArrivalOrderIsKept) {
  server.AddBinding("127.0.0.1", tk::IPVersion::IPv4);
  server.AddBinding("::1", tk::IPVersion::IPv6);
  server.Activate();
  std::vector<std::string> events;
  onRead = [&](const Bytes& data) {
    if (data == ToBytes("bad 7")) throw EDNSParseError("Malformed answer");
    const bool four = reads.back().binding.version == tk::IPVersion::IPv4;
    events.push_back("read " + std::string(data.begin(), data.end()) + (four ? " v4" : " v6"));
  };
  server.OnException = [&](const tk::UdpBinding&, const std::string& message, const std::string&) {
    events.push_back("error " + message);
  };
  const int burst = 60;
  for (int i = 0; i < burst; ++i) {
    const bool four = i % 2 == 0;
    SendAndWaitTaken(four ? "127.0.0.1" : "::1", server.Binding(four ? 0 : 1).localPort,
                     ToBytes((i == 7 ? "bad " : "") + std::to_string(i)));
  }
  EXPECT_EQ(server.QueuedDatagrams(), static_cast<std::size_t>(burst));
  EXPECT_TRUE(events.empty());

  ASSERT_TRUE(tk::RunUntil([&] { return events.size() == burst; }, 30s));
  for (int i = 0; i < burst; ++i)
    EXPECT_EQ(events[static_cast<std::size_t>(i)],
              i == 7 ? "error Malformed answer"
                     : "read " + std::to_string(i) + (i % 2 == 0 ? " v4" : " v6"));
  EXPECT_EQ(server.DroppedDatagrams(), 0u);
}

// A flood held up the window's close while the queue it had filled was
// handed over (seconds in a debug build). The close hands over one slice and
// drops the rest.
TEST_F(UdpServerTest, DeactivateHandsOverOneSliceAndDropsTheRest) {
  const int burst = 40;
  QueueSlowBurst(burst);
  server.Deactivate();
  EXPECT_GE(reads.size(), 1u);
  EXPECT_LE(reads.size(), 5u);
  EXPECT_EQ(reads.size() + server.DroppedDatagrams(), static_cast<std::size_t>(burst));
  EXPECT_EQ(server.QueuedDatagrams(), 0u);
  EXPECT_TRUE(failures.empty());  // nothing to report: the stop dropped them
}

// A flood must not grow memory without limit: beyond the queue's bound
// datagrams are dropped, counted, and reported once (when the queue has run
// empty, or earlier when handing the queue over takes long).
TEST_F(UdpServerTest, AFullQueueDropsWhatArrivesBeyondItsBoundAndReportsTheCount) {
  server.AddBinding("127.0.0.1", tk::IPVersion::IPv4);
  server.Activate();
  const std::uint16_t port = server.Binding(0).localPort;
  std::vector<std::string> events;
  std::vector<std::string> reports;
  onRead = [&](const Bytes& data) { events.push_back("read " + std::to_string(data[0])); };
  server.OnException = [&](const tk::UdpBinding& binding, const std::string& message,
                           const std::string& errorClass) {
    reports.push_back(errorClass + ": " + message + " on " + std::to_string(binding.localPort));
  };
  // Full-size datagrams reach the byte bound first.
  const std::size_t fits = tk::UdpServer::MaxQueuedBytes / tk::UdpServer::BufferSize;
  for (std::size_t i = 0; i < fits + 5; ++i)
    SendAndWaitTaken("127.0.0.1", port,
                     Bytes(tk::UdpServer::BufferSize, static_cast<std::uint8_t>(i % 251)));
  EXPECT_EQ(server.QueuedDatagrams(), fits);
  EXPECT_EQ(server.DroppedDatagrams(), 5u);

  ASSERT_TRUE(tk::RunUntil([&] { return events.size() == fits && !reports.empty(); }, 30s));
  for (std::size_t i = 0; i < fits; ++i) EXPECT_EQ(events[i], "read " + std::to_string(i % 251));
  EXPECT_EQ(reports, std::vector<std::string>{"EUdpQueueFull: Receive queue full: 5 datagrams "
                                              "dropped on " + std::to_string(port)});

  // Room again: the next datagram is handled, and nothing more is reported.
  SendFromOutside("127.0.0.1", port, Bytes{9});
  ASSERT_TRUE(tk::RunUntil([&] { return events.size() == fits + 1; }, 30s));
  EXPECT_EQ(events.back(), "read 9");
  tk::ProcessPending();
  EXPECT_EQ(reports.size(), 1u);
}

// The main thread takes a long queue in slices, so that the window's own
// events run in between.
TEST_F(UdpServerTest, AQueueIsHandedOverInSlicesWithOtherWorkInBetween) {
  const int burst = 40;
  QueueSlowBurst(burst);
  // While the first is handled, other work arrives for the main thread.
  std::size_t readsWhenOtherWorkRan = 0;
  const auto slow = onRead;
  onRead = [&](const Bytes& data) {
    if (reads.size() == 1) tk::PostToMainThread([&] { readsWhenOtherWorkRan = reads.size(); });
    slow(data);
  };
  ASSERT_TRUE(WaitForReads(burst));
  EXPECT_GE(readsWhenOtherWorkRan, 1u);
  EXPECT_LE(readsWhenOtherWorkRan, 5u);
}

// The window's close serves events while any are waiting. A hand-over that
// posted its own continuation kept such a loop busy as long as a flood
// lasted (19 s of a 30 s flood); the continuation now comes a moment later
// from a listener, so the loop ends after a slice.
TEST_F(UdpServerTest, ALoopThatServesWhileWorkIsWaitingIsNotKeptBusyByALongQueue) {
  const int burst = 40;
  QueueSlowBurst(burst);
  ASSERT_TRUE(tk::RunUntil([&] { return !reads.empty(); }, 30s));
  while (tk::ProcessPending()) {
  }
  EXPECT_LT(reads.size(), static_cast<std::size_t>(burst));
  EXPECT_TRUE(WaitForReads(burst));  // the rest follows
}

TEST_F(UdpServerTest, DeactivateFromInsideItsOwnReadHandlerIsRefused) {
  server.AddBinding("127.0.0.1", tk::IPVersion::IPv4);
  server.Activate();
  onRead = [&](const Bytes&) { server.Deactivate(); };
  SendFromOutside("127.0.0.1", server.Binding(0).localPort, ToBytes("x"));
  ASSERT_TRUE(tk::RunUntil([&] { return failures.size() == 1; }, 30s));
  EXPECT_EQ(failures[0].errorClass, "logic_error");
  EXPECT_TRUE(server.Active());
}

// Destroying the server inside its own read handler used to end the program
// (the destructor's deactivation threw). Now it stops receiving at once and
// its listeners end after the handler has returned.
TEST_F(UdpServerTest, DestroyedFromInsideItsOwnReadHandlerItEndsAfterTheHandler) {
  auto owned = std::make_unique<tk::UdpServer>();
  owned->AddBinding("127.0.0.1", tk::IPVersion::IPv4);
  owned->AddBinding("::1", tk::IPVersion::IPv6);
  int ownReads = 0;
  owned->OnRead = [&](const Bytes&, const tk::UdpBinding&, const tk::UdpPeer&) {
    ++ownReads;
    owned.reset();
  };
  owned->Activate();
  const std::uint16_t port4 = owned->Binding(0).localPort;
  const std::uint16_t port6 = owned->Binding(1).localPort;
  SendFromOutside("::1", port6, ToBytes("late"));
  SendFromOutside("127.0.0.1", port4, ToBytes("first"));
  ASSERT_TRUE(tk::RunUntil([&] { return owned == nullptr; }, 30s));

  // Both listeners end and close their sockets: their ports are free again.
  auto portFree = [&](const char* address, std::uint16_t port) {
    asio::ip::udp::socket socket(io);
    const asio::ip::udp::endpoint local(asio::ip::make_address(address), port);
    asio::error_code ec;
    socket.open(local.protocol(), ec);
    if (!ec) socket.bind(local, ec);
    return !ec;
  };
  EXPECT_TRUE(tk::RunUntil([&] { return portFree("127.0.0.1", port4) && portFree("::1", port6); }, 30s));
  EXPECT_EQ(ownReads, 1);  // a datagram handed over afterwards finds no server
  EXPECT_TRUE(handledErrors.empty());
}

TEST_F(UdpServerTest, ReactivationBindsNewSocketsAndStartsNewListeners) {
  server.AddBinding("127.0.0.1", tk::IPVersion::IPv4);
  for (int round = 0; round < 3; ++round) {
    server.Activate();
    SendFromOutside("127.0.0.1", server.Binding(0).localPort, ToBytes("r"));
    ASSERT_TRUE(WaitForReads(static_cast<std::size_t>(round + 1)));
    server.Deactivate();
  }
  EXPECT_EQ(reads.size(), 3u);
}

TEST_F(UdpServerTest, SendToGoesOutFromTheBindingsSocket) {
  struct Case {
    std::string from;
    std::string to;
    tk::IPVersion version;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", "127.0.0.2", tk::IPVersion::IPv4},
      {"::1", "::1", tk::IPVersion::IPv6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    reads.clear();
    server.Deactivate();
    server.ClearBindings();
    server.AddBinding(c.from, c.version);
    server.AddBinding(c.to, c.version);
    server.Activate();
    server.SendTo(0, c.to, server.Binding(1).localPort, ToBytes("query"));
    ASSERT_TRUE(WaitForReads(1));
    EXPECT_EQ(reads[0].data, ToBytes("query"));
    EXPECT_EQ(reads[0].binding.localPort, server.Binding(1).localPort);
    EXPECT_EQ(reads[0].peer.address, c.from);
    EXPECT_EQ(reads[0].peer.port, server.Binding(0).localPort);
  }
}

TEST_F(UdpServerTest, SendToFailuresThrowTheSystemsMessage) {
  server.AddBinding("::1", tk::IPVersion::IPv6);
  server.Activate();
  // An IPv4 target on an IPv6-only socket.
  try {
    server.SendTo(0, "127.0.0.1", 9, ToBytes("x"));
    ADD_FAILURE() << "SendTo did not throw";
  } catch (const tk::SocketError& e) {
    EXPECT_EQ(std::string(e.what()), e.code().message());
    EXPECT_STRNE(e.what(), "");
  }
  EXPECT_THROW(server.SendTo(0, "not an address", 9, ToBytes("x")), tk::SocketError);
  EXPECT_THROW(server.SendTo(5, "::1", 9, ToBytes("x")), std::out_of_range);
}

TEST_F(UdpServerTest, IPv6MulticastInterfaceIsSetOnlyForAnExistingInterface) {
  server.AddBinding("::1", tk::IPVersion::IPv6);
  server.Activate();
#ifdef _WIN32
  const std::uint32_t loopback = 1;
#else
  const std::uint32_t loopback = if_nametoindex("lo");
  ASSERT_NE(loopback, 0u);
#endif
  EXPECT_NO_THROW(server.SetIPv6MulticastInterface(0, loopback));
  try {
    server.SetIPv6MulticastInterface(0, 999999);
    ADD_FAILURE() << "no error for a missing interface";
  } catch (const tk::SocketError& e) {
    EXPECT_STRNE(e.what(), "");
  }
}

TEST_F(UdpServerTest, BindingsChangeOnlyWhileInactive) {
  server.AddBinding("127.0.0.1", tk::IPVersion::IPv4);
  server.Activate();
  EXPECT_THROW(server.AddBinding("127.0.0.2", tk::IPVersion::IPv4), std::logic_error);
  EXPECT_THROW(server.ClearBindings(), std::logic_error);
  EXPECT_EQ(server.BindingCount(), 1u);
}

}  // namespace
