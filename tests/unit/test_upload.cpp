// Firmware upload, upgrade polling and the upload thread against the
// simulated device.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "DeviceSim.h"
#include "MainLoop.h"
#include "ScopedDeviceTimeouts.h"
#include "uDeviceData.h"
#include "uFirmwareVersion.h"
#include "uUploadThread.h"
#include "uZarnDevice.h"

using tfmtest::DeviceSim;

namespace {

std::vector<uint8_t> Bytes(tk::RawResource r) { return {r.begin(), r.end()}; }

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadFirmwareResources(std::string(MigrationFirmwareResource),
                                      std::string(FinalFirmwareResource)));
  }
  // The device as the query left it.
  TZarnDevice Read(DeviceSim& sim, const std::string& password = "") {
    std::string error;
    TZarnDevice d = QueryDevice({.IPv4Address = sim.HostPort()}, password, error);
    EXPECT_EQ(error, "");
    sim.ClearRequests();
    return d;
  }
  void ExpectBothImages(DeviceSim& sim) {
    sim.ExpectImage("firmware1.bin", Bytes(MigrationFirmwareStream));
    sim.ExpectImage("firmware2.bin", Bytes(FinalFirmwareStream));
  }
  // The client slot of uploads that nobody watches or cuts.
  TUploadHttp uploadHttp;
};

// "hh:nn:ss" followed directly by rest.
bool IsTimed(const std::string& line, const std::string& rest) {
  return line.size() >= 8 && std::regex_match(line.substr(0, 8), std::regex(R"(\d\d:\d\d:\d\d)")) &&
         line.substr(8) == rest;
}

}  // namespace

// The two embedded images must be loaded, each over a million bytes, and differ in content; no raw
// resource answers to a bare version string.
TEST_F(UploadTest, EmbeddedImagesAreThereAndDistinct) {
  EXPECT_TRUE(FirmwareLoaded);
  EXPECT_GT(MigrationFirmwareStream.size(), 1000000u);
  EXPECT_GT(FinalFirmwareStream.size(), 1000000u);
  EXPECT_NE(Bytes(MigrationFirmwareStream), Bytes(FinalFirmwareStream));
  EXPECT_FALSE(tk::FindRawResource("7.0.0.0"));
}

// Follows one migration upload from the default device to the simulator, which checks the
// multipart layout, the token part and the image bytes against the image it expects.
TEST_F(UploadTest, MigrationImageIsSentByteForByte) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ExpectBothImages(sim);
  TZarnDevice d = Read(sim);

  // Each begin callback records its mode and total; only the Write total is kept below, as the
  // size of the whole POST.
  std::vector<std::pair<tk::WorkMode, int64_t>> begins;
  int64_t lastWrite = 0;
  TUploadHttp watched({[&](tk::WorkMode m, int64_t n) { begins.push_back({m, n}); },
                       [&](tk::WorkMode m, int64_t n) { if (m == tk::WorkMode::Write) lastWrite = n; },
                       [](tk::WorkMode) {}});
  std::string expected;
  tk::StringList log;
  // The default simulated device needs migration, so the migration image goes out and the version
  // it should reach is returned through expected.
  EXPECT_EQ(UploadFirmware(d, expected, log, watched), UploadMigrationAccepted);

  EXPECT_EQ(expected, "7.16.1.16 (2024-01-10)");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(IsTimed(log[0], " Starting the upload of FW: 7.16.1.16 (2024-01-10)")) << log[0];
  auto uploads = sim.Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].fileName, "firmware1.bin");
  EXPECT_TRUE(uploads[0].layoutOk) << uploads[0].layoutError;
  EXPECT_TRUE(uploads[0].tokenOk);
  EXPECT_EQ(uploads[0].imageCheck, "match");
  EXPECT_TRUE(uploads[0].accepted);

  // The last Write begin gives the POST size. It must exceed the image size, since the body also
  // carries the other multipart parts, and the final Write progress must reach exactly that size.
  int64_t posted = 0;
  for (auto& [mode, total] : begins)
    if (mode == tk::WorkMode::Write) posted = total;
  EXPECT_GT(posted, static_cast<int64_t>(MigrationFirmwareStream.size()));
  EXPECT_EQ(lastWrite, posted);
}

