// The workspace, the window server and the permissions of the simulated desktop, answering from
// its world.
#pragma once

#include <functional>
#include <vector>

#include "platform/Permissions.h"
#include "platform/Runtime.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/sim/World.h"

namespace platform::sim {

class SimWorkspace final : public Workspace {
 public:
  SimWorkspace(World& world, Runtime& runtime) : world_(world), runtime_(runtime) {}
  std::vector<RunningApp> runningApplications() override;
  std::vector<RunningApp> runningApplications(std::string_view bundleId) override;
  std::optional<RunningApp> frontmostApplication() override;
  std::optional<RunningApp> application(pid_t pid) override;
  bool accessibilityDisplayShouldReduceMotion() override;
  void observeApplications(std::function<void(const AppNotice&)> callback) override;
  // Posts a notice to every observer on the main run loop. Called with the world's lock held.
  void notice(AppNotice::Kind kind, const RunningApp& app);

 private:
  World& world_;
  Runtime& runtime_;
  std::vector<std::function<void(const AppNotice&)>> observers_;  // under the world's lock
};

class SimWindowServer final : public WindowServer {
 public:
  explicit SimWindowServer(World& world) : world_(world) {}
  std::vector<WindowInfo> windowList(uint32_t options, uint32_t relativeTo) override;
  std::vector<DisplayInfo> displays() override;
  std::optional<SessionInfo> session() override;

 private:
  World& world_;
};

class SimPermissions final : public Permissions {
 public:
  explicit SimPermissions(World& world) : world_(world) {}
  bool screenCapturePreflight() override;
  bool requestScreenCapture() override;

 private:
  World& world_;
};

}  // namespace platform::sim
