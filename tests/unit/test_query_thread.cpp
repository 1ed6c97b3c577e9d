// The query thread's roads and report sequences against simulated devices.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "DeviceSim.h"
#include "MainLoop.h"
#include "ScopedDeviceTimeouts.h"
#include "UnansweredPort.h"
#include "uQueryThread.h"

using tfmtest::DeviceSim;

namespace {

struct Report {
  TZarnDevice device;
  std::string error;
  int index, count;
  bool manualAdd;
};

// A domain: one master and its nodes, each a simulated device.
struct Domain {
  std::unique_ptr<DeviceSim> master;
  std::vector<std::unique_ptr<DeviceSim>> nodes;

  explicit Domain(int nodeCount, const std::string& password = "") {
    for (int i = 0; i < nodeCount; ++i) {
      nodes.push_back(std::make_unique<DeviceSim>(
          R"({"serial":")" + std::to_string(100 + i) + R"(","domain":"Own","master_mac":"x"})"));
      if (!password.empty()) nodes.back()->SetPassword(password);
    }
    std::string list;
    for (auto& n : nodes) list += n->HostPort() + ",";
    master = std::make_unique<DeviceSim>(R"({"node_type":"DOMAIN_MASTER","domain":"Plant A",
        "mac":"02:00:00:00:00:01","remote_addresses":")" + list + R"(0.0.0.0"})");
    if (!password.empty()) master->SetPassword(password);
  }
};

class QueryThreadTest : public ::testing::Test {
 protected:
  std::unique_ptr<TQueryThread> Start(const TZarnDevice& device, const std::string& password,
                                      bool manualAdd) {
    auto thread = std::make_unique<TQueryThread>(true, device, password, manualAdd);
    thread->OnDeviceReady = [this](TZarnDevice d, std::string e, int32_t i, int32_t c, bool m) {
      reports.push_back({d, e, i, c, m});
    };
    thread->Start();
    return thread;
  }
  void RunToEnd(TQueryThread& thread) {
    ASSERT_TRUE(tk::RunUntil([&] { return thread.Finished(); }, std::chrono::seconds(30)));
    thread.WaitFor();
  }
  std::vector<Report> reports;
};

TZarnDevice Discovered(const DeviceSim& sim) {
  TZarnDevice d;
  d.IPv4Address = sim.HostPort();
  return d;
}

// A listed master after its password was entered, whose node list is the
// given addresses followed by `repeats` times `repeated`: the thread reads
// only the nodes, from this list as it stands.
TZarnDevice PasswordEntryMaster(const tk::StringList& addresses, int repeats = 0,
                                const std::string& repeated = "") {
  TZarnDevice master;
  master.IPv4Address = "192.0.2.1";
  master.IsDomainMaster = true;
  master.MacAddress = "02:00:00:00:00:01";
  master.DomainName = "Plant A";
  master.NodeAddresses = addresses;
  for (int i = 0; i < repeats; ++i) master.NodeAddresses.push_back(repeated);
  return master;
}

}  // namespace

TEST_F(QueryThreadTest, DiscoveredMasterReportsItselfThenEveryNode) {
  Domain domain(3);
  auto thread = Start(Discovered(*domain.master), "", false);
  RunToEnd(*thread);

  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0].index, 0);
  EXPECT_EQ(reports[0].count, 0);
  EXPECT_TRUE(reports[0].device.IsDomainMaster);
  for (int i = 1; i <= 3; ++i) {
    const Report& r = reports[i];
    EXPECT_EQ(r.index, i);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.device.SerialNumber, std::to_string(100 + i - 1));
    EXPECT_EQ(r.device.DomainMasterMac, "02:00:00:00:00:01");
    EXPECT_EQ(r.device.DomainName, "Plant A");
    EXPECT_FALSE(r.manualAdd);
  }
}

TEST_F(QueryThreadTest, ProtectedMasterWithoutPasswordReadsNoNodes) {
  Domain domain(2, "pw");
  auto thread = Start(Discovered(*domain.master), "", false);
  RunToEnd(*thread);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].device.AuthRequired);
  EXPECT_TRUE(reports[0].device.NodeAddresses.empty());
}

TEST_F(QueryThreadTest, ManualAddReadsDeviceAndNodesWithThePassword) {
  Domain domain(2, "pw");
  auto thread = Start(Discovered(*domain.master), "pw", true);
  RunToEnd(*thread);
  ASSERT_EQ(reports.size(), 3u);
  for (const Report& r : reports) {
    EXPECT_TRUE(r.manualAdd);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.device.Password, "pw");
  }
  EXPECT_EQ(domain.nodes[0]->State("logins_ok"), "1");
}

