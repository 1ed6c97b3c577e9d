// Thread clean-up and upload progress: the transfer events of upload clients,
// the four window messages, end-of-thread handlers and status reports.
#include "uMain.h"

void TfrmMain::HttpWorkBegin(tk::WorkMode, std::int64_t) {}
void TfrmMain::HttpWork(tk::WorkMode, std::int64_t) {}
void TfrmMain::HttpWorkEnd(tk::WorkMode) {}
void TfrmMain::LMThreadCleanup(const tk::Message&) {}
void TfrmMain::LMUploadStart(const tk::Message&) {}
void TfrmMain::LMUploadProgress(const tk::Message&) {}
void TfrmMain::LMUploadEnd(const tk::Message&) {}
void TfrmMain::QueryThreadTerminated(tk::Thread*) {}
void TfrmMain::UploadThreadTerminated(tk::Thread*) {}
void TfrmMain::UploadStatus(TUploadStatus) {}
void TfrmMain::btnCancelClick() {}
