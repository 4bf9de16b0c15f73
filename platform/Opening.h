// Opening applications and documents as the workspace does, and bringing a running application
// forward.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Workspace.h"

namespace platform {

struct OpenConfiguration {
  bool activates = true;  // the opened application comes to the front
};

// What an open call reports once: the application it opened, or the error that stopped it, with
// the error's localized description.
struct OpenResult {
  std::optional<RunningApp> app;
  std::optional<std::string> error;
};

// Called at most once, on a thread of the platform's, never the caller's. The system may never
// call it at all.
using OpenCompletion = std::function<void(OpenResult)>;

class Opening {
 public:
  virtual ~Opening() = default;
  // Where the application with exactly this bundle identifier is installed; absent when the
  // workspace knows none.
  virtual std::optional<std::string> applicationPath(std::string_view bundleId) = 0;
  // Opens the application whose bundle lies at `path`, starting it unless it runs already.
  // Returns at once; the outcome goes to `completion`.
  virtual void openApplication(const std::string& path, const OpenConfiguration& configuration,
                               OpenCompletion completion) = 0;
  // Opens each of `urls` (URL texts, "file://" ones for files) with the application at `path`,
  // starting it unless it runs. Returns at once; the outcome goes to `completion`.
  virtual void openURLs(const std::vector<std::string>& urls, const std::string& path,
                        const OpenConfiguration& configuration, OpenCompletion completion) = 0;
  // Brings the running application of `pid` to the front, without options. False when it cannot.
  bool activate(pid_t pid) { return activate(pid, 0); }
  // The same with the platform's activation options (kActivateIgnoringOtherApps).
  virtual bool activate(pid_t pid, uint32_t options) = 0;
  // Hides, or shows again, the running application of `pid`. False when it cannot.
  virtual bool hide(pid_t pid) = 0;
  virtual bool unhide(pid_t pid) = 0;
  // Runs the system tool at `path` with `arguments` as its argument list, never through a shell,
  // and waits until it exits. Its exit status; absent when it could not be started.
  virtual std::optional<int> run(const std::string& path, const std::vector<std::string>& arguments) = 0;
};

// Activation option: come forward even when another application is active.
inline constexpr uint32_t kActivateIgnoringOtherApps = 2;

}  // namespace platform
