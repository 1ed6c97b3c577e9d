// Data read, login, logout and password check of uZarnDevice.
#include <cstdio>

#include "HttpStopScope.h"
#include "uDeviceData.h"
#include "uZarnDevice.h"

// One instance for the whole process, created on first use. Tests change its fields before clients
// are made.
TDeviceTimeouts& DeviceTimeouts() {
  static TDeviceTimeouts timeouts;
  return timeouts;
}

std::unique_ptr<tk::HttpClient> NewDeviceClient(int readTimeoutMs) {
  auto http = std::make_unique<tk::HttpClient>();
  http->SetConnectTimeoutMs(DeviceTimeouts().Connect);
  http->SetReadTimeoutMs(readTimeoutMs);
  http->SetRequestTimeLimitMs(DeviceTimeouts().Request);
  http->SetMaxAnswerBytes(DeviceAnswerMaxBytes);
  http->SetUserAgent(tk::HttpClient::DefaultUserAgent);
  // The worker thread that runs the operation can cut its requests.
  http->SetStopToken(tk::HttpStopScope::Current());
  return http;
}

// The whole status line is kept, protocol included: "HTTP error HTTP/1.1 404 Not Found".
std::string RequestFailureText(const std::exception& failure) {
  if (const auto* status = dynamic_cast<const tk::HttpStatusError*>(&failure))
    return "HTTP error " + status->StatusLine();
  return failure.what();
}

bool HttpGetText(const std::string& url, std::string& text, std::string& error) {
  text.clear();
  error.clear();
  try {
    // A fresh client per call, with the short data-read time-out. text stays empty on failure.
    auto http = NewDeviceClient(DeviceTimeouts().DataRead);
    text = http->Get(url);
    return true;
  } catch (const std::exception& e) {
    error = RequestFailureText(e);
  }
  return false;
}

bool HttpGet(const std::string& url, std::string& text) {
  std::string ignored;
  return HttpGetText(url, text, ignored);
}

namespace {

std::string LoadFailureText(const std::string& url, const tk::HttpStatusError& e) {
  char status[64];
  // Example: code 404 with the status line "HTTP/1.1 404 Not Found" ends in "HTTP error 404,
  // HTTP/1.1 404 Not Found". 64 bytes hold any int.
  std::snprintf(status, sizeof status, "HTTP error %d, ", e.Code());
  return "Failed to load URL:" + std::string(tk::LineBreak) + url +
         std::string(tk::LineBreak) + status + e.StatusLine();
}

}  // namespace

std::int32_t Login(TZarnDevice& device, const std::string& password,
                   std::string& token, std::string& error, tk::HttpClient& http) {
  token.clear();
  error.clear();
  // url follows the request in progress, so a status error names whichever request failed, the GET
  // or the POST.
  std::string url = device.DataUrl;
  try {
    std::string data = http.Get(url);
    token = ExtractCsrfToken(data);
    // The password is sent only as a hash, computed with the token taken from the data text.
    tk::FormFields form = {{".PASSWD_HASH", ComputePasswordHash(token, password)},
                           {".CSRFTOKEN", token}};
    url = device.BaseUrl;
    std::string answer = http.PostForm(url, form);
    if (!IsAuthorized(answer)) {
      error = "Wrong password or the device failed to create a new login session.";
      return LoginRefused;
    }
    // The authorized answer carries the session's new token, which the logout needs. Its data also
    // refreshes the record.
    token = ExtractCsrfToken(answer);
    device.Password = password;
    ParseDeviceData(answer, device);
    return LoginOk;
  } catch (const tk::HttpStatusError& e) {
    error = LoadFailureText(url, e);
  } catch (const std::exception& e) {
    error = e.what();
  }
  return LoginFailed;
}

// Failures of the POST are not caught here and reach the caller. Any return is true.
bool Logout(TZarnDevice device, const std::string& token, tk::HttpClient& http) {
  http.PostForm(device.BaseUrl, {{"LOG_OUT_OK", "Y"}, {".CSRFTOKEN", token}});
  return true;
}

bool CheckPassword(TZarnDevice& device, const std::string& password,
                   std::string& error) {
  error.clear();
  auto http = NewDeviceClient(DeviceTimeouts().Login);
  // The main thread waits for the password entry's check: bounded as a whole.
  http->SetTotalTimeLimitMs(DeviceTimeouts().PasswordCheck);
  std::string token;
  // Login writes into the caller's record: on success it holds the password and the answer's data.
  // A throw from Logout passes to the caller.
  if (Login(device, password, token, error, *http) != LoginOk) return false;
  Logout(device, token, *http);
  return true;
}