// The record claims an old version, but the device answers with the migrated version at the start
// of the upload, so the final image is chosen: the device's answer wins over the record.
TEST_F(UploadTest, ImageChoiceFollowsTheVersionReadAtTheStart) {
  // csrf false makes the device hand out no token; the upload still sends the token part, empty.
  DeviceSim sim(R"({"firmware":"FW 7.16.1.16_2024-01-10","csrf":false})");
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ExpectBothImages(sim);
  TZarnDevice d = Read(sim);
  d.FirmwareVersion = "7.14.0.5 (2023-01-10)";  // stale record
  std::string expected;
  tk::StringList log;
  EXPECT_EQ(UploadFirmware(d, expected, log, uploadHttp), UploadFinalAccepted);
  EXPECT_EQ(expected, "7.16.8.40 (2026-05-12)");
  auto uploads = sim.Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].fileName, "firmware2.bin");
  EXPECT_EQ(uploads[0].token, "");  // the part is there, empty
  EXPECT_TRUE(uploads[0].layoutOk) << uploads[0].layoutError;
  EXPECT_EQ(uploads[0].imageCheck, "match");
}

// Three outcomes that end before any image is posted; expected starts as "x" to show that an
// unsupported device clears it.
TEST_F(UploadTest, ResultsWithoutAnUpload) {
  DeviceSim sim(R"({"firmware":"FW 7.16.7.1_2026-01-01"})");
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TZarnDevice d = Read(sim);
  std::string expected = "x";
  tk::StringList log;

  // With the final version already in the record, the upload ends without a single request, so the
  // record alone decides this case.
  TZarnDevice final = d;
  final.FirmwareVersion = std::string(FinalFirmwareVersion);
  EXPECT_EQ(UploadFirmware(final, expected, log, uploadHttp), UploadAlreadyFinal);
  EXPECT_TRUE(sim.Requests().empty());

  d.FirmwareVersion = "7.14.0.3 (2023-01-10)";
  EXPECT_EQ(UploadFirmware(d, expected, log, uploadHttp), UploadUnsupported);
  EXPECT_EQ(expected, "");
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(sim.Uploads().empty());

  // A 500 on every request stops the upload at its first step, the token read, with a log line
  // that has no time prefix.
  sim.SetFault(R"({"kind":"status","status_line":"HTTP/1.1 500 Oops"})");
  EXPECT_EQ(UploadFirmware(d, expected, log, uploadHttp), UploadInterrupted);
  EXPECT_EQ(log, tk::StringList{"HTTP request failed when getting CSRF token."});
}

// A wrong password gives its own result with no upload; a failing data request during login is an
// interruption instead.
TEST_F(UploadTest, RefusedPasswordAndFailedLogin) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  sim.SetPassword("right");
  TZarnDevice d = Read(sim, "right");
  ASSERT_EQ(d.Password, "right");

  // The record's password no longer matches the one the simulator requires.
  d.Password = "stale";
  std::string expected;
  tk::StringList log;
  EXPECT_EQ(UploadFirmware(d, expected, log, uploadHttp), UploadLoginRefused);
  EXPECT_EQ(log, tk::StringList{"Login password error: Wrong password or the device failed "
                                "to create a new login session."});
  EXPECT_TRUE(sim.Uploads().empty());

  log.clear();
  // The fault targets only the data request, so the login itself fails with an HTTP error rather
  // than a refusal.
  sim.SetFault(R"({"kind":"status","what":"data","status_line":"HTTP/1.1 403 Forbidden"})");
  EXPECT_EQ(UploadFirmware(d, expected, log, uploadHttp), UploadInterrupted);
  ASSERT_EQ(log.size(), 1u);
  // rfind at position 0 returns 0 only when the entry starts with the text, so this is a prefix
  // check.
  EXPECT_EQ(log[0].rfind("Login HTTP error: Failed to load URL:", 0), 0u) << log[0];
}

// A failed POST still leaves expected filled and adds a timed error entry after the timed start
// entry.
TEST_F(UploadTest, FailedPostLogsItsEntry) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TZarnDevice d = Read(sim);
  std::string expected;
  tk::StringList log;
  sim.SetFault(R"({"kind":"status","what":"upload","status_line":"HTTP/1.1 507 Full","body":"no room"})");
  EXPECT_EQ(UploadFirmware(d, expected, log, uploadHttp), UploadInterrupted);
  EXPECT_EQ(expected, "7.16.1.16 (2024-01-10)");
  ASSERT_EQ(log.size(), 2u);
  const std::string br(tk::LineBreak);
  // The status line and the body are joined by " / ", then the code and the status line follow on
  // their own lines.
  EXPECT_TRUE(IsTimed(log[1], " HTTP error on POST: HTTP/1.1 507 Full / no room" + br +
                                  "Response Code: 507" + br + "Response Text: HTTP/1.1 507 Full"))
      << log[1];

  sim.ClearFaults();
  log.clear();
  // Cutting the connection after 100000 bytes gives a transport error rather than an HTTP status;
  // only the fixed 20-character text after the time is checked.
  sim.SetFault(R"({"kind":"upload_cut","after_bytes":100000})");
  EXPECT_EQ(UploadFirmware(d, expected, log, uploadHttp), UploadInterrupted);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].substr(8, 20), " Error during POST: ");
}

