// Tidewell_Net_AutoLogin_edit: the Start menu's "编辑 config.txt" and
// "查看日志". It runs elevated (its manifest asks for it: the data folder is
// for administrators only). The log opens in Notepad. config.txt is never
// edited in place: a copy opens in Notepad, and only once Notepad is closed
// and the copy passes the daemon's own checks does it replace config.txt
// and the service restart; a message box says what came of it.
//   Tidewell_Net_AutoLogin_edit config|log
// Test builds also take --editor COMMAND (run COMMAND and the quoted path
// instead of Notepad) and --answer-to FILE (write the message there instead
// of showing it). Exit status 0 when the service restarted (or the log was
// shown).

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "platform/install.h"
#include "platform/process.h"
#include "platform/service.h"
#include "setup/settings.h"

namespace {

// The copy the editor gets, beside config.txt in the administrators' folder.
constexpr std::string_view kCopy = "config.edit.txt";

struct EditCommand {
  bool Config = true;
  std::string Editor;
  std::string AnswerTo;
};

Result<EditCommand> parseEditCommand(const std::vector<std::string>& args) {
  EditCommand c;
  if (args.size() < 2 || (args[1] != "config" && args[1] != "log")) {
    return fail("usage: Tidewell_Net_AutoLogin_edit config|log");
  }
  c.Config = args[1] == "config";
  for (std::size_t i = 2; i < args.size(); i += 2) {
#ifdef TIDEWELL_TEST_SEAMS
    if (i + 1 >= args.size()) return fail(args[i] + " needs a value");
    if (args[i] == "--editor") {
      c.Editor = args[i + 1];
      continue;
    }
    if (args[i] == "--answer-to") {
      c.AnswerTo = args[i + 1];
      continue;
    }
#endif
    return fail("unknown option " + args[i]);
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

// A file of the data folder, never read through a link; nullopt where
// there is none.
std::optional<std::string> ownFile(std::string_view name) {
  return install::readOwnFile(std::wstring(name.begin(), name.end()), kMaxConfigBytes);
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
  install::noteInLog(*notices);
  for (const std::string& notice : *notices) {
    install::reportEvent(install::EventKind::Warning, notice);
  }
  const std::string folder = install::workingFolder();
  if (!command->Config) {
    const Result<void> shown =
        install::runAndWait(editor + " \"" + folder + "\\Tidewell_Net_AutoLogin.log\"");
    return shown ? 0 : answer(*command, editorFailedText(shown.error().Message), false);
  }

  const std::string current = ownFile("config.txt").value_or(std::string(configTemplate()));
  // What the user typed last time and the check refused, where it is kept;
  // else config.txt as it stands.
  const std::optional<std::string> kept = ownFile(kCopy);
  const std::string before = kept.value_or(current);
  if (!kept) {
    if (Result<void> made = install::replaceFile(kCopy, before); !made) {
      return answer(*command, made.error().Message, false);
    }
  }
  const auto started = std::chrono::steady_clock::now();
  const Result<void> edited = install::runAndWait(editor + " \"" + folder + "\\" + std::string(kCopy) + "\"");
  const auto inEditor = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  const std::string after = ownFile(kCopy).value_or(before);
  if (!edited) {
    if (!kept) install::removeFile(kCopy);
    return answer(*command, editorFailedText(edited.error().Message), false);
  }
  if (after == before && editorReturnedAtOnce(inEditor)) {
    if (!kept) install::removeFile(kCopy);
    return answer(*command, editUnchangedText(true), false);
  }
  if (after == current) {
    install::removeFile(kCopy);
    return answer(*command, editUnchangedText(false), true);
  }
  // The daemon's own reading, with its own texts, before anything changes;
  // what it refuses stays in the copy for the next time.
  const Result<Config> checked = parseConfigText(after);
  Result<void> restarted;
  if (checked) {
    install::removeFile(kCopy);
    restarted = install::replaceConfig(after);
  }
  if (checked && restarted) restarted = install::restartService(service::kName, 10s);
  return answer(*command, editResultText(checked, restarted), checked && restarted);
}
