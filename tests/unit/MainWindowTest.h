// The fixture of the main window's headless tests: a clean headless session,
// discovery on a recording stand-in with no addresses (nothing can leave the
// machine), and the program's two windows, created and freed by the program's
// own start-up (CreateForms, FreeForms).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeUdpServer.h"
#include "Gui.h"
#include "Text.h"
#include "headless/Headless.h"
#include "uAddNew.h"
#include "uMDNS.h"
#include "uMain.h"
#include "uStartup.h"

// Reaches the window's private thread fields and the transfer handlers it
// hands to its upload threads.
struct TfrmMainTestAccess {
  static std::vector<std::unique_ptr<TQueryThread>>& QueryThreads(TfrmMain& f) {
    return f.FQueryThreads;
  }
  static std::vector<std::unique_ptr<TUploadThread>>& UploadThreads(TfrmMain& f) {
    return f.FUploadThreads;
  }
  static std::unique_ptr<TUploadThread>& UploadThread(TfrmMain& f) { return f.FUploadThread; }
  static const std::unique_ptr<TPasswordCheckThread>& PasswordCheck(const TfrmMain& f) {
    return f.FPasswordCheck;
  }
  static bool AddingNodes(const TfrmMain& f) { return f.FAddingNodes; }
  static const tk::CaselessStringList& UnsupportedSenders(const TfrmMain& f) {
    return f.FUnsupportedSenders;
  }
  static const tk::HttpWorkHandlers& UploadWorkHandlers(const TfrmMain& f) {
    return f.FUploadWorkHandlers;
  }
};

namespace mainwindowtest {

inline const std::string Title = "Tessarion Firmware Migrator";
inline const std::string LB(tk::LineBreak);
// The "hh:nn:ss" of a log line, in a regular expression.
inline const std::string Clock = R"(\d\d:\d\d:\d\d)";

// A query thread that ends as soon as it starts.
class EndsAtOnce : public TQueryThread {
 public:
  EndsAtOnce() : TQueryThread(true, TZarnDevice{}, "", false) {}
  ~EndsAtOnce() override { TerminateAndWait(); }

 protected:
  void Execute() override {}
};

class MainWindowTest : public ::testing::Test {
 protected:
  tk::headless::Session session;
  FakeUdpServer* server = nullptr;

  void SetUp() override {
    tk::App().SetTitle(Title);
    // Discovery goes to a recording stand-in with no addresses: nothing can
    // leave the machine.
    ResetMDNSForTesting();
    auto fake = std::make_unique<FakeUdpServer>();
    server = fake.get();
    SetMDNSServerForTesting(std::move(fake));
    SetMDNSAddressEnumeratorForTesting([](tk::StringList*) { return TIPAddressArray{}; });
  }

  void TearDown() override {
    FreeForms();
    ResetMDNSForTesting();
  }

  void CreateAndShow(bool StartInAutoMode = false) {
    CreateForms(StartInAutoMode);
    frmMain->Show();
  }

  // For a test of automatic mode in a fixture that made the windows in
  // discovery mode: they are made again, not shown.
  void RecreateFormsInAutoMode() {
    FreeForms();
    CreateForms(true);
  }
};

}  // namespace mainwindowtest
