// What the add-device dialog needs of the main window, handed to the dialog
// when it is created: the dialog knows the window by these calls only.
#pragma once

#include <string>

#include "uDeviceAnnouncement.h"
#include "uQueryOptions.h"

class TAddNewHost {
 public:
  // True, with the error to show, when the address is listed or was handled
  // in this discovery run; false for an empty address.
  virtual bool IsDuplicate(const std::string& Address, std::string& ErrorText) = 0;
  // Appends a line to the debug log.
  virtual void AddLogLine(const std::string& Line) = 0;
  // Starts the query of a device; its reports reach the dialog through the
  // window.
  virtual void StartQueryThread(const TDeviceAnnouncement& Announced,
                                const TQueryOptions& Options) = 0;

 protected:
  ~TAddNewHost() = default;
};
