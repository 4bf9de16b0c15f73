// The services of the platform, reached through the one installed backend. Program code asks
// `platform::current()` and never knows which backend answers.
#pragma once

#include "platform/Accessibility.h"
#include "platform/Bundles.h"
#include "platform/CodeSigning.h"
#include "platform/Input.h"
#include "platform/Capture.h"
#include "platform/DisplayStream.h"
#include "platform/Drawing.h"
#include "platform/Imaging.h"
#include "platform/Opening.h"
#include "platform/Pasteboard.h"
#include "platform/Permissions.h"
#include "platform/Process.h"
#include "platform/ProcessLoad.h"
#include "platform/Recognition.h"
#include "platform/Runtime.h"
#include "platform/Scripting.h"
#include "platform/Stdio.h"
#include "platform/Streams.h"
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
  ScreenCapture& capture;
  Imaging& imaging;
  Recognizer& recognizer;
  Opening& opening;
  Bundles& bundles;
  CodeSigning& signing;
  ProcessLoad& load;
  Streams& streams;
  DisplayStreams& displayStreams;
  Drawing& drawing;
  Pasteboard& pasteboard;
  script::Scripting& scripting;
  script::Events& scriptEvents;
};

// Services to put in front of a backend's own; a null one keeps the backend's.
struct Replacements {
  Runtime* runtime = nullptr;
  ax::Accessibility* ax = nullptr;
  Workspace* workspace = nullptr;
  WindowServer* windows = nullptr;
  Process* process = nullptr;
  LineReader* in = nullptr;
  LineWriter* out = nullptr;
  Streams* streams = nullptr;
  Recognizer* recognizer = nullptr;
  Pasteboard* pasteboard = nullptr;
  script::Scripting* scripting = nullptr;
  script::Events* scriptEvents = nullptr;
};

// `base` with the services of `with` in place of its own, so a stand-in for one service (a
// recording one, say) is put in front without naming the others.
inline Platform replaced(Platform& base, const Replacements& with) {
  auto pick = [](auto* replacement, auto& own) -> decltype(own) { return replacement ? *replacement : own; };
  return Platform{pick(with.runtime, base.runtime), pick(with.ax, base.ax),
                  pick(with.workspace, base.workspace), pick(with.windows, base.windows),
                  base.permissions, pick(with.process, base.process),
                  pick(with.in, base.in), pick(with.out, base.out),
                  base.err, base.events, base.taps, base.inputState,
                  base.capture, base.imaging, pick(with.recognizer, base.recognizer),
                  base.opening, base.bundles, base.signing, base.load,
                  pick(with.streams, base.streams), base.displayStreams, base.drawing,
                  pick(with.pasteboard, base.pasteboard),
                  pick(with.scripting, base.scripting), pick(with.scriptEvents, base.scriptEvents)};
}

// The installed backend. Only valid while one is installed.
Platform& current();

// Sleeps on the installed backend's clock, the virtual one under test.
void pause(double seconds);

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
