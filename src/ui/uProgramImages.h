// Indexes of the program's image list (tk::ProgramImageList, the main
// window's ImageList1): each picture has one meaning wherever the window
// shows it, in the device list, its legend or on a page.
#pragma once

inline constexpr int ImageFailed = 0;       // the query of the device failed
inline constexpr int ImageLocked = 1;       // a login is required and no password is known
inline constexpr int ImageHeader = 2;       // a domain header row
inline constexpr int ImageFinal = 3;        // the device runs the final firmware
inline constexpr int ImageCanUpdate = 4;    // a supported firmware: the device can be updated
inline constexpr int ImageUnsupported = 5;  // the firmware version is not supported
inline constexpr int ImageWarning = 6;      // the automatic mode notice
