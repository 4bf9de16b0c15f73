#include "platform/sim/SimWorkspace.h"

namespace platform::sim {

std::vector<RunningApp> SimWorkspace::runningApplications() {
  auto lk = world_.lock();
  std::vector<RunningApp> out;
  for (const auto& app : world_.apps) out.push_back(world_.running(app));
  return out;
}

std::vector<RunningApp> SimWorkspace::runningApplications(std::string_view bundleId) {
  auto lk = world_.lock();
  std::vector<RunningApp> out;
  for (const auto& app : world_.apps) {
    if (app.bundleId == bundleId) out.push_back(world_.running(app));
  }
  return out;
}

std::optional<RunningApp> SimWorkspace::frontmostApplication() {
  auto lk = world_.lock();
  for (const auto& app : world_.apps) {
    if (app.active) return world_.running(app);
  }
  return std::nullopt;
}

std::optional<RunningApp> SimWorkspace::application(pid_t pid) {
  auto lk = world_.lock();
  if (const World::App* app = world_.app(pid)) return world_.running(*app);
  return std::nullopt;
}

bool SimWorkspace::accessibilityDisplayShouldReduceMotion() {
  auto lk = world_.lock();
  return world_.reduceMotion;
}

void SimWorkspace::observeApplications(std::function<void(const AppNotice&)> callback) {
  auto lk = world_.lock();
  observers_.push_back(std::move(callback));
}

void SimWorkspace::notice(AppNotice::Kind kind, const RunningApp& app) {
  for (const auto& observer : observers_) {
    runtime_.mainLoop().perform([observer, n = AppNotice{kind, app}] { observer(n); });
  }
}

std::vector<WindowInfo> SimWindowServer::windowList(uint32_t options, uint32_t relativeTo) {
  auto lk = world_.lock();
  return world_.windowList(options, relativeTo);
}

std::vector<DisplayInfo> SimWindowServer::displays() {
  auto lk = world_.lock();
  std::vector<DisplayInfo> out;
  for (const SceneDisplay& d : world_.displays) {
    out.push_back(DisplayInfo{d.id, d.frame.origin.x, d.frame.origin.y, d.frame.size.width,
                              d.frame.size.height, d.scale});
  }
  return out;
}

std::optional<SessionInfo> SimWindowServer::session() {
  auto lk = world_.lock();
  if (!world_.session) return std::nullopt;
  return SessionInfo{world_.session->locked, world_.session->onConsole};
}

bool SimPermissions::screenCapturePreflight() {
  auto lk = world_.lock();
  return world_.screenCapture;
}

bool SimPermissions::requestScreenCapture() {
  auto lk = world_.lock();
  ++world_.screenCaptureRequests;
  return world_.screenCapture;
}

}  // namespace platform::sim
