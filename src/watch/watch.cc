/*
 * Watches the connection and logs in again when it drops, reaching clock, probe, login and sleep
 * through callbacks so that one turn can be run alone.
 */
#include "watch/watch.h"

#include <chrono>

bool isQuietWindow(const LocalTime& t) {
  return t.Weekday >= 1 && t.Weekday <= 5 && t.Hour >= 0 && t.Hour < 6;
}

bool shouldSkipLogin(const Config& cfg, const WatchSteps& steps) {
  if (!cfg.StudentMode) return false;
  if (!isQuietWindow(steps.Now())) return false;
  steps.PrintLine("🌙 学生模式：当前为禁网时段，暂停重连");
  return true;
}

void watchTurn(const Config& cfg, const WatchSteps& steps) {
  // The quiet-window test must come first: when it holds, && skips the probe.
  if (!shouldSkipLogin(cfg, steps) && !steps.IsNetworkOK()) {
    steps.PrintLine("⚠️ 检测到断网，正在重新登录...");
    steps.Login();
  }
  steps.Sleep();
}

void watchLoop(const Config& cfg, const WatchSteps& steps) {
  for (;;) watchTurn(cfg, steps);
}

bool isNetworkOK(http::Client& client, const std::string& probeURL) {
  return client.headStatus(probeURL, std::chrono::seconds(1)) == 204;
}
