// Data read, login, logout and password check against the simulated device.
#include <gtest/gtest.h>

#include <chrono>

#include "DeviceSim.h"
#include "ScopedDeviceTimeouts.h"
#include "UnansweredPort.h"
#include "uDeviceData.h"
#include "uZarnDevice.h"

using tfmtest::DeviceSim;
using tfmtest::SimRequest;

namespace {

// Builds a record holding only the simulator's host and port and the data and base URLs made from
// it, with no data read yet, so Login and CheckPassword start from a state the tests can compare
// against afterwards.
TZarnDevice Listed(const DeviceSim& sim) {
  TZarnDevice d;
  d.IPv4Address = sim.HostPort();
  d.DataUrl = BuildDeviceUrl(d.IPv4Address, false, false);
  d.BaseUrl = BuildDeviceUrl(d.IPv4Address, false, true);
  return d;
}

// Keeps the recorded requests the simulator tagged with the given kind, such as "login" or
// "logout", in the order they arrived.
std::vector<SimRequest> OfKind(const std::vector<SimRequest>& all, const std::string& what) {
  std::vector<SimRequest> out;
  for (const auto& r : all)
    if (r.what == what) out.push_back(r);
  return out;
}

// A domain master whose node list mixes two usable entries with a zero address and an empty entry;
// once its data is read with a valid password, only the two usable entries are expected in
// NodeAddresses.
const char* MasterProfile = R"({"node_type":"DOMAIN_MASTER","domain":"Plant A",
  "remote_addresses":"10.9.0.2,0.0.0.0,,10.9.0.3"})";

}  // namespace

// A device that asks for no password is read with a single GET of the data path, and the record
// receives the firmware and node type already in their display forms, with NeedsMigration set.
TEST(DeviceAccess, DataReadFillsTheRecord) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  std::string error;
  TZarnDevice d = QueryDevice({.IPv4Address = sim.HostPort()}, "", error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(d.DataUrl, "http://" + sim.HostPort() + "/assets/data.cfl");
  EXPECT_EQ(d.BaseUrl, "http://" + sim.HostPort() + "/");
  EXPECT_EQ(d.ProductName, "Zarn 2 LAN DINrail 4TE");
  EXPECT_EQ(d.FirmwareVersion, "7.14.0.3 (2023-01-10)");
  EXPECT_EQ(d.ProductClass, "9876543");
  EXPECT_EQ(d.SerialNumber, "1234567");
  EXPECT_EQ(d.NodeName, "Zarn-1234567");
  EXPECT_EQ(d.NodeTypeText, "Regular node");
  EXPECT_TRUE(d.NeedsMigration);
  EXPECT_FALSE(d.AuthRequired);

  auto requests = sim.Requests();
  // Exactly one request shows that no login is tried when the device requires none.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/assets/data.cfl");
  // The User-Agent is compared verbatim, so any change to the client's header text must be
  // mirrored here.
  EXPECT_EQ(requests[0].Header("User-Agent"),
            "Mozilla/3.0 (compatible; Indy Library) TessarionFirmwareMigrator/1.0");
}

