// The services of the platform, reached through the one installed backend. Program code asks
// `platform::current()` and never knows which backend answers.
#pragma once

#include "platform/Accessibility.h"
#include "platform/Bundles.h"
#include "platform/CodeSigning.h"
#include "platform/Input.h"
#include "platform/Opening.h"
#include "platform/Permissions.h"
#include "platform/Process.h"
#include "platform/ProcessLoad.h"
#include "platform/Runtime.h"
#include "platform/Stdio.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"

namespace platform {

struct Platform {
  Runtime& runtime;
  ax::Accessibility& ax;
  Workspace& workspace;
  WindowServer& windows;
  Permissions& permissions;
  Process& process;
  LineReader& in;
  LineWriter& out;
  LineWriter& err;
  input::Events& events;
  input::Taps& taps;
  input::State& inputState;
  Opening& opening;
  Bundles& bundles;
  CodeSigning& signing;
  ProcessLoad& load;
};

// The installed backend. Only valid while one is installed.
Platform& current();

// Installs `p` for the lifetime of this guard and puts back the previous one after it.
class Install {
 public:
  explicit Install(Platform& p);
  ~Install();
  Install(const Install&) = delete;
  Install& operator=(const Install&) = delete;

 private:
  Platform* previous_;
};

// Picks and starts the backend for this process from its environment. On a configuration error
// (a scene that does not load, an unknown clock) it writes one line to standard error and exits
// with a non-zero status. The returned platform is installed and lives until the process ends.
Platform& start();

}  // namespace platform