// A silent POST never gets an answer, so only AbortUpload can end it; the 2-second bound shows the
// cut is not waiting for a timeout.
TEST_F(UploadTest, AbortUploadCutsThePostAtOnce) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TZarnDevice d = Read(sim);
  sim.SetFault(R"({"kind":"silent","what":"upload"})");
  uploadHttp.AbortUpload();  // nothing runs: does nothing

  std::string expected;
  tk::StringList log;
  int32_t result = -1;
  // The upload runs on its own thread so the main thread can cut it while the POST blocks; result
  // and log are read only after join.
  std::thread upload([&] { result = UploadFirmware(d, expected, log, uploadHttp); });
  // Waiting for two requests makes sure the POST is in flight before the cut, so the abort does
  // not fall on the token read.
  ASSERT_TRUE(sim.WaitFor("requests", 2, 20000));  // the token read and the POST
  auto start = std::chrono::steady_clock::now();
  uploadHttp.AbortUpload();
  upload.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(result, UploadInterrupted);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].substr(8, 20), " Error during POST: ");
}

// Uploads at once (automatic mode) each publish their client in a slot of
// their own: a cut reaches only its upload, and an upload that ends withdraws
// only its own client.
TEST_F(UploadTest, EachUploadIsCutThroughItsOwnSlotOnly) {
  DeviceSim firstSim, secondSim;
  ASSERT_TRUE(firstSim.Started()) << firstSim.StartError();
  ASSERT_TRUE(secondSim.Started()) << secondSim.StartError();
  // Each upload owns its simulator, client, output and thread, so one cut can be seen to reach
  // only its own upload.
  struct Upload {
    Upload(DeviceSim& s, TZarnDevice d) : sim(s), device(std::move(d)) {}
    DeviceSim& sim;
    TZarnDevice device;
    TUploadHttp http;
    std::string expected;
    tk::StringList log;
    int32_t result = -1;
    // ended is atomic because the main thread reads it while the other upload's thread may still
    // write it.
    std::atomic<bool> ended{false};
    std::thread thread;
    // An ASSERT that returns early would otherwise destroy a joinable std::thread, which ends the
    // program; cutting the silent POST first lets the join return.
    ~Upload() {
      if (!thread.joinable()) return;
      http.AbortUpload();
      thread.join();
    }
  };
  Upload first{firstSim, Read(firstSim)}, second{secondSim, Read(secondSim)};
  // The threads start one after the other, each only once its POST is in flight, so the first
  // client is published before the second.
  for (Upload* u : {&first, &second}) {
    u->sim.SetFault(R"({"kind":"silent","what":"upload"})");
    u->thread = std::thread([u] {
      u->result = UploadFirmware(u->device, u->expected, u->log, u->http);
      u->ended = true;
    });
    ASSERT_TRUE(u->sim.WaitFor("requests", 2, 20000));  // the token read and the POST
  }

  // The first, published before the second.
  first.http.AbortUpload();
  first.thread.join();
  EXPECT_EQ(first.result, UploadInterrupted);
  // The second upload must still be blocked in its silent POST after the first was cut and joined.
  EXPECT_FALSE(second.ended);

  // The first's end left the second's client published.
  const auto start = std::chrono::steady_clock::now();
  second.http.AbortUpload();
  second.thread.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(second.result, UploadInterrupted);
  ASSERT_EQ(second.log.size(), 2u);
  EXPECT_EQ(second.log[1].substr(8, 20), " Error during POST: ");
}

