// Automatic update mode: the decision per queried device, one upload thread
// per device, and the Auto Mode page's count, indicator and upload lines.
#include "uMain.h"

void TfrmMain::StartAutoMode() {}
void TfrmMain::AutoUpdateDevice(std::string, TZarnDevice) {}
void TfrmMain::UpdateActiveUploads() {}
void TfrmMain::AddUploadControls(tk::ThreadId, const std::string&) {}
void TfrmMain::SetUploadProgress(tk::ThreadId, std::int32_t, std::int64_t) {}
void TfrmMain::RemoveUploadControls(tk::ThreadId) {}
