#include "watch/watch.h"

#include <chrono>

bool isQuietWindow(const LocalTime& t) {
  return t.Weekday >= 1 && t.Weekday <= 5 && t.Hour >= 0 && t.Hour < 6;
}

std::int64_t quietWindowEnd(std::int64_t now, const Stamp& local) {
  return now + (6 * 3600 - (local.Hour * 3600 + local.Minute * 60 + local.Second));
}

bool shouldSkipLogin(const Config& cfg, const WatchSteps& steps) {
  if (!cfg.StudentMode) return false;
  if (!isQuietWindow(steps.Now())) return false;
  steps.PrintLine("🌙 学生模式：当前为禁网时段，暂停重连");
  return true;
}

void watchTurn(const Config& cfg, const WatchSteps& steps) {
  if (steps.BeforeTurn && !steps.BeforeTurn()) {
    // Nothing to probe or log in over until the link is back.
  } else if (shouldSkipLogin(cfg, steps)) {
    if (steps.OnQuiet) steps.OnQuiet();
  } else {
    const bool online = steps.IsNetworkOK();
    if (steps.OnProbe) steps.OnProbe(online);
    if (!online) {
      steps.PrintLine("⚠️ 检测到断网，正在重新登录...");
      const http::FetchResult result = steps.Login();
      if (steps.OnLogin) steps.OnLogin(result);
    }
  }
  steps.Sleep();
}

void watchLoop(const Config& cfg, const WatchSteps& steps) {
  for (;;) watchTurn(cfg, steps);
}

bool isNetworkOK(http::Client& client, const std::string& probeURL) {
  return client.headStatus(probeURL, std::chrono::seconds(1)) == 204;
}