// Each case gives the device's data lines and the finished flag and error that CheckFirmwareUpdate
// must return for them.
TEST_F(UploadTest, CheckFirmwareUpdateReadsTheUpgradeState) {
  struct Case {
    std::vector<std::string> lines;
    bool finished;
    std::string error;
  } cases[] = {
      {{"FLUPGRADE.GENERAL.FINISHED=YES"}, true, ""},
      {{"FLUPGRADE.GENERAL.FINISHED=yes"}, false, ""},
      {{"FLUPGRADE.GENERAL.STATUS=Failed. Bad image. Not for this one",
        "FLUPGRADE.GENERAL.FINISHED=NO"},
       false, "The firmware file was rejected by the device."},
      {{"FLUPGRADE.GENERAL.STATUS=Failed. Bad image. Not for", "FLUPGRADE.GENERAL.FINISHED=YES"},
       true, "The firmware file was rejected by the device."},
      {{"FLUPGRADE.GENERAL.STATUS= Failed. Bad image. Not for x",
        "FLUPGRADE.GENERAL.FINISHED=YES"},
       true, ""},
  };
  for (const Case& c : cases) {
    std::string lines = "[\"SYSTEM.GENERAL.FW_VERSION=FW 7.16.1.16_2024-01-10\"";
    for (const auto& l : c.lines) lines += ",\"" + l + "\"";
    DeviceSim sim(R"({"lines":)" + lines + "]}");
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    TZarnDevice d;
    d.DataUrl = sim.Url("/assets/data.cfl");
    d.FirmwareVersion = "7.14.0.3 (2023-01-10)";
    d.NeedsMigration = true;
    // error starts as "stale" so each case shows it is overwritten, cleared to empty where no
    // rejection is read.
    std::string error = "stale";
    EXPECT_EQ(CheckFirmwareUpdate(d, error), c.finished) << lines;
    EXPECT_EQ(error, c.error) << lines;
    EXPECT_EQ(d.FirmwareVersion, "7.16.1.16 (2024-01-10)");
    EXPECT_FALSE(d.NeedsMigration);
  }
}

// ---- The upload thread ----

namespace {

// Runs TUploadThread with its sleep replaced, so no test waits out the real pauses, and collects
// every status report in order.
class UploadThreadTest : public UploadTest {
 protected:
  // Runs a thread over the devices; onSleep runs at every wait step.
  void Run(const TZarnDeviceArray& devices, std::function<void(TUploadThread&)> onSleep) {
    // The pause hook is a counter that asserts every wait step asks for 2000 ms and hands the
    // thread to onSleep, so a test can advance the simulator or end the run from inside a wait.
    TUploadThread thread(true, devices);
    thread.OnStatus = [this](TUploadStatus s) { reports.push_back(s); };
    thread.Sleep = [&](int ms) {
      EXPECT_EQ(ms, 2000);
      ++sleeps;
      if (onSleep) onSleep(thread);
    };
    thread.Start();
    // Polls for up to 60 seconds until the thread reports it has finished, then joins it.
    ASSERT_TRUE(tk::RunUntil([&] { return thread.Finished(); }, std::chrono::seconds(60)));
    thread.WaitFor();
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& r : reports) t.push_back(r.StatusText);
    return t;
  }
  std::vector<TUploadStatus> reports;
  int sleeps = 0;
};

// Ends each upgrade phase as the thread sleeps, so the device is back by the
// first poll.
std::function<void(TUploadThread&)> Advancing(DeviceSim& sim) {
  return [&sim](TUploadThread&) {
    std::string phase = sim.Phase();
    // Only these two phases are moved on; any other phase is left for the thread's own requests to
    // change.
    if (phase == "processing" || phase == "restarting") sim.Advance();
  };
}

}  // namespace

