#include "status/face.h"

namespace {

// The service manager's numbers (winsvc.h), which this side does not include.
constexpr int kStopped = 1, kStartPending = 2, kStopPending = 3, kRunning = 4,
              kContinuePending = 5, kPausePending = 6, kPaused = 7;

// The settings window (the Start menu's and the tray's 设置).
constexpr std::string_view kOpenSettings = "在“设置”里";

Face serviceFace(ServiceState service) {
  switch (service) {
    case ServiceState::NotInstalled:
      return {Look::Stopped, "服务没有安装", "Tidewell_Net_AutoLogin 服务没有安装，不会自动登录",
              "请重新运行安装程序"};
    case ServiceState::Stopped:
      return {Look::Stopped, "服务已停止", "Tidewell_Net_AutoLogin 服务没有运行，不会自动登录",
              std::string(kOpenSettings) + "点“保存并重启服务”"};
    case ServiceState::Stopping:
      return {Look::Stopped, "服务正在停止", "Tidewell_Net_AutoLogin 服务正在停止，不会自动登录", ""};
    case ServiceState::Starting:
    case ServiceState::Running:
      return {Look::Offline, "服务正在启动", "Tidewell_Net_AutoLogin 服务正在启动", ""};
    case ServiceState::Unknown:
      break;
  }
  return {Look::Stopped, "无法查询服务", "无法向 Windows 查询 Tidewell_Net_AutoLogin 服务的状态", ""};
}

Look lookOf(const DaemonStatus& s) {
  switch (s.Kind) {
    case StatusKind::Online: return Look::Online;
    case StatusKind::Quiet: return Look::Quiet;
    case StatusKind::Waiting:
    case StatusKind::Refused: return Look::Settings;
    case StatusKind::Offline:
      return s.Last == LoginKind::Answered && s.AnswerFailed ? Look::Refused : Look::Offline;
    case StatusKind::Fault:
    case StatusKind::Paused: return Look::Fault;
    case StatusKind::Starting: break;
  }
  return Look::Offline;
}

std::string adviceOf(const DaemonStatus& s) {
  switch (s.Kind) {
    case StatusKind::Waiting: return std::string(kOpenSettings) + "填写账号和密码并保存";
    case StatusKind::Refused: return std::string(kOpenSettings) + "改正后保存";
    case StatusKind::Offline:
      if (s.Last != LoginKind::Answered || !s.AnswerFailed) return {};
      // A correct password is not to be changed because the internet does
      // not answer: only a refusal points at the settings.
      switch (answerReading(s.Answer)) {
        case AnswerReading::Refusal:
          return "看看认证服务器的回答；账号、密码或运营商不对时，" + std::string(kOpenSettings) +
                 "改正后保存";
        case AnswerReading::LoggedIn:
          return "账号和密码没有问题，不用改：可能是校园网的出口或检测外网用的网站出了问题，"
                 "程序会一直检测";
        case AnswerReading::Unknown:
          break;
      }
      return "看看认证服务器的回答说了什么";
    case StatusKind::Starting:
    case StatusKind::Online:
    case StatusKind::Quiet:
    case StatusKind::Fault:
    case StatusKind::Paused:
      break;
  }
  return {};
}

}  // namespace

ServiceState serviceStateOf(int code) {
  switch (code) {
    case 0: return ServiceState::NotInstalled;
    case kStopped: return ServiceState::Stopped;
    case kStartPending:
    case kContinuePending: return ServiceState::Starting;
    case kRunning: return ServiceState::Running;
    case kStopPending:
    case kPausePending:
    case kPaused: return ServiceState::Stopping;
    default: return ServiceState::Unknown;
  }
}

std::string_view serviceStateText(ServiceState state) {
  switch (state) {
    case ServiceState::NotInstalled: return "未安装";
    case ServiceState::Stopped: return "已停止";
    case ServiceState::Starting: return "正在启动";
    case ServiceState::Running: return "运行中";
    case ServiceState::Stopping: return "正在停止";
    case ServiceState::Unknown: break;
  }
  return "无法查询";
}

Face faceOf(ServiceState service, const std::optional<DaemonStatus>& status,
            const LocalClock& local) {
  if (!status || (service != ServiceState::Running && service != ServiceState::Starting)) {
    return serviceFace(service);
  }
  // The daemon's words for missing settings name config.txt; here the
  // settings window is where they are filled in, as the advice says.
  const std::string text = status->Kind == StatusKind::Waiting ? "等待设置：账号和密码还没有填写"
                                                              : statusText(*status, local);
  return {lookOf(*status), std::string(statusTitle(*status)), text, adviceOf(*status)};
}