// A status error quotes the status line byte for byte, doubled blanks and free reason text
// included, and a 302 redirect is reported as an error without a request to its target.
TEST(DeviceAccess, StatusErrorsCarryTheExactStatusLine) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  struct Case { std::string fault; std::string error; } cases[] = {
      {R"({"kind":"status","status_line":"HTTP/1.1 404 Not Found"})",
       "HTTP error HTTP/1.1 404 Not Found"},
      {R"({"kind":"redirect","location":"http://127.0.0.1:1/elsewhere"})",
       "HTTP error HTTP/1.1 302 Found"},
      {R"({"kind":"status","status_line":"HTTP/1.0 503  Busy now"})",
       "HTTP error HTTP/1.0 503  Busy now"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(sim.ClearFaults());
    ASSERT_GE(sim.SetFault(c.fault), 0);
    // The text starts non-empty so the test shows that a failed read clears it.
    std::string text = "stale", error;
    EXPECT_FALSE(HttpGetText(sim.Url("/assets/data.cfl"), text, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(text, "");
  }
  EXPECT_EQ(sim.Requests().size(), 3u);  // the redirect was not followed
}

// Silence, a reset and a cut-off body each fail with a non-empty message that does not start with
// "HTTP error ", so a caller can tell a transport failure from a status the device sent.
TEST(DeviceAccess, TransportFailuresNeverLookLikeStatusErrors) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  tfmtest::ScopedDeviceTimeouts timeouts;
  // Lowers the data-read limit to 300 ms so the silent case ends quickly.
  timeouts->DataRead = 300;
  for (const char* fault : {R"({"kind":"silent"})", R"({"kind":"reset"})",
                            R"({"kind":"truncate"})"}) {
    ASSERT_TRUE(sim.ClearFaults());
    ASSERT_GE(sim.SetFault(fault), 0);
    std::string text, error;
    EXPECT_FALSE(HttpGetText(sim.Url("/assets/data.cfl"), text, error)) << fault;
    EXPECT_FALSE(error.empty()) << fault;
    EXPECT_NE(error.rfind("HTTP error ", 0), 0u) << error;
  }

  // With the faults cleared the same URL reads fine, so each failure above came from its fault
  // alone.
  sim.ClearFaults();
  std::string text, error;
  EXPECT_TRUE(HttpGetText(sim.Url("/assets/data.cfl"), text, error));
  EXPECT_NE(text.find("SYSTEM.GENERAL.FW_VERSION="), std::string::npos);
}

// A master requiring a password hides its node list from the anonymous read; Login with the right
// password returns a token, stores the password in the record and rereads the data, which now
// fills NodeAddresses.
TEST(DeviceAccess, LoginWithTheRightPasswordRereadsAMaster) {
  DeviceSim sim(MasterProfile);
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_TRUE(sim.SetPassword("s3cret pw"));

  std::string error;
  TZarnDevice d = QueryDevice({.IPv4Address = sim.HostPort()}, "", error);
  ASSERT_EQ(error, "");
  ASSERT_TRUE(d.AuthRequired);
  EXPECT_TRUE(d.NodeAddresses.empty());

  // Login works through a client the caller creates, here one built with the login time limit.
  auto http = NewDeviceClient(DeviceTimeouts().Login);
  std::string token;
  EXPECT_EQ(Login(d, "s3cret pw", token, error, *http), LoginOk);
  EXPECT_EQ(error, "");
  EXPECT_FALSE(token.empty());
  EXPECT_EQ(d.Password, "s3cret pw");
  EXPECT_EQ(d.NodeAddresses, (tk::StringList{"10.9.0.2", "10.9.0.3"}));
  // The simulator's counter shows that exactly one login was accepted.
  EXPECT_EQ(sim.State("logins_ok"), "1");
}

// A refused login changes nothing in the record, not even a password stored earlier, and
// CheckPassword with the same wrong password behaves alike.
TEST(DeviceAccess, WrongPasswordLeavesTheRecordUntouched) {
  DeviceSim sim(MasterProfile);
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_TRUE(sim.SetPassword("right"));
  std::string error;
  TZarnDevice d = QueryDevice({.IPv4Address = sim.HostPort()}, "", error);
  d.Password = "earlier";
  // A full copy taken after the password is set, so the equality checks below cover every field.
  const TZarnDevice before = d;

  auto http = NewDeviceClient(DeviceTimeouts().Login);
  std::string token;
  EXPECT_EQ(Login(d, "wrong", token, error, *http), LoginRefused);
  EXPECT_EQ(error, "Wrong password or the device failed to create a new login session.");
  EXPECT_EQ(d, before);
  EXPECT_FALSE(token.empty());  // the token of the data read stays handed back

  EXPECT_FALSE(CheckPassword(d, "wrong", error));
  EXPECT_EQ(d, before);
}

// A failed step names the URL it loaded, then the code and status line, each part on its own line.
// A failing data read returns no token; the login step runs after the token was read, so its
// failure still hands the token back.
TEST(DeviceAccess, LoginFailuresNameTheUrlThatFailed) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_TRUE(sim.SetPassword("pw"));
  TZarnDevice d = Listed(sim);
  const std::string br(tk::LineBreak);
  struct Case { std::string fault; std::string error; bool tokenKept; } cases[] = {
      {R"({"kind":"status","what":"data","status_line":"HTTP/1.1 403 Forbidden"})",
       "Failed to load URL:" + br + d.DataUrl + br + "HTTP error 403, HTTP/1.1 403 Forbidden",
       false},
      {R"({"kind":"status","what":"login","status_line":"HTTP/1.1 500 Internal Server Error"})",
       "Failed to load URL:" + br + d.BaseUrl + br +
           "HTTP error 500, HTTP/1.1 500 Internal Server Error",
       true},
  };
  for (const Case& c : cases) {
    sim.ClearFaults();
    ASSERT_GE(sim.SetFault(c.fault), 0);
    auto http = NewDeviceClient(DeviceTimeouts().Login);
    std::string token, error;
    // Each case logs in on a copy, so comparing it with d shows the failure left every field as it
    // was.
    TZarnDevice copy = d;
    EXPECT_EQ(Login(copy, "pw", token, error, *http), LoginFailed);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(!token.empty(), c.tokenKept);
    EXPECT_EQ(copy, d);
  }
}