// A device on the old version is first taken through the migration image and then through the
// final image within the same run.
TEST_F(UploadThreadTest, MigratesThroughTheMigrationImageToTheFinalVersion) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ExpectBothImages(sim);
  // Null phase durations leave the simulator in each phase until Advance moves it on.
  sim.SetUpgrade(R"({"processing_seconds":null,"restart_seconds":null})");
  TZarnDevice d = Read(sim);
  // The expected status texts start with a quote of their own, so target ends in the closing quote
  // and the address.
  const std::string target = "Zarn-1234567' (" + sim.HostPort() + ")";

  Run({d}, Advancing(sim));

  // Per image: attempt started, upload accepted, waiting for restart, update completed; then one
  // report ends the run, 4 + 4 + 1 = 9.
  ASSERT_EQ(reports.size(), 9u);
  using enum TUploadStage;
  const TUploadStage stages[] = {AttemptRunning, ImageAccepted, ImageAccepted, ImageAccepted,
                                 AttemptRunning, ImageAccepted, ImageAccepted, ImageAccepted,
                                 RunEnded};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(reports[i].Stage, stages[i]) << i;
  EXPECT_EQ(reports[0].StatusText, "Uploading migration firmware to '" + target);
  EXPECT_EQ(reports[0].Log, "Current firmware on device: 7.14.0.3 (2023-01-10), device MT: "
                            "9876543 (3 upload retries left)");
  EXPECT_EQ(reports[1].StatusText, "Upload of migration firmware completed");
  EXPECT_TRUE(IsTimed(reports[1].Log, " Starting the upload of FW: 7.16.1.16 (2024-01-10)"));
  EXPECT_EQ(reports[2].StatusText, "Waiting for restart");
  EXPECT_EQ(reports[3].StatusText, "Firmware update completed");
  EXPECT_EQ(reports[3].Log, "SN: 1234567, current FW: 7.16.1.16 (2024-01-10), expected FW: "
                            "7.16.1.16 (2024-01-10) (20 tries left)");
  EXPECT_EQ(reports[4].StatusText, "Uploading firmware to '" + target);
  // The retry count left goes from 3 for the migration image to 2 for the final image.
  EXPECT_EQ(reports[4].Log, "Current firmware on device: 7.16.1.16 (2024-01-10), device MT: "
                            "9876543 (2 upload retries left)");
  EXPECT_EQ(reports[5].StatusText, "Upload completed");
  EXPECT_EQ(reports[7].StatusText, "Firmware update completed");
  EXPECT_EQ(reports[7].Log, "SN: 1234567, current FW: 7.16.8.40 (2026-05-12), expected FW: "
                            "7.16.8.40 (2026-05-12) (20 tries left)");
  EXPECT_TRUE(reports[8].Finished);
  EXPECT_EQ(reports[8].Log, "");
  EXPECT_EQ(reports[8].DeviceCount, 1);
  // 40 pauses of 2000 ms over the two images.
  EXPECT_EQ(sleeps, 40);

  auto uploads = sim.Uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].fileName, "firmware1.bin");
  EXPECT_EQ(uploads[1].fileName, "firmware2.bin");
  for (const auto& u : uploads) {
    EXPECT_TRUE(u.layoutOk) << u.layoutError;
    EXPECT_EQ(u.imageCheck, "match");
  }
}

// With no devices, the only report is the final one, with no status text and a device count of 0.
TEST_F(UploadThreadTest, EmptyListGivesOnlyTheFinalReport) {
  Run({}, nullptr);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].Finished);
  EXPECT_EQ(reports[0].Stage, TUploadStage::RunEnded);
  EXPECT_EQ(reports[0].DeviceCount, 0);
  EXPECT_EQ(reports[0].StatusText, "");
}

// The first device's record holds the final version, so it ends as latest with no upload; the
// second is checked against the device's own answer, which the profile now makes unsupported.
TEST_F(UploadThreadTest, LatestVersionSkipsTheWaitAndTheNextDeviceFollows) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TZarnDevice onFinal = Read(sim);
  onFinal.FirmwareVersion = std::string(FinalFirmwareVersion);
  onFinal.NeedsMigration = false;
  TZarnDevice unsupported = onFinal;
  unsupported.FirmwareVersion = "7.16.7.1 (2026-01-01)";
  sim.SetProfile(R"({"firmware":"FW 7.16.7.1_2026-01-01"})");

  Run({onFinal, unsupported}, nullptr);
  // An unsupported device gives its text once as the attempt's result, then again when the device
  // ends failed and in the final report.
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "Uploading firmware to 'Zarn-1234567' (" + sim.HostPort() + ")",
                         "The firmware version on the device is the latest version",
                         "Uploading firmware to 'Zarn-1234567' (" + sim.HostPort() + ")",
                         "The firmware version on the device is not supported",
                         // The device ends failed: not updated.
                         "The firmware version on the device is not supported",
                         "The firmware version on the device is not supported"}));
  EXPECT_FALSE(reports[1].Failed);
  EXPECT_FALSE(reports[3].Failed);
  EXPECT_TRUE(reports[4].Failed);
  EXPECT_TRUE(reports.back().Failed);
  EXPECT_EQ(reports[2].DeviceIndex, 1);
  // No image was sent to either device, so no wait step ever runs.
  EXPECT_EQ(sleeps, 0);
}

