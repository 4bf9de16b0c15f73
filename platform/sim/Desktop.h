// The simulated desktop: applications with their accessibility trees, windows, the session and
// the permissions, as a scene describes them, answering through the seam's interfaces.
#pragma once

#include <memory>

#include "platform/Accessibility.h"
#include "platform/Permissions.h"
#include "platform/Runtime.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/sim/Scene.h"

namespace platform::sim {

class Desktop {
 public:
  // Builds the world of `scene`. Calls that wait (latency, hung applications) wait on `runtime`.
  Desktop(const Scene& scene, Runtime& runtime);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  ax::Accessibility& accessibility();
  Workspace& workspace();
  WindowServer& windowServer();
  Permissions& permissions();

  // Starts the timeline: its items fire at their times on the runtime's clock.
  void startTimeline();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::sim