// CheckPassword logs in and then logs out on the same session with a form post that starts with
// the logout flag and the token, leaving the device with no logged-in session and no refused
// logout.
TEST(DeviceAccess, CheckPasswordLogsOutOnTheLoginSession) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_TRUE(sim.SetPassword("pw"));
  TZarnDevice d = Listed(sim);
  std::string error;
  ASSERT_TRUE(CheckPassword(d, "pw", error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(d.Password, "pw");

  auto all = sim.Requests();
  auto logins = OfKind(all, "login");
  auto logouts = OfKind(all, "logout");
  ASSERT_EQ(logins.size(), 1u);
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].session, logins[0].session);
  EXPECT_EQ(logouts[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(logouts[0].body.rfind("LOG_OUT_OK=Y&.CSRFTOKEN=", 0), 0u) << logouts[0].body;
  EXPECT_EQ(sim.State("logouts"), "1");
  EXPECT_EQ(sim.State("logouts_refused"), "0");
  EXPECT_EQ(sim.State("logged_in_sessions"), "0");
}

// The password passed to QueryDevice is used only when the device requires one: an open device
// gets no login and keeps Password empty, a locked device stores the right password, and a wrong
// one yields the refusal message, an empty Password and AuthRequired still set.
TEST(DeviceAccess, QueryDeviceTriesThePasswordOnlyWhenNeeded) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  std::string error;
  TZarnDevice open = QueryDevice({.IPv4Address = sim.HostPort()}, "pw", error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(open.Password, "");
  EXPECT_TRUE(OfKind(sim.Requests(), "login").empty());

  ASSERT_TRUE(sim.SetPassword("pw"));
  TZarnDevice locked = QueryDevice({.IPv4Address = sim.HostPort()}, "pw", error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(locked.Password, "pw");

  TZarnDevice refused = QueryDevice({.IPv4Address = sim.HostPort()}, "bad", error);
  EXPECT_EQ(error, "Wrong password or the device failed to create a new login session.");
  EXPECT_EQ(refused.Password, "");
  EXPECT_TRUE(refused.AuthRequired);
}

// When the data read fails, the caller's fields survive and the error is the bare status error;
// the product class still loses its leading "MT", so that step runs even without data.
TEST(DeviceAccess, QueryDeviceKeepsTheCallersValuesOnAFailedRead) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_GE(sim.SetFault(R"({"kind":"status","status_line":"HTTP/1.1 404 Not Found"})"), 0);
  std::string error;
  TZarnDevice d = QueryDevice({.IPv4Address = sim.HostPort(),
                               .IPv6Address = "fe80::1",
                               .NodeName = "Name",
                               .SerialNumber = "SN1",
                               .ProductClass = "MT77",
                               .DomainName = "Dom"},
                              "", error);
  EXPECT_EQ(error, "HTTP error HTTP/1.1 404 Not Found");
  EXPECT_EQ(d.IPv6Address, "fe80::1");
  EXPECT_EQ(d.NodeName, "Name");
  EXPECT_EQ(d.SerialNumber, "SN1");
  EXPECT_EQ(d.ProductClass, "77");
  EXPECT_EQ(d.DomainName, "Dom");
  EXPECT_EQ(d.FirmwareVersion, "");
}

// If the system answers connections beyond the listening backlog, no connect can be left
// unanswered, so the test is skipped.
TEST(DeviceAccess, UnreachableDeviceFailsWithinTheConnectTimeOut) {
  tfmtest::UnansweredPort unanswered;
  if (!unanswered.Works()) GTEST_SKIP() << "this system answers connections beyond the backlog";
  tfmtest::ScopedDeviceTimeouts timeouts;
  // With a 300 ms connect limit the check must take at least 290 ms, allowing for timer rounding,
  // and far less than 3 s; the error names the connect timeout and the record stays as before.
  timeouts->Connect = 300;
  TZarnDevice d;
  d.IPv4Address = "127.0.0.1:" + std::to_string(unanswered.Port());
  d.DataUrl = BuildDeviceUrl(d.IPv4Address, false, false);
  d.BaseUrl = BuildDeviceUrl(d.IPv4Address, false, true);
  const TZarnDevice before = d;

  auto start = std::chrono::steady_clock::now();
  std::string error;
  EXPECT_FALSE(CheckPassword(d, "pw", error));
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(290));
  EXPECT_LT(elapsed, std::chrono::seconds(3));
  EXPECT_EQ(error, "Connect timed out");
  EXPECT_EQ(d, before);
}

