#include "uPasswordCheckThread.h"

#include "HttpStopScope.h"
#include "Text.h"
#include "uDeviceData.h"

namespace {

// A logout that fails after a good login: the check counts as failed, so that
// the listed record, its row and its header keep showing the device locked.
std::string LogoutFailureText(const std::string& cause) {
  return "The device accepted the password, but ending its login session failed. The "
         "password is not kept." +
         std::string(tk::LineBreak) + cause;
}

}  // namespace

TPasswordCheckThread::TPasswordCheckThread(const TZarnDevice& Device, const std::string& Password)
    : FAsked(Device), FPassword(Password), FDevice(Device) {}

void TPasswordCheckThread::Execute() {
  const tk::HttpStopScope stopScope(FStop.get_token());
  const TDataNotesScope notes;
  try {
    FLoggedIn = CheckPassword(FDevice, FPassword, FErrorText);
  } catch (const std::exception& e) {
    FErrorText = LogoutFailureText(RequestFailureText(e));
  }
  if (!FLoggedIn) FDevice = FAsked;
  FNotes = notes.Text();
}

void TPasswordCheckThread::Abort() {
  Terminate();
  FStop.request_stop();
}
