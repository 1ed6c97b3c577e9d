// The main window: five pages switched by code (debug log, scanning, device
// list, firmware update, automatic mode), the discovery timer, the log's menu
// and save dialog, and the globals that the window's handlers share.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CaselessStringList.h"
#include "Gui.h"
#include "HttpClient.h"
#include "MainLoop.h"
#include "Thread.h"
#include "UdpServer.h"
#include "WorkerPool.h"
#include "uAddNewHost.h"
#include "uPasswordCheckThread.h"
#include "uQueryThread.h"
#include "uUploadThread.h"
#include "uZarnDevice.h"

// Query threads that run at once; further ones wait their turn, so that a
// burst of answers (forged senders) cannot start a system thread each.
inline constexpr std::size_t QueryWorkers = 64;

class TfrmMain : public tk::Form, public TAddNewHost {
 public:
  // Builds the window and runs FormCreate; the mode (AutoMode) is chosen by
  // the start-up before the window exists and holds for the whole run.
  explicit TfrmMain(bool StartInAutoMode);
  // Runs FormDestroy.
  ~TfrmMain() override;

  // Page control and pages, in page order. The pages are switched by code,
  // by these indexes.
  static constexpr int PageDebugLog = 0;
  static constexpr int PageScanning = 1;
  static constexpr int PageSelectDevice = 2;
  static constexpr int PageFirmwareUpdate = 3;
  static constexpr int PageAutoMode = 4;
  tk::PageControl* PageControl1 = nullptr;
  tk::TabSheet* tabDebug = nullptr;
  tk::TabSheet* tabScanning = nullptr;
  tk::TabSheet* tabSelectDevice = nullptr;
  tk::TabSheet* tabFirmwareUpdate = nullptr;
  tk::TabSheet* tabAuto = nullptr;

  // "Debug Log"
  tk::ListBox* ListBox1 = nullptr;

  // "Scanning"
  tk::ProgressBar* ProgressBar1 = nullptr;
  tk::Label* Label12 = nullptr;
  tk::Label* Label4 = nullptr;
  tk::Label* Label16 = nullptr;
  tk::Button* btnSaveLog1 = nullptr;
  tk::Button* btnAdd1 = nullptr;

  // "Select Device"
  tk::Label* Label7 = nullptr;
  tk::ListView* ListView1 = nullptr;
  tk::Image* imgLocked = nullptr;
  tk::Label* lblLocked = nullptr;
  tk::Image* imgCanUpdate = nullptr;
  tk::Label* lblCanUpdate = nullptr;
  tk::Image* imgNoUpdate = nullptr;
  tk::Label* lblNoUpdate = nullptr;
  tk::ProgressBar* ProgressBar2 = nullptr;
  tk::Label* lblDiscoveryStatus = nullptr;
  tk::Button* btnSaveLog2 = nullptr;
  tk::Button* btnAdd2 = nullptr;
  tk::Button* btnPassword = nullptr;
  tk::Button* btnUpdate = nullptr;

  // "Firmware Update"
  tk::Label* Label1 = nullptr;
  tk::Bevel* Bevel1 = nullptr;
  tk::Label* Label31 = nullptr;
  tk::Label* Label3 = nullptr;
  tk::Bevel* Bevel2 = nullptr;
  tk::Label* Label24 = nullptr;
  tk::ProgressBar* ProgressBar3 = nullptr;
  tk::Label* Label25 = nullptr;
  tk::ProgressBar* ProgressBar4 = nullptr;
  tk::Label* Label26 = nullptr;
  tk::ProgressBar* ProgressBar5 = nullptr;
  tk::Label* Label2 = nullptr;
  tk::ProgressBar* ProgressBar6 = nullptr;
  tk::Button* btnCancel = nullptr;
  tk::Button* btnSaveLog3 = nullptr;
  tk::Button* btnDiscovery = nullptr;

  // "Auto Mode"
  tk::Shape* Shape2 = nullptr;
  tk::Image* Image1 = nullptr;
  tk::Label* Label5 = nullptr;
  tk::Shape* Shape1 = nullptr;
  tk::Label* Label6 = nullptr;
  tk::Panel* Panel1 = nullptr;
  tk::Button* Button1 = nullptr;

