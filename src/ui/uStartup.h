// Program start-up and end: the application's settings, the main window and
// the add-device dialog. Shared by the program and its GUI test programs.
#pragma once

#include <string>

// Sets up the application: title, scaling, window system. False with the
// reason when the window system cannot be opened.
bool InitializeApplication(std::string& error);

// InitializeApplication, then creates frmMain and frmAddNew.
bool StartApplication(std::string& error);

// Frees the two windows after the event loop has ended.
void EndApplication();
