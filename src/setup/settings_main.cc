// Tidewell_Net_AutoLogin_settings: the settings window of the Start menu's
// "设置" and of the end of an interactive install. It runs elevated (its
// manifest asks for it: the data folder is for administrators only), takes
// the data folder over as the installer does, and shows the window.

#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/install.h"
#include "setup/settings_window.h"

int main() {
  // The tray's 设置… and the Start menu's: one window, brought forward.
  if (gui::focusOpenDialog("Tidewell_Net_AutoLogin_settings", "Tidewell_Net_AutoLogin 设置")) {
    return 0;
  }
  const Result<std::vector<std::string>> notices =
      install::prepareDataFolder(install::Role::Installer);
  if (!notices) {
    install::showMessage("无法使用数据文件夹：\n" + notices.error().Message, true);
    return 1;
  }
  install::noteInLog(*notices);
  for (const std::string& notice : *notices) {
    install::reportEvent(install::EventKind::Warning, notice);
  }
  return settings_window::run();
}