TEST_F(QueryThreadTest, PasswordEntryRoadReadsOnlyTheNodes) {
  Domain domain(2, "pw");
  TZarnDevice master = Discovered(*domain.master);
  master.IsDomainMaster = true;
  master.MacAddress = "02:00:00:00:00:01";
  master.DomainName = "Plant A";
  master.NodeAddresses = {domain.nodes[0]->HostPort(), domain.nodes[1]->HostPort()};
  auto thread = Start(master, "pw", false);
  RunToEnd(*thread);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].index, 1);
  EXPECT_EQ(reports[1].index, 2);
  EXPECT_EQ(reports[1].count, 2);
  EXPECT_TRUE(domain.master->Requests().empty());
}

TEST_F(QueryThreadTest, UnreachableNodeIsReportedAndTheNextIsRead) {
  Domain domain(2);
  domain.nodes[0]->SetFault(R"({"kind":"status","status_line":"HTTP/1.1 404 Not Found"})");
  auto thread = Start(Discovered(*domain.master), "", false);
  RunToEnd(*thread);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[1].error, "HTTP error HTTP/1.1 404 Not Found");
  EXPECT_EQ(reports[1].device.IPv4Address, domain.nodes[0]->HostPort());
  EXPECT_EQ(reports[1].device.DomainMasterMac, "02:00:00:00:00:01");
  EXPECT_EQ(reports[1].device.DomainName, "Plant A");
  EXPECT_EQ(reports[2].error, "");
}

// A logout that fails after a good login is that read's error: the thread
// goes on with the next node and ends as usual (before, the failure ended
// it silently, and the window waited for the last node for good). The
// record is the one read before the login, as after any failed check.
TEST_F(QueryThreadTest, AFailedLogoutIsTheReadsErrorAndTheNextNodeFollows) {
  struct Case {
    const char* name;
    int failing;  // -1: the master, else the node
    const char* fault;
    std::size_t reports;
    std::string error;  // of the failing read; a prefix for a transport failure
  } cases[] = {
      {"second node answers 500", 1,
       R"({"kind":"status","status_line":"HTTP/1.1 500 Internal Server Error","what":"logout"})",
       3, "Logout failed: HTTP error HTTP/1.1 500 Internal Server Error"},
      {"second node resets", 1, R"({"kind":"reset","what":"logout"})", 3, "Logout failed: "},
      // The master's read failed: its node list, known only after a login,
      // is not read.
      {"the master answers 500", -1,
       R"({"kind":"status","status_line":"HTTP/1.1 500 Internal Server Error","what":"logout"})",
       1, "Logout failed: HTTP error HTTP/1.1 500 Internal Server Error"},
  };
  Domain domain(2, "pw");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    for (DeviceSim* sim : {domain.master.get(), domain.nodes[0].get(), domain.nodes[1].get()}) {
      ASSERT_TRUE(sim->ClearFaults());
      ASSERT_TRUE(sim->ClearRequests());
    }
    DeviceSim& failing = c.failing < 0 ? *domain.master : *domain.nodes[c.failing];
    ASSERT_GE(failing.SetFault(c.fault), 0);
    const int loginsBefore = std::stoi(failing.State("logins_ok"));
    auto thread = Start(Discovered(*domain.master), "pw", true);
    RunToEnd(*thread);

    ASSERT_EQ(reports.size(), c.reports);
    const Report& failed = reports.back();
    EXPECT_EQ(failed.error.rfind(c.error, 0), 0u) << failed.error;
    EXPECT_GT(failed.error.size(), std::string("Logout failed: ").size());
    EXPECT_EQ(failed.index, c.failing + 1);
    EXPECT_EQ(failed.device.IPv4Address, failing.HostPort());
    EXPECT_TRUE(failed.device.AuthRequired);
    EXPECT_EQ(failed.device.Password, "");
    EXPECT_TRUE(failed.device.NodeAddresses.empty());
    EXPECT_EQ(std::stoi(failing.State("logins_ok")), loginsBefore + 1);
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_EQ(reports[i].error, "");
    if (c.failing < 0) EXPECT_TRUE(domain.nodes[0]->Requests().empty());
  }
}

