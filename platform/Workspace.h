// Running applications as the workspace reports them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct RunningApp {
  pid_t pid = 0;
  std::optional<std::string> bundleId;    // absent for processes without a bundle
  std::optional<std::string> name;        // the localized name
  std::optional<std::string> bundlePath;  // where the application's bundle lies
  bool active = false;                    // frontmost
  bool hidden = false;
  bool terminated = false;  // has quit but is still listed
  bool finishedLaunching = true;
};

// What the workspace's notification centre tells: an application came to the front, or one ended.
struct AppNotice {
  enum class Kind { kActivated, kTerminated };
  Kind kind = Kind::kActivated;
  std::optional<RunningApp> app;  // the application the notice names; absent when it names none
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  // Every listed application in the workspace's order, terminated ones included.
  virtual std::vector<RunningApp> runningApplications() = 0;
  // The listed applications whose bundle identifier is exactly `bundleId` (case counts), in the
  // workspace's order, terminated ones included; empty when none is.
  virtual std::vector<RunningApp> runningApplications(std::string_view bundleId) = 0;
  // The application that receives key events, if any.
  virtual std::optional<RunningApp> frontmostApplication() = 0;
  // The application of a process, if that process is a listed application.
  virtual std::optional<RunningApp> application(pid_t pid) = 0;
  // The user asked the system for reduced motion (an accessibility display setting).
  virtual bool accessibilityDisplayShouldReduceMotion() = 0;
  // From now on, every activation and termination is handed to `callback` on the main run loop,
  // one block per notice, in the order they happened. For the life of the process.
  virtual void observeApplications(std::function<void(const AppNotice&)> callback) = 0;
};

}  // namespace platform
