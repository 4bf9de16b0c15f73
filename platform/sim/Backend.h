// Everything behind the seam in one object: the runtime, the simulated desktop and the standard
// streams, bundled as the Platform that program code reaches through platform::current().
#pragma once

#include <memory>
#include <optional>

#include "platform/Platform.h"
#include "platform/sim/Desktop.h"
#include "platform/sim/FdStreams.h"
#include "platform/sim/Scene.h"
#include "platform/sim/SimRuntime.h"

namespace platform::sim {

class Backend {
 public:
  struct Options {
    ClockKind clock = ClockKind::kVirtual;
    int inputFd = 0;
    int outputFd = 1;
    int errorFd = 2;
    // Tests only: a random real-time delay before each thread takes part, to show that runs do
    // not depend on how the machine starts threads.
    int startJitterMicros = 0;
    // Where the host's lines come from: the scene's choice unless set here.
    std::optional<bool> hostFromTimeline;
    // A test's control channel (a descriptor open for reading and writing); -1 for none.
    int controlFd = -1;
    // Whether the desktop keeps its journal: a program whose journal nothing can read keeps none,
    // for it grows with every event for as long as the process lives.
    bool journal = true;
  };

  // The calling thread becomes the main thread of the runtime. Throws SceneError when the scene
  // cannot run this way (host lines in its timeline while the host writes to standard input).
  Backend(Scene scene, Options options);
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  Platform& platform() { return *platform_; }
  SimRuntime& runtime() { return *runtime_; }
  Desktop& desktop() { return *desktop_; }
  // How often the program took itself out of activation.
  int activationProhibitions() const;

 private:
  class Process;
  Scene known_;  // the ids, pids and session that control commands may name; empty without a channel
  std::unique_ptr<SimRuntime> runtime_;
  std::unique_ptr<LineReader> in_;
  std::unique_ptr<FdLineWriter> out_;
  std::unique_ptr<FdLineWriter> err_;
  std::unique_ptr<Process> process_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<script::Scripting> scripting_;
  std::unique_ptr<Scheduler::Control> control_;
  std::unique_ptr<Platform> platform_;
};

}  // namespace platform::sim