// A device that sends its answer one byte at a time holds a request no
// longer than the request's limit, however short each gap (before, a 20 KB
// answer at one byte a second held a query thread for hours).
TEST(DeviceAccess, ATricklingDeviceIsCutAtTheRequestLimit) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  // The answer arrives one byte every 50 ms, each gap far inside any per-read limit, so only the
  // 600 ms limit on the whole request can end the read.
  ASSERT_GE(sim.SetFault(R"({"kind":"trickle","seconds":0.05})"), 0);
  tfmtest::ScopedDeviceTimeouts timeouts;
  timeouts->Request = 600;
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  TZarnDevice d = QueryDevice({.IPv4Address = sim.HostPort(), .NodeName = "Slow"}, "", error);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The message names the limit in milliseconds, and the caller's node name survives the cut read.
  EXPECT_EQ(error, "No complete answer within 600 ms");
  EXPECT_EQ(d.NodeName, "Slow");
  EXPECT_GE(elapsed, std::chrono::milliseconds(590));
  EXPECT_LT(elapsed, std::chrono::seconds(3));
}

// The password check blocks the window: its token read, login and logout
// share one limit, whatever the device does.
TEST(DeviceAccess, ThePasswordCheckEndsWithinItsLimitAsAWhole) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_TRUE(sim.SetPassword("pw"));
  tfmtest::ScopedDeviceTimeouts timeouts;
  // One 900 ms limit covers the whole check. In the delay case the token read, login and logout
  // each wait 0.4 s, 1.2 s in all, so only the shared limit can stop it near 900 ms.
  timeouts->PasswordCheck = 900;
  struct Case {
    const char* fault;
  } cases[] = {
      {R"({"kind":"trickle","seconds":0.05,"what":"data"})"},
      {R"({"kind":"trickle","seconds":0.05,"what":"login"})"},
      // Each step just inside the request limit: only the shared limit ends it.
      {R"({"kind":"delay","seconds":0.4})"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(sim.ClearFaults());
    ASSERT_GE(sim.SetFault(c.fault), 0);
    TZarnDevice d = Listed(sim);
    const TZarnDevice before = d;
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    bool ok = true;
    // The limit may run out during the logout, whose failure arrives as an exception instead of
    // through error; both paths must carry the same message.
    try {
      ok = CheckPassword(d, "pw", error);
    } catch (const std::exception& e) {
      error = e.what();  // the logout's failure passes on
      ok = false;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(ok) << c.fault;
    EXPECT_EQ(error, "No complete answer within 900 ms") << c.fault;
    EXPECT_LT(elapsed, std::chrono::seconds(3)) << c.fault;
  }
  // With the faults cleared the same check succeeds, so the failures came from the faults and not
  // from state left in the simulator.
  ASSERT_TRUE(sim.ClearFaults());
  TZarnDevice d = Listed(sim);
  std::string error;
  EXPECT_TRUE(CheckPassword(d, "pw", error)) << error;
}

// A 3,000,000-byte body is refused with a size error, and the text stays empty.
TEST(DeviceAccess, AnAnswerFarLargerThanADataTextFails) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_GE(sim.SetFault(R"({"kind":"huge_body","bytes":3000000})"), 0);
  std::string text, error;
  EXPECT_FALSE(HttpGetText(sim.Url("/assets/data.cfl"), text, error));
  EXPECT_EQ(error, "The answer's body is too large");
  EXPECT_EQ(text, "");
}
