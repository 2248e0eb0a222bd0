// Tidewell_Net_AutoLogin_edit: the Start menu's "Edit config.txt" and "View
// log". It runs elevated (its manifest asks for it: the data folder is for
// administrators only), opens the file in Notepad and waits for it to close.
// After an edit of config.txt it checks the file with the daemon's own
// reader (loadConfig) and restarts the service, then says in a message box
// what came of it.
//   Tidewell_Net_AutoLogin_edit config|log [--editor COMMAND] [--answer-to FILE]
// --editor: run COMMAND followed by the quoted path instead of Notepad;
// --answer-to: write the message to FILE instead of showing it (both for
// tests). Exit status 0 when the service restarted (or the log was shown).

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "platform/fs.h"
#include "platform/install.h"
#include "platform/process.h"
#include "platform/service.h"
#include "setup/settings.h"

namespace {

struct EditCommand {
  bool Config = true;
  std::string Editor;
  std::string AnswerTo;
};

Result<EditCommand> parseEditCommand(const std::vector<std::string>& args) {
  EditCommand c;
  if (args.size() < 2 || (args[1] != "config" && args[1] != "log")) {
    return fail("usage: Tidewell_Net_AutoLogin_edit config|log [--editor COMMAND] "
                "[--answer-to FILE]");
  }
  c.Config = args[1] == "config";
  for (std::size_t i = 2; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return fail(args[i] + " needs a value");
    if (args[i] == "--editor") {
      c.Editor = args[i + 1];
    } else if (args[i] == "--answer-to") {
      c.AnswerTo = args[i + 1];
    } else {
      return fail("unknown option " + args[i]);
    }
  }
  return c;
}

int answer(const EditCommand& c, const std::string& text, bool ok) {
  if (c.AnswerTo.empty()) {
    install::showMessage(text, !ok);
  } else {
    std::ofstream(c.AnswerTo, std::ios::binary) << text;
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  const Result<EditCommand> command = parseEditCommand(proc::arguments(argc, argv));
  if (!command) return answer({}, command.error().Message, false);
  const std::string editor =
      command->Editor.empty() ? "\"" + install::systemProgram("notepad.exe") + "\"" : command->Editor;

  const Result<std::vector<std::string>> notices =
      install::prepareDataFolder(install::Role::Installer);
  if (!notices) return answer(*command, "无法使用数据文件夹：\n" + notices.error().Message, false);
  for (const std::string& notice : *notices) {
    install::reportEvent(install::EventKind::Warning, notice);
  }
  const std::string folder = install::workingFolder();
  if (!command->Config) {
    const Result<void> shown =
        install::runAndWait(editor + " \"" + folder + "\\Tidewell_Net_AutoLogin.log\"");
    return shown ? 0 : answer(*command, shown.error().Message, false);
  }

  if (fs::fileStatus(std::string(kConfigFileName)) == fs::FileStatus::NotFound) {
    if (Result<void> made = install::replaceConfig(configTemplate()); !made) {
      return answer(*command, made.error().Message, false);
    }
  }
  if (Result<void> edited = install::runAndWait(editor + " \"" + folder + "\\config.txt\"");
      !edited) {
    return answer(*command, edited.error().Message, false);
  }
  // The daemon's own reading, with its own texts.
  const Result<Config> checked = loadConfig();
  Result<void> restarted;
  if (checked) restarted = install::restartService(service::kName, 10s);
  return answer(*command, editResultText(checked, restarted), checked && restarted);
}