// The device received nothing, so no restart can come: the next device
// follows at once instead of after the restart wait.
TEST_F(UploadThreadTest, RefusedPasswordEndsTheDeviceWithoutARestartWait) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  sim.SetPassword("right");
  TZarnDevice d = Read(sim, "right");
  d.Password = "wrong";
  // The same device is listed twice, so the second entry shows the run moving on to the next
  // device at once.
  Run({d, d}, nullptr);
  const std::string refused =
      "Password / login error when starting upload (Wrong password or the device failed to "
      "create a new login session.)";
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "Uploading migration firmware to 'Zarn-1234567' (" + sim.HostPort() + ")",
                         "Password / login error when starting upload", refused,
                         "Uploading migration firmware to 'Zarn-1234567' (" + sim.HostPort() + ")",
                         "Password / login error when starting upload", refused, refused}));
  EXPECT_TRUE(reports[1].Failed);
  EXPECT_EQ(reports[3].DeviceIndex, 1);
  EXPECT_EQ(sleeps, 0);
  // The simulator counted no upload, since the login failed before any POST.
  EXPECT_EQ(sim.State("uploads"), "0");
  EXPECT_TRUE(reports.back().Failed);  // carried into the final report
}

// A connection reset on every POST uses all four attempts, with retries left counting from 3 down
// to 0.
TEST_F(UploadThreadTest, FourInterruptedUploadsGiveFourAttempts) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TZarnDevice d = Read(sim);
  sim.SetFault(R"({"kind":"reset","what":"upload"})");
  Run({d}, nullptr);
  std::vector<std::string> retries;
  for (const auto& r : reports)
    if (r.Stage == TUploadStage::AttemptRunning && r.StatusText.starts_with("Uploading"))
      retries.push_back(r.Log);
  ASSERT_EQ(retries.size(), 4u);
  for (int i = 0; i < 4; ++i)
    EXPECT_NE(retries[i].find("(" + std::to_string(3 - i) + " upload retries left)"),
              std::string::npos);
  // 160 = 4 attempts × 40 pauses each.
  EXPECT_EQ(sleeps, 160);
}

// A rejected image gives a non-failed rejection report at the accepted stage, then a failed report
// for the device and the final report: 6 in all.
TEST_F(UploadThreadTest, RejectedImageEndsTheDevice) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  sim.SetUpgrade(R"({"processing_seconds":null,"restart_seconds":null})");
  sim.SetFault(R"({"kind":"upload_reject"})");
  TZarnDevice d = Read(sim);
  Run({d}, Advancing(sim));
  ASSERT_EQ(reports.size(), 6u);
  EXPECT_EQ(reports[3].StatusText, "Unable to complete the update");
  EXPECT_EQ(reports[3].Log, "[CheckFirmwareUpdate] The firmware file was rejected by the device.");
  EXPECT_FALSE(reports[3].Failed);
  EXPECT_EQ(reports[3].Stage, TUploadStage::ImageAccepted);
  // Then the device ends failed, so that no bar shows the run as a success.
  EXPECT_EQ(reports[4].StatusText,
            "Unable to complete the update (The firmware file was rejected by the device.)");
  EXPECT_TRUE(reports[4].Failed);
  EXPECT_TRUE(reports[5].Failed);
  EXPECT_EQ(reports[5].Stage, TUploadStage::RunEnded);
}