  // Components without a place on a page.
  tk::PopupMenu PopupMenu1;
  tk::MenuItem* MenuItem1 = nullptr;  // "&Copy row"
  tk::MenuItem* MenuItem2 = nullptr;  // "Copy &all"
  tk::MenuItem* MenuItem3 = nullptr;  // "&Save all ..."
  tk::Timer Timer1;
  const tk::ImageList* ImageList1 = nullptr;
  tk::SaveDialog SaveDialog1;

  // Window events (uMain.cpp).
  void FormCreate();
  void FormShow();
  void FormClose(tk::CloseAction& CloseAction);
  void FormDestroy();

  // Both "&Add device manually ..." buttons.
  void btnAddClick();

  // Debug log: its bound, saving (all five save controls) and its menu
  // (uMainLog.cpp).
  void LimitLog();
  void btnSaveLog3Click();
  void ListBox1MouseUp(tk::MouseButton Button, tk::ShiftState Shift, int X, int Y);
  void MenuItem1Click();
  void MenuItem2Click();

  // Discovery control (uMainDiscovery.cpp).
  void StartDiscovery();
  void StopDiscovery();
  void Timer1Timer();
  void btnDiscoveryClick();
  void MDNSServerAfterBind(tk::UdpServer& Sender);
  void MDNSServerUDPRead(const std::vector<std::uint8_t>& AData, const tk::UdpBinding& ABinding,
                         const tk::UdpPeer& APeer);
  void MDNSServerUDPException(const tk::UdpBinding& ABinding, const std::string& AMessage,
                              const std::string& AExceptionClass);
  // Every query thread of the program starts here.
  void StartQueryThread(const TDeviceAnnouncement& Announced,
                        const TQueryOptions& Options = {}) override;

  // Device list (uMainDeviceList.cpp).
  void QueryResult(TZarnDevice Device, std::string ErrorMessage, std::int32_t Index,
                   std::int32_t Count, bool ManualAdd);
  void UpdateDeviceCounts();
  std::int32_t DeviceIndexOfRow(std::int32_t Row);
  // Sender is null when called by code rather than by the list.
  void ListView1SelectItem(tk::ListView* Sender, tk::ListItem* Item, bool Selected);
  void SelectDomainNodes(tk::ListItem* Item);
  void ListView1Change(tk::ListItem* Item, tk::ItemChange Change);
  void ListView1KeyDown(std::uint16_t& Key, tk::ShiftState Shift);
  void ListView1MouseUp(tk::MouseButton Button, tk::ShiftState Shift, int X, int Y);

  // Password entry and update start (uMainUpdate.cpp).
  void btnPasswordClick();
  // The password check's start, its end message and its result.
  void StartPasswordCheck(const TZarnDevice& Device, const std::string& Password);
  void LMPasswordChecked(const tk::Message& Message);
  void PasswordChecked(const TPasswordCheckThread& Check);
  void btnUpdateClick();
  void StartUpload(TZarnDeviceArray List);

  // Thread clean-up and upload progress (uMainProgress.cpp).
  // Transfer events of upload clients; they run on the upload thread.
  void HttpWorkBegin(tk::WorkMode AWorkMode, std::int64_t AWorkCountMax);
  void HttpWork(tk::WorkMode AWorkMode, std::int64_t AWorkCount);
  void HttpWorkEnd(tk::WorkMode AWorkMode);
  void LMThreadCleanup(const tk::Message& Message);
  void LMUploadStart(const tk::Message& Message);
  void LMUploadProgress(const tk::Message& Message);
  void LMUploadEnd(const tk::Message& Message);
  void QueryThreadTerminated(tk::Thread* Sender);
  void UploadThreadTerminated(tk::Thread* Sender);
  void UploadStatus(TUploadStatus Status);
  void btnCancelClick();

  // The add-device dialog's calls besides StartQueryThread (uMainAddDevice.cpp).
  bool IsDuplicate(const std::string& Address, std::string& ErrorText) override;
  void AddLogLine(const std::string& Line) override;

  // Automatic update mode (uMainAuto.cpp).
  void StartAutoMode();
  void AutoUpdateDevice(std::string ErrorText, TZarnDevice Device);
  void UpdateActiveUploads();
  void AddUploadControls(tk::ThreadId ThreadID, const std::string& Caption);
  void SetUploadProgress(tk::ThreadId ThreadID, std::int32_t Position, std::int64_t Maximum);
  void RemoveUploadControls(tk::ThreadId ThreadID);
  // The line of an automatic upload whose device ended failed: it says so
  // and stays when the thread is cleaned up.
  void KeepFailedUploadLine(tk::ThreadId ThreadID);

