// The main window's debug log as its tests read it. For the test programs
// built with the windows (tfm_ui), once frmMain exists.
#pragma once

#include "Gui.h"
#include "uMain.h"

namespace tfmtest {

// The lines of the main window's debug log (its list box), oldest first.
inline const tk::StringList& Log() { return frmMain->ListBox1->Items(); }

}  // namespace tfmtest
