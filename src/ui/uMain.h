// The main window: five pages switched by code (debug log, scanning, device
// list, firmware update, automatic mode), the discovery timer, the log's menu
// and save dialog, and the globals that the window's handlers share.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "CaselessStringList.h"
#include "Gui.h"
#include "HttpClient.h"
#include "UdpServer.h"
#include "uQueryThread.h"
#include "uUploadThread.h"
#include "uZarnDevice.h"

class TfrmMain : public tk::Form {
 public:
  // Builds the window and runs FormCreate.
  TfrmMain();
  // Runs FormDestroy.
  ~TfrmMain() override;

  // Page control and pages, in page order.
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

  // Window events.
  void FormCreate();
  void FormShow();
  void FormClose(tk::CloseAction& CloseAction);
  void FormDestroy();

  // Both "&Add device manually ..." buttons.
  void btnAddClick();

  // Debug log: saving (all five save controls) and its menu.
  void btnSaveLog3Click();
  void ListBox1MouseUp(tk::MouseButton Button, tk::ShiftState Shift, int X, int Y);
  void MenuItem1Click();
  void MenuItem2Click();

  // Discovery.
  void StartDiscovery();
  void MDNSServerAfterBind(tk::UdpServer& Sender);
  void MDNSServerUDPRead(const std::vector<std::uint8_t>& AData, const tk::UdpBinding& ABinding,
                         const tk::UdpPeer& APeer);
  void MDNSServerUDPException(const tk::UdpBinding& ABinding, const std::string& AMessage,
                              const std::string& AExceptionClass);

  // Automatic update mode.
  void StartAutoMode();

  // Transfer progress of firmware uploads; called on the upload thread.
  void HttpWorkBegin(tk::WorkMode AWorkMode, std::int64_t AWorkCountMax);
  void HttpWork(tk::WorkMode AWorkMode, std::int64_t AWorkCount);
  void HttpWorkEnd(tk::WorkMode AWorkMode);

 private:
  friend struct TfrmMainTestAccess;  // tests look at the thread lists

  void CreateLayout();
  void ConnectEvents();

  TUploadThread* FUploadThread = nullptr;  // manual update road
  bool FAddingNodes = false;
  std::vector<TQueryThread*> FQueryThreads;    // started, not yet freed
  std::vector<TUploadThread*> FUploadThreads;  // automatic mode, not yet freed
};

extern TfrmMain* frmMain;
// The listed devices, one per device row of ListView1, in list order.
extern TZarnDeviceArray Devices;
// Addresses handled in the current discovery run.
extern tk::CaselessStringList ProcessedIPs;
extern bool AutoMode;
// A firmware transfer is being shown; read by upload threads.
extern std::atomic<bool> UploadInProgress;
