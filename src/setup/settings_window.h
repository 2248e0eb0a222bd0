#pragma once

// The settings window (Windows): the form, the status area and what its
// buttons do, over the dialog the platform draws.
namespace settings_window {

// Shows the window over the data folder, which the caller has prepared and
// entered, until it is closed; returns the exit status.
int run();

}  // namespace settings_window