// A device whose polls never report its upgrade finished was shown as
// updated: every bar full, no failure text. It ends failed now, after the
// attempts and waits it always had.
TEST_F(UploadThreadTest, AnUpgradeThatNeverFinishesEndsFailed) {
  // firmware sets what the simulator reports; uploads is how many POSTs the run is expected to
  // make before it gives up.
  struct Case {
    const char* firmware;
    int uploads;
  } cases[] = {
      {"FW 7.14.0.3_2023-01-10", 4},  // the migration image, four times
      {"FW 7.16.2.5_2025-01-20", 1},  // the final image; accepted, the attempts end
  };
  for (const Case& c : cases) {
    reports.clear();
    sleeps = 0;
    DeviceSim sim(std::string(R"({"firmware":")") + c.firmware + R"("})");
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    sim.SetUpgrade(R"({"processing_seconds":null,"restart_seconds":null})");
    sim.SetFault(R"({"kind":"upload_never_finish"})");
    Run({Read(sim)}, Advancing(sim));

    // Each upload still runs the full 40 pauses of waiting before the next attempt or the end.
    EXPECT_EQ(static_cast<int>(sim.Uploads().size()), c.uploads) << c.firmware;
    EXPECT_EQ(sleeps, 40 * c.uploads) << c.firmware;
    ASSERT_GE(reports.size(), 3u);
    // The report before the final one is the device's own last status.
    const TUploadStatus& end = reports[reports.size() - 2];
    EXPECT_EQ(end.StatusText,
              "The device did not confirm the firmware update (the update did not finish)")
        << c.firmware;
    EXPECT_TRUE(end.Failed) << c.firmware;
    EXPECT_TRUE(reports.back().Finished);
    EXPECT_TRUE(reports.back().Failed) << c.firmware;  // the restart bar is not filled
    // No report of the run may claim the update completed.
    for (const TUploadStatus& r : reports)
      EXPECT_NE(r.StatusText, "Firmware update completed") << c.firmware;
  }
}

// Every failed device ended with the same text; the cause was only in the
// log. Its last status names what ended its last attempt, and the final
// report lists it.
TEST_F(UploadThreadTest, AFailedDeviceEndsWithTheCauseOfItsLastAttempt) {
  // Each case sets a POST fault and the status text the device's last report must give for it.
  const std::string notConfirmed = "The device did not confirm the firmware update (";
  struct Case {
    const char* name;
    const char* fault;
    std::string text;  // empty: the cause is the POST's failure as logged
  } cases[] = {
      {"reset", R"({"kind":"reset","what":"upload"})", ""},
      {"status 500", R"({"kind":"status","what":"upload","status_line":"HTTP/1.1 500 Oops"})",
       notConfirmed + "HTTP error 500 Oops)"},
      {"garbage", R"({"kind":"status","what":"upload","status_line":"garbage"})",
       notConfirmed + "Malformed status line in the answer)"},
      {"never finishes", R"({"kind":"upload_never_finish"})",
       notConfirmed + "the update did not finish)"},
      {"rejected", R"({"kind":"upload_reject"})",
       "Unable to complete the update (The firmware file was rejected by the device.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    DeviceSim sim;
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    sim.SetUpgrade(R"({"processing_seconds":null,"restart_seconds":null})");
    // A count above zero shows the simulator took the fault.
    ASSERT_GT(sim.SetFault(c.fault), 0);
    const TZarnDevice d = Read(sim);
    Run({d}, Advancing(sim));

    ASSERT_GE(reports.size(), 2u);
    const TUploadStatus& end = reports[reports.size() - 2];
    std::string expected = c.text;
    // For the reset case the text comes from the log: the loop keeps the last entry with the POST
    // error, and only its first line becomes the cause.
    if (expected.empty()) {
      // The last attempt's POST failure, as its log entry gives it.
      const std::string entry = " Error during POST: ";
      std::string logged;
      for (const TUploadStatus& r : reports)
        if (auto at = r.Log.find(entry); at != std::string::npos)
          logged = tk::SplitLines(r.Log.substr(at + entry.size()))[0];
      ASSERT_FALSE(logged.empty());
      expected = notConfirmed + logged + ")";
    }
    EXPECT_EQ(end.StatusText, expected);
    EXPECT_TRUE(end.Failed);
    // The final report must list the failed device by index 0 and by its name and address.
    const std::vector<TFailedDevice> failed{{0, "'Zarn-1234567' (" + sim.HostPort() + ")"}};
    EXPECT_EQ(reports.back().FailedDevices, failed);
    EXPECT_TRUE(reports.back().Finished);
  }
}

// A cause longer than a status line shows is cut, never inside a letter.
TEST_F(UploadThreadTest, ALongCauseIsShortened) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  // 60 repetitions make 120 bytes of reason, so with "HTTP error 500 " the cause is well past the
  // limit and must be cut.
  std::string reason;
  // The simulator sends its head as Latin-1: these two characters go out as
  // the two bytes of one UTF-8 letter.
  for (int i = 0; i < 60; ++i) reason += R"(\u00c3\u00a4)";
  ASSERT_GT(sim.SetFault(R"({"kind":"status","what":"upload","status_line":"HTTP/1.1 500 )" +
                         reason + R"("})"),
            0);
  Run({Read(sim)}, nullptr);
  ASSERT_GE(reports.size(), 2u);
  const std::string& text = reports[reports.size() - 2].StatusText;
  const std::string start = "The device did not confirm the firmware update (HTTP error 500 ";
  ASSERT_TRUE(text.starts_with(start)) << text;
  // The cut ends after a whole two-byte letter followed by "...", never between its bytes.
  EXPECT_TRUE(text.ends_with("\xC3\xA4...)")) << text;
  // The bound allows the text before "HTTP error 500 ", at most 100 bytes of cause, and the
  // closing parenthesis.
  EXPECT_LE(text.size(), start.size() - std::string("HTTP error 500 ").size() + 100 + 1);
}

