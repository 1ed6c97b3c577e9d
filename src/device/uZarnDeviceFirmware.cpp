// Firmware images, upload and upgrade polling of uZarnDevice.
#include "uDeviceData.h"
#include "uFirmwareVersion.h"
#include "uZarnDevice.h"

// Filled only by LoadFirmwareResources; FirmwareLoaded turns true only when both images were
// found.
tk::RawResource MigrationFirmwareStream;
tk::RawResource FinalFirmwareStream;
bool FirmwareLoaded = false;

namespace {

std::string Now() { return tk::FormatNow("hh:nn:ss"); }

}  // namespace

bool LoadFirmwareResources(const std::string& migrationName, const std::string& finalName) {
  auto migration = tk::FindRawResource(migrationName);
  // A missing image returns the flag unchanged. When only the final image is missing, the
  // migration view has already been replaced.
  if (!migration) return FirmwareLoaded;
  MigrationFirmwareStream = *migration;
  auto final = tk::FindRawResource(finalName);
  if (!final) return FirmwareLoaded;
  FinalFirmwareStream = *final;
  FirmwareLoaded = true;
  return FirmwareLoaded;
}

// The lock pairs with AbortUpload, which disconnects while holding it. Once Publish(nullptr)
// returns, no abort can still be using the old client.
void TUploadHttp::Publish(tk::HttpClient* Http) {
  std::lock_guard lock(FLock);
  FClient = Http;
}

void TUploadHttp::AbortUpload() {
  std::lock_guard lock(FLock);
  if (FClient && FClient->Connected()) FClient->Disconnect();
}

namespace {

// Text parts of the multipart body; the image goes between them unchanged.
struct MultipartFrame {
  std::string boundary;
  std::string head;
  std::string tail;
};

// The boundary comes from the current time, down to milliseconds. The head carries the CSRF token
// as a form field and opens the file part. The tail's leading CRLF ends the image before the
// closing delimiter.
MultipartFrame BuildMultipartFrame(const std::string& token, const std::string& fileName) {
  MultipartFrame f;
  f.boundary = "--------" + tk::FormatNow("mmddyyhhnnsszzz");
  const std::string delimiter = "--" + f.boundary + "\r\n";
  f.head = delimiter +
           "Content-Disposition: form-data; name=\"CSRFTOKEN\"\r\n"
           "Content-Type: text/plain\r\n"
           "\r\n" +
           token + "\r\n" + delimiter +
           "Content-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
           "\"\r\n"
           "Content-Type: application/octet-stream\r\n"
           "Content-Transfer-Encoding: binary\r\n"
           "\r\n";
  f.tail = "\r\n--" + f.boundary + "--\r\n";
  return f;
}

// A view into s, valid only while s lives unchanged, so the frame's strings must outlive the POST.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A failed request as a status line names it: "HTTP error " and the status
// without the protocol version, or the transport failure's message.
std::string FailureText(const std::exception& e) {
  // Example: the status line "HTTP/1.1 500 Internal Server Error" gives "HTTP error 500 Internal
  // Server Error". A line without the "HTTP/" prefix or without a blank gives only the code, as
  // "HTTP error 500".
  const auto* status = dynamic_cast<const tk::HttpStatusError*>(&e);
  if (!status) return e.what();
  const std::string& line = status->StatusLine();
  const std::size_t blank = line.find(' ');
  if (line.starts_with("HTTP/") && blank != std::string::npos)
    return "HTTP error " + line.substr(blank + 1);
  return "HTTP error " + std::to_string(status->Code());
}

}  // namespace

