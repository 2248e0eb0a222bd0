#pragma once

// The settings window (Windows only): the Win32 side of setup/form.h.
namespace gui {

// Shows the window over the data folder, which the caller has prepared
// and entered, until it is closed; returns the exit status.
int runSettingsWindow();

}  // namespace gui
