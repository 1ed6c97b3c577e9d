#include "uMain.h"

#include "uAddNew.h"
#include "uDeviceRows.h"
#include "uFirmwareVersion.h"
#include "uMDNS.h"

TfrmMain* frmMain = nullptr;
TZarnDeviceArray Devices;
tk::CaselessStringList ProcessedIPs;
bool AutoMode = false;
std::atomic<bool> UploadInProgress{false};

namespace {

const char FirmwareBrokenText[] =
    "Failed to load firmware data. This file is broken. Please obtain a new version from Vorlix.";

}  // namespace

TfrmMain::TfrmMain(bool StartInAutoMode) {
  CreateLayout();
  ConnectEvents();
  FormCreate();
  // After FormCreate has reset it, before the first showing picks the page by
  // it; nothing changes it afterwards.
  AutoMode = StartInAutoMode;
  FitSmallestSize();
}

TfrmMain::~TfrmMain() { FormDestroy(); }

void TfrmMain::ConnectEvents() {
  OnShow = [this](tk::Form&) { FormShow(); };
  OnClose = [this](tk::Form&, tk::CloseAction& action) { FormClose(action); };

  btnAdd1->OnClick = [this](tk::Button&) { btnAddClick(); };
  btnAdd2->OnClick = [this](tk::Button&) { btnAddClick(); };

  for (tk::Button* save : {btnSaveLog1, btnSaveLog2, btnSaveLog3, Button1})
    save->OnClick = [this](tk::Button&) { btnSaveLog3Click(); };
  MenuItem3->OnClick = [this](tk::MenuItem&) { btnSaveLog3Click(); };
  ListBox1->OnMouseUp = [this](tk::Control&, tk::MouseButton button, tk::ShiftState shift, int x,
                               int y) { ListBox1MouseUp(button, shift, x, y); };
  MenuItem1->OnClick = [this](tk::MenuItem&) { MenuItem1Click(); };
  MenuItem2->OnClick = [this](tk::MenuItem&) { MenuItem2Click(); };

  Timer1.OnTimer = [this](tk::Timer&) { Timer1Timer(); };
  btnDiscovery->OnClick = [this](tk::Button&) { btnDiscoveryClick(); };

  ListView1->OnSelectItem = [this](tk::ListView& sender, tk::ListItem* item, bool selected) {
    ListView1SelectItem(&sender, item, selected);
  };
  ListView1->OnChange = [this](tk::ListView&, tk::ListItem* item, tk::ItemChange change) {
    ListView1Change(item, change);
  };
  ListView1->OnMouseUp = [this](tk::Control&, tk::MouseButton button, tk::ShiftState shift, int x,
                                int y) { ListView1MouseUp(button, shift, x, y); };
  ListView1->OnKeyDown = [this](tk::Control&, std::uint16_t& key, tk::ShiftState shift) {
    ListView1KeyDown(key, shift);
  };

  btnPassword->OnClick = [this](tk::Button&) { btnPasswordClick(); };
  btnUpdate->OnClick = [this](tk::Button&) { btnUpdateClick(); };
  btnCancel->OnClick = [this](tk::Button&) { btnCancelClick(); };

  FMessages.SetHandler(LM_THREADCLEANUP, [this](const tk::Message& m) { LMThreadCleanup(m); });
  FMessages.SetHandler(LM_UPLOADPROGRESS, [this](const tk::Message& m) { LMUploadProgress(m); });
  FMessages.SetHandler(LM_UPLOADSTART, [this](const tk::Message& m) { LMUploadStart(m); });
  FMessages.SetHandler(LM_UPLOADEND, [this](const tk::Message& m) { LMUploadEnd(m); });
  FMessages.SetHandler(LM_PASSWORDCHECKED, [this](const tk::Message& m) { LMPasswordChecked(m); });
}