std::int32_t UploadFirmware(TZarnDevice device, std::string& expectedVersion,
                            tk::StringList& log, TUploadHttp& uploadHttp,
                            std::string* failure) {
  // device is a copy: the login and parse below refresh only this copy. expectedVersion stays
  // empty unless an image is chosen.
  expectedVersion.clear();
  std::string ignored;
  std::string& cause = failure ? *failure : ignored;
  cause.clear();
  // A device already on the final firmware returns before any request is made.
  if (device.FirmwareVersion == FinalFirmwareVersion) return UploadAlreadyFinal;

  auto http = NewDeviceClient(DeviceTimeouts().Login);
  http->SetWorkHandlers(uploadHttp.WorkHandlers());
  // Published before the first request, so AbortUpload can cut the login or the token read as well
  // as the POST.
  uploadHttp.Publish(http.get());
  // Withdrawn on every way out, before the client is freed.
  struct Withdraw {
    TUploadHttp& uploadHttp;
    ~Withdraw() { uploadHttp.Publish(nullptr); }
  } withdraw{uploadHttp};

  std::string token;
  if (device.AuthRequired) {
    std::string error;
    std::int32_t login = Login(device, device.Password, token, error, *http);
    if (login == LoginRefused) {
      log.push_back("Login password error: " + error);
      cause = error;
      return UploadLoginRefused;
    }
    // Any login result other than OK or refused counts as interrupted, with the login's error as
    // the cause.
    if (login != LoginOk) {
      log.push_back("Login HTTP error: " + error);
      cause = error;
      return UploadInterrupted;
    }
  } else {
    try {
      std::string answer = http->Get(device.DataUrl);
      // Without a login the data text is read directly. Parsing it refreshes the version that
      // picks the image below.
      ParseDeviceData(answer, device);
      token = ExtractCsrfToken(answer);
    } catch (const std::exception& e) {
      log.push_back("HTTP request failed when getting CSRF token.");
      cause = FailureText(e);
      return UploadInterrupted;
    }
  }

  tk::RawResource image;
  std::string fileName;
  std::int32_t accepted;
  // The version just read picks the image: a migration source gets the migration image, and a
  // final source gets the final one. Any other version returns UploadUnsupported, with an empty
  // cause and an empty expected version.
  if (IsMigrationSource(device.FirmwareVersion)) {
    image = MigrationFirmwareStream;
    fileName = "firmware1.bin";
    expectedVersion = MigrationFirmwareVersion;
    accepted = UploadMigrationAccepted;
  } else if (IsFinalSource(device.FirmwareVersion)) {
    image = FinalFirmwareStream;
    fileName = "firmware2.bin";
    expectedVersion = FinalFirmwareVersion;
    accepted = UploadFinalAccepted;
  } else {
    return UploadUnsupported;
  }
  MultipartFrame frame = BuildMultipartFrame(token, fileName);

  log.push_back(Now() + " Starting the upload of FW: " + expectedVersion);
  try {
    // The long upload time-outs replace the login ones, for the POST alone.
    http->SetReadTimeoutMs(DeviceTimeouts().UploadPost);
    http->SetRequestTimeLimitMs(DeviceTimeouts().UploadPostTotal);
    // Head, image and tail go out in this order as one body. A return without a throw counts as
    // accepted.
    http->PostStream(device.BaseUrl, "multipart/form-data; boundary=" + frame.boundary,
                     {Bytes(frame.head), image, Bytes(frame.tail)});
    return accepted;
  } catch (const tk::HttpStatusError& e) {
    // The log entry adds the answer body and the code to the status line, while the cause gets the
    // shorter failure text.
    log.push_back(Now() + " HTTP error on POST: " + e.StatusLine() + " / " + e.Body() +
                  std::string(tk::LineBreak) + "Response Code: " + std::to_string(e.Code()) +
                  std::string(tk::LineBreak) + "Response Text: " + e.StatusLine());
    cause = FailureText(e);
  } catch (const std::exception& e) {
    log.push_back(Now() + " Error during POST: " + e.what());
    cause = FailureText(e);
  }
  return UploadInterrupted;
}

bool CheckFirmwareUpdate(TZarnDevice& device, std::string& error) {
  error.clear();
  std::string status, finished, authorized, loginRequired;

  std::string answer;
  // A failed read returns false with error empty: no answer reads as not finished yet.
  if (!HttpGet(device.DataUrl, answer)) return false;

  tk::StringList lines;
  FilterDataLines(answer, lines);
  for (const std::string& line : lines) {
    // The version updates the caller's record; the other keys are read only into locals.
    ExtractValue(line, "SYSTEM.GENERAL.FW_VERSION=", device.FirmwareVersion, true);
    ExtractValue(line, "FLUPGRADE.GENERAL.STATUS=", status, false);
    ExtractValue(line, "FLUPGRADE.GENERAL.FINISHED=", finished, false);
    ExtractValue(line, "AUTHORIZED=", authorized, false);
    ExtractValue(line, "AUTHREQUIRED=", loginRequired, false);
  }

  // When the upgrade has finished but the device needs a login and no longer reports the session
  // as authorized, the password is checked again. A failed check becomes the error; the result
  // still follows finished.
  if (authorized == "N" && loginRequired == "Y" && finished == "YES") {
    std::string loginError;
    if (!CheckPassword(device, device.Password, loginError))
      error = "Login failed: " + loginError;
  }
  if (!device.FirmwareVersion.empty())
    device.NeedsMigration = IsMigrationSource(device.FirmwareVersion);
  // A rejected image overrides any login error set above.
  if (status.starts_with("Failed. Bad image. Not for"))
    error = "The firmware file was rejected by the device.";
  // Example: FINISHED=YES together with a bad-image status returns true, with the rejection as
  // error.
  return finished == "YES";
}
