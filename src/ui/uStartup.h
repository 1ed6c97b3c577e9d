// Program start-up and end: the application's settings, the main window and
// the add-device dialog. Shared by the program and its tests.
#pragma once

#include <string>

// Sets up the application: title, scaling, window system. False with the
// reason when the window system cannot be opened.
bool InitializeApplication(std::string& error);

// Creates frmMain, the application's main form, in the mode chosen (automatic
// update mode or discovery), then frmAddNew, which calls into frmMain.
void CreateForms(bool StartInAutoMode = false);

// Frees the two windows in the other order: the dialog, then the main window.
void FreeForms();

// InitializeApplication, then CreateForms.
bool StartApplication(bool StartInAutoMode, std::string& error);
