// The main window's discovery in the namespace lab: the real UDP server,
// address enumeration and query threads, driven through the headless window
// in the lab's host namespace against the simulated devices there. Each
// device answers over the IPv4 and the link-local IPv6 binding; the window
// must query and list it once. Run it through
//   tests/lab/lab.sh run --devices 3 -- build/tests/integration/discovery_window_lab_test
// and the burst test through a lab of hundreds of light devices:
//   tests/lab/lab.sh run --devices 200 --light -- ... --gtest_filter='*OneQuery*'
// It refuses to run anywhere else, so that its multicast can never leave
// through an interface of the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Gui.h"
#include "LabEnvironment.h"
#include "MainLoop.h"
#include "MainWindowLog.h"
#include "headless/Headless.h"
#include "uAddressNormalize.h"
#include "uMDNS.h"
#include "uMain.h"
#include "uProgramImages.h"
#include "uStartup.h"

namespace {

using namespace std::chrono_literals;
using tfmtest::Log;

struct LabDevice {
  std::string ipv4;
  std::string ipv6;  // as the lab writes it, e.g. "fe80::77:11"
  std::string serialNumber;
};

std::string Env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

std::vector<LabDevice> LabDevices() {
  std::vector<LabDevice> devices;
  const int count = std::atoi(Env("TFM_LAB_DEVICES").c_str());
  for (int k = 1; k <= count; ++k) {
    const std::string prefix = "TFM_LAB_DEV" + std::to_string(k) + "_";
    devices.push_back({Env(prefix + "IPV4"), Env(prefix + "IPV6"), Env(prefix + "SERIAL")});
  }
  return devices;
}

class DiscoveryWindowLab : public ::testing::Test {
 protected:
  void SetUp() override {
    tk::App().SetTitle("Tessarion Firmware Migrator");
    ResetMDNSForTesting();  // the real server and enumeration
    CreateForms();
  }

  void TearDown() override {
    if (frmMain->Visible()) frmMain->Close();  // stops discovery, waits for the queries
    FreeForms();
    ResetMDNSForTesting();
  }

  // Timer ticks (each a query cycle) until the condition holds or the bound
  // has passed; the datagrams and reports are served in between.
  bool TickUntil(const std::function<bool()>& condition, std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!tk::RunUntil(condition, 1s)) {
      if (std::chrono::steady_clock::now() >= end) return false;
      tk::headless::FireTimer(frmMain->Timer1);
    }
    return true;
  }

  std::string LogText() const {
    std::string text;
    for (const std::string& line : Log()) text += line + "\n";
    return text;
  }

  tk::headless::Session session;
  const std::vector<LabDevice> devices = LabDevices();
};

TEST_F(DiscoveryWindowLab, EveryDeviceIsQueriedOnceOverBothBindingsAndListed) {
  ASSERT_FALSE(devices.empty());
  frmMain->Show();
  ASSERT_TRUE(frmMain->Timer1.Enabled()) << LogText();
  EXPECT_FALSE(frmMain->Label4->Visible()) << "the lab interface was not usable";

  // Both senders of every device handled, and every device listed.
  auto allHandled = [&] {
    for (const LabDevice& d : devices)
      if (!ProcessedIPs.Contains(d.ipv4) || !ProcessedIPs.Contains(NormalizeAddressText(d.ipv6)))
        return false;
    return Devices.size() >= devices.size();
  };
  ASSERT_TRUE(TickUntil(allHandled, 30s)) << LogText();

  EXPECT_EQ(Devices.size(), devices.size()) << LogText();
  for (const LabDevice& d : devices) {
    SCOPED_TRACE(d.ipv4);
    const auto listed = std::count_if(Devices.begin(), Devices.end(), [&](const TZarnDevice& x) {
      return x.IPv4Address == d.ipv4 && x.SerialNumber == d.serialNumber;
    });
    EXPECT_EQ(listed, 1);
    // The link-local sender in the form of local addresses, zone dropped.
    const std::string v6 = NormalizeAddressText(d.ipv6);
    EXPECT_EQ(v6.rfind("FE80:", 0), 0u);
    const auto senderLines = std::count_if(Log().begin(), Log().end(), [&](const std::string& l) {
      return l.find("] [I] [mDNS] Sender: " + v6 + ", Receiver: :: (Len: ") != std::string::npos;
    });
    EXPECT_EQ(senderLines, 1) << LogText();
  }
  for (const std::string& address : ProcessedIPs.Items())
    EXPECT_EQ(address.find('%'), std::string::npos) << address;
  const auto threads = std::count_if(Log().begin(), Log().end(), [](const std::string& l) {
    return l.starts_with("QueryThread created ");
  });
  EXPECT_EQ(threads, static_cast<long>(devices.size()));
  for (int r = 0; r < frmMain->ListView1->Count(); ++r) {
    const tk::ListItem& row = frmMain->ListView1->Item(r);
    if (row.SubItemCount() > 0) {
      EXPECT_NE(row.ImageIndex(), ImageFailed) << "failed: " << row.Caption();
    }
  }
  EXPECT_EQ(frmMain->PageControl1->ActivePageIndex(), TfrmMain::PageSelectDevice);
  EXPECT_EQ(frmMain->lblDiscoveryStatus->Caption(),
            std::to_string(devices.size()) + " devices found. Scanning for more devices ...");
}

// Hundreds of devices answer one query within milliseconds. The listeners
// used to wait for the main thread per datagram, so the sockets overflowed
// and the lost devices waited for later cycles (4 s each). Here only the one
// query of the window's show goes out (the headless timer never fires): every
// device must be read from its answers to it, also when the main thread is
// busy (a window system drawing the first frame) while they arrive.
TEST_F(DiscoveryWindowLab, AllDevicesAnsweringOneQueryAreReadFromItsAnswers) {
  ASSERT_GE(devices.size(), 100u) << "run in a lab of hundreds of devices";
  frmMain->Show();
  ASSERT_TRUE(frmMain->Timer1.Enabled()) << LogText();
  std::this_thread::sleep_for(1s);  // the main thread busy elsewhere
  // Bounded only so that a fault cannot hang the stage; a lost answer is
  // never sent again, so waiting longer changes nothing.
  EXPECT_TRUE(tk::RunUntil([&] { return Devices.size() >= devices.size(); }, 120s))
      << Devices.size() << " of " << devices.size() << " listed";
  const auto threads = std::count_if(Log().begin(), Log().end(), [](const std::string& l) {
    return l.starts_with("QueryThread created ");
  });
  EXPECT_EQ(threads, static_cast<long>(devices.size()));
  for (const std::string& line : Log())
    EXPECT_EQ(line.find("Receive queue full"), std::string::npos) << line;
  for (const LabDevice& d : devices) {
    const auto listed = std::count_if(Devices.begin(), Devices.end(), [&](const TZarnDevice& x) {
      return x.IPv4Address == d.ipv4 && x.SerialNumber == d.serialNumber;
    });
    EXPECT_EQ(listed, 1) << d.ipv4;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!tfmtest::InsideTheLabOrExplain(argv[0])) return 1;
  return RUN_ALL_TESTS();
}
