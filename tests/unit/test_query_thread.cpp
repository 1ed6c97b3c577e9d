// The query thread's roads and report sequences against simulated devices.
#include <gtest/gtest.h>

#include <memory>

#include "DeviceSim.h"
#include "MainLoop.h"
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

TEST_F(QueryThreadTest, TerminateDuringANodeReadDropsItAndTheRest) {
  Domain domain(5);
  auto saved = DeviceTimeouts();
  DeviceTimeouts().DataRead = 500;
  domain.nodes[2]->SetFault(R"({"kind":"silent"})");
  auto thread = Start(Discovered(*domain.master), "", false);
  ASSERT_TRUE(tk::RunUntil([&] { return reports.size() == 3; }, std::chrono::seconds(20)));
  ASSERT_TRUE(domain.nodes[2]->WaitFor("requests", 1));
  thread->Terminate();
  thread->WaitFor();
  DeviceTimeouts() = saved;
  tk::ProcessPending();

  EXPECT_EQ(reports.size(), 3u);  // the device and nodes 1 and 2
  EXPECT_TRUE(domain.nodes[3]->Requests().empty());
  EXPECT_TRUE(domain.nodes[4]->Requests().empty());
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