  // Where the four window messages and worker threads' posts go.
  tk::MessageHandle MessageHandle() const { return FMessages.Handle(); }

 private:
  friend struct TfrmMainTestAccess;  // tests look at the thread lists and handlers

  void CreateLayout();
  void ConnectEvents();
  // The smallest size the user can give the window: every page's controls
  // fit, with their final texts and the fonts of the screen.
  void FitSmallestSize();

  // The transfer events of the window's upload clients (HttpWorkBegin,
  // HttpWork, HttpWorkEnd), handed to every upload thread it starts.
  tk::HttpWorkHandlers FUploadWorkHandlers;
  std::unique_ptr<TUploadThread> FUploadThread;  // manual update road
  // The password entry's check while it runs; the window waits for no reply.
  std::unique_ptr<TPasswordCheckThread> FPasswordCheck;
  // Manual update: the last report started an attempt whose upload result is
  // still to come; only then may the upload's end start the processing bar.
  bool FUploadResultPending = false;
  bool FAddingNodes = false;
  // The handled-address list reached its bound in this discovery run.
  bool FSendersForgotten = false;
  // Senders of this run whose answer named no supported model: logged once,
  // their later answers read without a log line. Not handled addresses: the
  // user may still add such an address by hand.
  tk::CaselessStringList FUnsupportedSenders;
  // Marks a sender of this run as handled (Supported) or as quiet, within
  // the bound of remembered senders; a sender whose answer started a query
  // is always kept.
  void RememberSender(const std::string& Sender, bool Supported, bool Queried);
  // Query threads run on these workers, at most QueryWorkers at once, in the
  // order they were started; declared before the threads, which go first.
  tk::WorkerPool FQueryWorkers{QueryWorkers};
  std::vector<std::unique_ptr<TQueryThread>> FQueryThreads;    // started, not yet freed
  // Set by the close: reports of the queries it ends are not listed.
  bool FClosing = false;
  std::vector<std::unique_ptr<TUploadThread>> FUploadThreads;  // automatic mode, not yet freed
  tk::MessageTarget FMessages;
  // The add-device dialog's showing whose query reports now; 0 for a report
  // that did not come through a query thread.
  unsigned FReportOpening = 0;

  // Asks every unfinished thread of the list to end and cuts its request.
  template <class ThreadList>
  void AskThreadsToEnd(ThreadList& threads);
  // Window close: asks as above, then waits for each (serving their calls
  // into the main thread).
  template <class ThreadList>
  void EndThreads(ThreadList& threads);
  // Asks the manual update's thread to end and cuts its transfer.
  void AskManualUploadToEnd();
  // Ends the manual update's thread: asks as above, waits, frees.
  void EndManualUpload();
};

// Window messages of worker threads and end-of-thread events.
inline constexpr std::uint32_t LM_THREADCLEANUP = tk::WM_USER_FIRST + 1001;
inline constexpr std::uint32_t LM_UPLOADPROGRESS = tk::WM_USER_FIRST + 1002;
inline constexpr std::uint32_t LM_UPLOADSTART = tk::WM_USER_FIRST + 1003;
inline constexpr std::uint32_t LM_UPLOADEND = tk::WM_USER_FIRST + 1004;
inline constexpr std::uint32_t LM_PASSWORDCHECKED = tk::WM_USER_FIRST + 1005;
// WParam of LM_THREADCLEANUP: which list a thread that ended belongs to.
inline constexpr std::intptr_t CleanupQueryThread = 1;       // FQueryThreads
inline constexpr std::intptr_t CleanupAutoUploadThread = 2;  // FUploadThreads

extern TfrmMain* frmMain;
// The listed devices, one per device row of ListView1, in list order.
extern TZarnDeviceArray Devices;
// Addresses handled in the current discovery run.
extern tk::CaselessStringList ProcessedIPs;
// Senders that started no query are remembered up to this many addresses in
// one run, so that forged senders cannot grow the list without limit; the
// addresses of devices whose query was started are always kept.
inline constexpr int MaxProcessedSenders = 16384;
// The debug log keeps about its newest lines within these bounds.
inline constexpr std::size_t MaxLogLines = 100000;
inline constexpr std::size_t MaxLogBytes = 16 * 1024 * 1024;
extern bool AutoMode;
// A firmware transfer is being shown; read by upload threads.
extern std::atomic<bool> UploadInProgress;
