// The fixture of the main window's headless tests: a clean headless session,
// discovery on a recording stand-in with no addresses (nothing can leave the
// machine), and the program's two windows created as the program creates them.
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

// Reaches the window's private thread fields.
struct TfrmMainTestAccess {
  static std::vector<std::unique_ptr<TQueryThread>>& QueryThreads(TfrmMain& f) {
    return f.FQueryThreads;
  }
  static std::vector<std::unique_ptr<TUploadThread>>& UploadThreads(TfrmMain& f) {
    return f.FUploadThreads;
  }
  static std::unique_ptr<TUploadThread>& UploadThread(TfrmMain& f) { return f.FUploadThread; }
  static bool AddingNodes(const TfrmMain& f) { return f.FAddingNodes; }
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
    delete frmMain;
    frmMain = nullptr;
    delete frmAddNew;
    frmAddNew = nullptr;
    ResetMDNSForTesting();
    SetUploadWorkHandlers(nullptr, nullptr, nullptr);
  }

  // The start-up of the program: main window, then the dialog.
  void CreateForms() {
    frmMain = new TfrmMain();
    tk::App().SetMainForm(frmMain);
    frmAddNew = new TfrmAddNew();
  }

  void CreateAndShow() {
    CreateForms();
    frmMain->Show();
  }
};

}  // namespace mainwindowtest