void TfrmMain::FormCreate() {
  SetCaption(tk::App().Title());
  Label7->SetCaption(Label7->Caption() + " to version " + std::string(FinalFirmwareVersion));
  Label5->SetCaption(Label5->Caption() + " to version " + std::string(FinalFirmwareVersion) + ".");
  PageControl1->SetActivePageIndex(PageScanning);
  PageControl1->SetShowTabs(false);
  btnCancel->Hide();
  btnCancel->SetEnabled(false);
  ListView1->SetDoubleBuffered(true);
  LimitLog();
#ifdef _WIN32
  // "Serial number" starts narrow.
  const int serial = device_rows::ListColumnOf(device_rows::SerialColumn);
  ListView1->SetColumnWidth(serial, ListView1->Column(serial).minWidth);
#endif
  UploadInProgress = false;
  FAddingNodes = false;
  Devices.clear();
  ProcessedIPs.Clear();
  FQueryThreads.clear();
  FUploadThreads.clear();
  AutoMode = false;

  SetMDNSHandlers([this](tk::UdpServer& sender) { MDNSServerAfterBind(sender); },
                  [this](const std::vector<std::uint8_t>& data, const tk::UdpBinding& binding,
                         const tk::UdpPeer& peer) { MDNSServerUDPRead(data, binding, peer); },
                  [this](const tk::UdpBinding& binding, const std::string& message,
                         const std::string& errorClass) {
                    MDNSServerUDPException(binding, message, errorClass);
                  });
  FUploadWorkHandlers = {
      [this](tk::WorkMode mode, std::int64_t total) { HttpWorkBegin(mode, total); },
      [this](tk::WorkMode mode, std::int64_t done) { HttpWork(mode, done); },
      [this](tk::WorkMode mode) { HttpWorkEnd(mode); }};

  if (!LoadFirmwareResources(std::string(MigrationFirmwareResource),
                             std::string(FinalFirmwareResource))) {
    tk::ShowMessageBox(tk::MessageKind::Error, Caption(), FirmwareBrokenText,
                       tk::MessageButtons::Ok);
    tk::App().Terminate();
  }
}

void TfrmMain::FormShow() {
  // After the firmware failure of FormCreate the program only winds down.
  if (tk::App().Terminated()) return;
  if (AutoMode)
    StartAutoMode();
  else
    StartDiscovery();
}

void TfrmMain::FormClose(tk::CloseAction&) {
  FClosing = true;
  Hide();
  // Every worker is asked to end, with its request cut, before any event is
  // served: a query thread that keeps adding rows (a master that lists
  // thousands of nodes) would otherwise keep the events coming for ever, and
  // the close would take as long as the slowest device, not as the slowest
  // worker's end.
  Timer1.SetEnabled(false);
  AskThreadsToEnd(FQueryThreads);
  AskThreadsToEnd(FUploadThreads);
  AskManualUploadToEnd();
  if (FPasswordCheck) FPasswordCheck->Abort();
  // The window disappears before the waits below.
  tk::App().ProcessMessages();

  StopMDNS();
  EndThreads(FQueryThreads);
  // Automatic uploads are waited for too: left running, they would report to
  // a window that is gone.
  EndThreads(FUploadThreads);
  FUploadThreads.clear();

  EndManualUpload();
  FPasswordCheck.reset();  // cut above: waits only for its end
}

void TfrmMain::AskManualUploadToEnd() {
  // Abort cuts a running transfer too, which would otherwise hold the thread
  // until its time-out.
  if (FUploadThread) FUploadThread->Abort();
}

void TfrmMain::EndManualUpload() {
  if (!FUploadThread) return;
  AskManualUploadToEnd();
  FUploadThread->WaitFor();
  FUploadThread.reset();
}

template <class ThreadList>
void TfrmMain::AskThreadsToEnd(ThreadList& threads) {
  for (auto& thread : threads) {
    if (thread->Finished()) continue;
    thread->Terminate();
    thread->Abort();
  }
}

template <class ThreadList>
void TfrmMain::EndThreads(ThreadList& threads) {
  const std::size_t askedFirst = threads.size();
  AskThreadsToEnd(threads);
  // By index: a report served during a wait may start another thread.
  for (std::size_t i = 0; i < threads.size(); ++i) {
    if (threads[i]->Finished()) continue;
    if (i >= askedFirst) {
      threads[i]->Terminate();
      threads[i]->Abort();
    }
    threads[i]->WaitFor();
  }
}

void TfrmMain::FormDestroy() {
  // What the close left: threads that ended before it and those that were
  // never waited for (a window destroyed without a close).
  EndThreads(FQueryThreads);
  EndThreads(FUploadThreads);
  FQueryThreads.clear();
  FUploadThreads.clear();
  EndManualUpload();
  FPasswordCheck.reset();

  // Discovery outlives the window: no late datagram may reach it. (The
  // transfer events go only to the window's own upload threads, ended above.)
  SetMDNSHandlers(nullptr, nullptr, nullptr);

  Devices.clear();
  ProcessedIPs.Clear();
}

void TfrmMain::btnAddClick() {
  if (FPasswordCheck) return;  // its result would land in a list the dialog changes
  frmAddNew->ShowModal();
}