TEST_F(UploadThreadTest, TerminateDuringAWaitStillSendsTheFinalReport) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TZarnDevice d = Read(sim);
  // Terminate at the first pause ends the run after one upload; the other two devices never start.
  Run({d, d, d}, [](TUploadThread& t) { t.Terminate(); });
  EXPECT_EQ(sleeps, 1);
  ASSERT_EQ(reports.size(), 3u);  // attempt, result, final
  EXPECT_TRUE(reports[2].Finished);
  EXPECT_EQ(reports[2].Stage, TUploadStage::RunEnded);
  // The final report still carries index 2, the last device of the three.
  EXPECT_EQ(reports[2].DeviceIndex, 2);
  EXPECT_EQ(sim.Uploads().size(), 1u);
}
// A silent POST with the default Sleep, cut by Abort on the running thread.
TEST_F(UploadThreadTest, AbortCutsThePostAndTheRunEndsWithItsFinalReport) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TZarnDevice d = Read(sim);
  sim.SetFault(R"({"kind":"silent","what":"upload"})");
  tfmtest::ScopedDeviceTimeouts timeouts;
  // A 60-second POST timeout means only the abort can end the POST within the 1.5-second bound
  // checked below.
  timeouts->UploadPost = 60000;  // only the cut ends the POST soon

  TUploadThread thread(true, {d, d});
  thread.OnStatus = [this](TUploadStatus s) { reports.push_back(s); };
  thread.Start();
  // The first report shows that the thread is running; the two requests show that its POST is in
  // flight.
  ASSERT_TRUE(tk::RunUntil([&] { return !reports.empty(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(sim.WaitFor("requests", 2, 20000));  // the token read and the POST
  const auto start = std::chrono::steady_clock::now();
  thread.Abort();
  ASSERT_TRUE(tk::RunUntil([&] { return thread.Finished(); }, std::chrono::seconds(10)));
  thread.WaitFor();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));

  ASSERT_EQ(reports.size(), 3u);  // attempt, cut upload, final
  EXPECT_EQ(reports[1].StatusText, "The HTTP connection was interrupted");
  EXPECT_TRUE(reports[1].Failed);
  EXPECT_NE(reports[1].Log.find(" Error during POST: Connection closed by the user"),
            std::string::npos)
      << reports[1].Log;
  EXPECT_TRUE(reports[2].Finished);
  EXPECT_EQ(reports[2].Stage, TUploadStage::RunEnded);
  // Only the token read and the POST reached the device: the abort stopped both the polling and
  // the second device.
  EXPECT_EQ(sim.Requests().size(), 2u);  // no poll, no second device
}

// Sleep keeps its default here, so the thread really pauses 2000 ms; ending in under 1500 ms shows
// that Abort wakes a pause that is already running.
TEST_F(UploadThreadTest, AbortEndsTheDefaultPauseOfAWaitStep) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ExpectBothImages(sim);
  sim.SetUpgrade(R"({"processing_seconds":null,"restart_seconds":null})");
  TZarnDevice d = Read(sim);

  TUploadThread thread(true, {d});
  thread.OnStatus = [this](TUploadStatus s) { reports.push_back(s); };
  thread.Start();
  // The second report marks an accepted upload, after which the restart wait begins with a pause.
  ASSERT_TRUE(tk::RunUntil([&] { return reports.size() == 2; }, std::chrono::seconds(30)));
  ASSERT_EQ(reports[1].StatusText, "Upload of migration firmware completed");
  const auto start = std::chrono::steady_clock::now();
  thread.Abort();  // during the first pause of 2000 ms
  ASSERT_TRUE(tk::RunUntil([&] { return thread.Finished(); }, std::chrono::seconds(10)));
  thread.WaitFor();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_TRUE(reports[2].Finished);
}

// Abort before Start still makes the run end with its final report and no request; extra aborts
// after the end do nothing.
TEST_F(UploadThreadTest, AbortBeforeTheStartAfterTheEndAndTwiceIsHarmless) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  TZarnDevice d = Read(sim);
  {
    TUploadThread thread(true, {d});
    thread.OnStatus = [this](TUploadStatus s) { reports.push_back(s); };
    thread.Abort();
    thread.Abort();
    thread.Start();
    ASSERT_TRUE(tk::RunUntil([&] { return thread.Finished(); }, std::chrono::seconds(10)));
    thread.WaitFor();
    ASSERT_EQ(reports.size(), 1u);  // terminated before the first attempt
    EXPECT_TRUE(reports[0].Finished);
    EXPECT_TRUE(sim.Requests().empty());
    thread.Abort();
    thread.Abort();
  }
  {
    // A thread aborted but never started is destroyed without running anything.
    TUploadThread never(true, {d});
    never.Abort();
  }
}
