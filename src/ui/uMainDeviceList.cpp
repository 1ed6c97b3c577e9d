// The device list: query reports inserted under their domain headers, the
// status line and legend, and the list's selection rules.
#include "uMain.h"

void TfrmMain::QueryResult(TZarnDevice, std::string, std::int32_t, std::int32_t, bool) {}
void TfrmMain::UpdateDeviceCounts() {}
std::int32_t TfrmMain::DeviceIndexOfRow(std::int32_t) { return -1; }
void TfrmMain::ListView1SelectItem(tk::ListView*, tk::ListItem*, bool) {}
void TfrmMain::SelectDomainNodes(tk::ListItem*) {}
void TfrmMain::ListView1Change(tk::ListItem*, tk::ItemChange) {}
void TfrmMain::ListView1KeyDown(std::uint16_t&, tk::ShiftState) {}
void TfrmMain::ListView1MouseUp(tk::MouseButton, tk::ShiftState, int, int) {}
