// Everything behind the seam in one object: the runtime, the simulated desktop and the standard
// streams, bundled as the Platform that program code reaches through platform::current().
#pragma once

#include <memory>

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
  };

  // The calling thread becomes the main thread of the runtime.
  Backend(const Scene& scene, Options options);
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  Platform& platform() { return *platform_; }
  SimRuntime& runtime() { return *runtime_; }
  Desktop& desktop() { return *desktop_; }

 private:
  class Process;
  std::unique_ptr<SimRuntime> runtime_;
  std::unique_ptr<FdLineReader> in_;
  std::unique_ptr<FdLineWriter> out_;
  std::unique_ptr<FdLineWriter> err_;
  std::unique_ptr<Process> process_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<Platform> platform_;
};

}  // namespace platform::sim
