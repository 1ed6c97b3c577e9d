// The password check of the password entry, away from the window: the window
// goes on serving its events (and a close) while the device answers.
#pragma once

#include <stop_token>
#include <string>

#include "Thread.h"
#include "uZarnDevice.h"

class TPasswordCheckThread : public tk::Thread {
 public:
  // Checks the password on its own copy of the device record; created
  // suspended, runs once Start is called.
  TPasswordCheckThread(const TZarnDevice& Device, const std::string& Password);
  // Execute uses this object's members: a running check is cut and waited for.
  ~TPasswordCheckThread() override {
    Abort();
    TerminateAndWait();
  }

  // Requests termination and cuts the check's requests. Any thread, any time.
  void Abort();

  // The record as the check was given it.
  const TZarnDevice& Asked() const { return FAsked; }
  // Once Finished: whether the login took effect and its logout ended the
  // session; then Device() holds the password and the data the login read.
  bool LoggedIn() const { return FLoggedIn; }
  const TZarnDevice& Device() const { return FDevice; }
  // Once Finished, when not logged in: why.
  const std::string& ErrorText() const { return FErrorText; }
  // Once Finished: what the reads left out or cut, as one log text.
  const std::string& Notes() const { return FNotes; }

 protected:
  void Execute() override;

 private:
  const TZarnDevice FAsked;
  const std::string FPassword;
  TZarnDevice FDevice;
  bool FLoggedIn = false;
  std::string FErrorText;
  std::string FNotes;
  std::stop_source FStop;  // tripped by Abort; the check's client obeys it
};
