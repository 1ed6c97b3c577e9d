// The two action buttons of the device list: password entry and update start.
#include "uMain.h"

void TfrmMain::btnPasswordClick() {}
void TfrmMain::btnUpdateClick() {}
void TfrmMain::StartUpload(TZarnDeviceArray) {}