// Nodes are read several at once, and still reported one at a time in node
// order: node 1 is slow, node 2 is read meanwhile and reported after it.
TEST_F(QueryThreadTest, NodesReadAtOnceAreReportedInNodeOrder) {
  Domain domain(3);
  tfmtest::ScopedDeviceTimeouts timeouts;
  timeouts->DataRead = 2500;
  ASSERT_GE(domain.nodes[0]->SetFault(R"({"kind":"silent"})"), 0);
  auto thread = Start(Discovered(*domain.master), "", false);
  ASSERT_TRUE(tk::RunUntil([&] { return reports.size() == 1; }, std::chrono::seconds(20)));
  const auto start = std::chrono::steady_clock::now();
  // Read in turn, node 2 could not be asked before node 1's time-out.
  ASSERT_TRUE(domain.nodes[1]->WaitFor("requests", 1, 20000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  RunToEnd(*thread);

  ASSERT_EQ(reports.size(), 4u);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(reports[i].index, i);
    EXPECT_EQ(reports[i].count, 3);
    EXPECT_EQ(reports[i].device.IPv4Address, domain.nodes[i - 1]->HostPort());
    EXPECT_EQ(reports[i].device.DomainMasterMac, "02:00:00:00:00:01");
  }
  EXPECT_NE(reports[1].error, "");
  EXPECT_EQ(reports[2].error, "");
  EXPECT_EQ(reports[3].error, "");
}

// A master whose nodes do not answer: each costs a connect time-out, and
// read one after the other they held discovery for minutes.
TEST_F(QueryThreadTest, ManyUnansweredNodesTakeFarLessThanOneTimeOutEach) {
  tfmtest::UnansweredPort unanswered;
  if (!unanswered.Works()) GTEST_SKIP() << "this system answers connections beyond the backlog";
  tfmtest::ScopedDeviceTimeouts timeouts;
  timeouts->Connect = 300;
  const int nodes = 3 * MaxNodeReadsAtOnce;
  const auto oneAfterTheOther = std::chrono::milliseconds(nodes * 300);
  const auto start = std::chrono::steady_clock::now();
  auto thread = Start(PasswordEntryMaster({}, nodes, "127.0.0.1:" + std::to_string(unanswered.Port())),
                      "pw", false);
  RunToEnd(*thread);
  EXPECT_LT(std::chrono::steady_clock::now() - start, oneAfterTheOther / 4);

  ASSERT_EQ(reports.size(), static_cast<std::size_t>(nodes));
  for (int i = 1; i <= nodes; ++i) {
    EXPECT_EQ(reports[i - 1].index, i);
    EXPECT_EQ(reports[i - 1].count, nodes);
    EXPECT_EQ(reports[i - 1].error, "Connect timed out");
    EXPECT_EQ(reports[i - 1].device.DomainName, "Plant A");
  }
}

TEST_F(QueryThreadTest, TerminateDuringANodeReadDropsItAndTheRest) {
  Domain domain(5);
  tfmtest::ScopedDeviceTimeouts timeouts;
  timeouts->DataRead = 500;
  domain.nodes[2]->SetFault(R"({"kind":"silent"})");
  auto thread = Start(Discovered(*domain.master), "", false);
  ASSERT_TRUE(tk::RunUntil([&] { return reports.size() == 3; }, std::chrono::seconds(20)));
  ASSERT_TRUE(domain.nodes[2]->WaitFor("requests", 1));
  thread->Terminate();
  thread->WaitFor();
  tk::ProcessPending();

  // The device and nodes 1 and 2; nodes 4 and 5, read alongside node 3,
  // are not reported either.
  EXPECT_EQ(reports.size(), 3u);
}

TEST_F(QueryThreadTest, TerminateDuringTheDeviceReadStillReportsIt) {
  Domain domain(2);
  domain.master->SetFault(R"({"kind":"delay","seconds":0.3})");
  auto thread = Start(Discovered(*domain.master), "", false);
  ASSERT_TRUE(domain.master->WaitFor("requests", 1));
  thread->Terminate();
  thread->WaitFor();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].index, 0);
  EXPECT_TRUE(domain.nodes[0]->Requests().empty());
}
TEST_F(QueryThreadTest, AbortCutsARequestThatTricklesAndTheThreadEndsSoon) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  sim.SetFault(R"({"kind":"trickle","seconds":0.2})");  // each wait ends well within its time-out
  auto thread = Start(Discovered(sim), "", false);
  ASSERT_TRUE(sim.WaitFor("requests", 1));
  const auto start = std::chrono::steady_clock::now();
  thread->Abort();
  ASSERT_TRUE(tk::RunUntil([&] { return thread->Finished(); }, std::chrono::seconds(10)));
  thread->WaitFor();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  ASSERT_EQ(reports.size(), 1u);  // the device itself is still reported, with the cut
  EXPECT_EQ(reports[0].error, "Connection closed by the user");
  EXPECT_EQ(sim.Requests().size(), 1u);
}

// A stop amid node reads: the reads in hand are cut, no further read
// starts and nothing more is reported, with a plain terminate as with an
// abort. The nodes in hand wait far beyond the bound: node 2 never answers,
// the next ones are not answered at all.
TEST_F(QueryThreadTest, AStopAmidNodeReadsCutsThemStartsNoMoreAndReportsNothingMore) {
  tfmtest::UnansweredPort unanswered;
  if (!unanswered.Works()) GTEST_SKIP() << "this system answers connections beyond the backlog";
  tfmtest::ScopedDeviceTimeouts timeouts;
  timeouts->Connect = 60000;
  timeouts->DataRead = 60000;
  DeviceSim first, silent, last;
  ASSERT_TRUE(first.Started()) << first.StartError();
  ASSERT_TRUE(silent.Started()) << silent.StartError();
  ASSERT_TRUE(last.Started()) << last.StartError();
  ASSERT_GE(silent.SetFault(R"({"kind":"silent"})"), 0);
  for (const bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "abort" : "terminate");
    reports.clear();
    ASSERT_TRUE(silent.ClearRequests());
    // Every reader is held once node 1 is read, so the last node could be
    // read only after one of the held ones.
    TZarnDevice master =
        PasswordEntryMaster({first.HostPort(), silent.HostPort()}, MaxNodeReadsAtOnce - 1,
                            "127.0.0.1:" + std::to_string(unanswered.Port()));
    master.NodeAddresses.push_back(last.HostPort());
    auto thread = Start(master, "pw", false);
    ASSERT_TRUE(tk::RunUntil([&] { return reports.size() == 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(silent.WaitFor("requests", 1, 20000));

    const auto start = std::chrono::steady_clock::now();
    if (abort)
      thread->Abort();
    else
      thread->Terminate();
    ASSERT_TRUE(tk::RunUntil([&] { return thread->Finished(); }, std::chrono::seconds(20)));
    thread->WaitFor();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    tk::ProcessPending();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(last.Requests().empty());
  }
}

TEST_F(QueryThreadTest, FreeingARunningThreadCutsItsRequestInsteadOfWaitingItOut) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  sim.SetFault(R"({"kind":"trickle","seconds":0.2})");
  auto thread = Start(Discovered(sim), "", false);
  ASSERT_TRUE(sim.WaitFor("requests", 1));
  const auto start = std::chrono::steady_clock::now();
  thread.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  ASSERT_EQ(reports.size(), 1u);  // served while the destructor waited
  EXPECT_EQ(reports[0].error, "Connection closed by the user");
}

TEST_F(QueryThreadTest, AbortBeforeTheStartAfterTheEndAndTwiceIsHarmless) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  {
    // Before the start: the device read fails at once, without a request.
    auto thread = std::make_unique<TQueryThread>(true, Discovered(sim), "", false);
    thread->OnDeviceReady = [this](TZarnDevice d, std::string e, int32_t i, int32_t c, bool m) {
      reports.push_back({d, e, i, c, m});
    };
    thread->Abort();
    thread->Abort();
    thread->Start();
    RunToEnd(*thread);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].error, "Connection closed by the user");
    EXPECT_TRUE(sim.Requests().empty());
  }
  {
    // After the end, twice: nothing happens.
    reports.clear();
    auto thread = Start(Discovered(sim), "", false);
    RunToEnd(*thread);
    thread->Abort();
    thread->Abort();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].error, "");
  }
  {
    // Never started: destroyed after an abort.
    TQueryThread never(true, Discovered(sim), "", false);
    never.Abort();
  }
}

// What a read left out or cut reaches the log once per read, handed to the
// main thread with the report it belongs to; the record holds the cut value.
TEST_F(QueryThreadTest, AReadThatCutAValueLogsOneLine) {
  DeviceSim sim(R"({"padded_values":{"serial":614400,"uptime":300}})");
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  DeviceSim master(R"({"node_type":"DOMAIN_MASTER","remote_addresses":")" + sim.HostPort() +
                   "," + sim.HostPort() + R"(,node-b.lab"})");
  ASSERT_TRUE(master.Started()) << master.StartError();
  auto thread = std::make_unique<TQueryThread>(true, Discovered(master), "", false);
  std::vector<std::string> lines;
  std::vector<std::size_t> reportsBefore;
  thread->OnLog = [&](const std::string& line) {
    EXPECT_TRUE(tk::IsMainThread());
    lines.push_back(line);
    reportsBefore.push_back(reports.size());
  };
  thread->OnDeviceReady = [this](TZarnDevice d, std::string e, int32_t i, int32_t c, bool m) {
    reports.push_back({d, e, i, c, m});
  };
  thread->Start();
  RunToEnd(*thread);

  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].device.SerialNumber.size(), 256u);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[I] [Query] " + master.HostPort() +
                           ": node list of 3 entries, 1 kept, left out: 1 repeated, 1 not IPv4 "
                           "addresses",
                       "[I] [Query] " + sim.HostPort() +
                           ": SYSTEM.GENERAL.UPTIME cut from 300 to 256 bytes; "
                           "SYSTEM.PRODUCTION.SERIAL_NUMBER cut from 614400 to 256 bytes"}));
  EXPECT_EQ(reportsBefore, (std::vector<std::size_t>{0, 1}));
}
