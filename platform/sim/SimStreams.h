// The simulated desktop's capture streams: made over one window, started on the framework's
// thread as the scene says, stopped by the program or by a stop of the window's sharing (a world
// change), which the stream's delegate hears of on the framework's thread. Streams send no frames:
// nothing in the program reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Streams.h"
#include "platform/sim/FrameworkQueue.h"
#include "platform/sim/Scene.h"
#include "platform/sim/World.h"

namespace platform::sim {

// One stream as the desktop knows it, for tests.
struct StreamFacts {
  uint32_t window = 0;
  StreamConfiguration configuration;
  bool output = false;   // a screen output was added
  bool running = false;  // started and not stopped since
  bool stopped = false;  // stopped by the program or by a sharing stop
};

class SimStreams final : public Streams, public StreamSink {
 public:
  SimStreams(const SceneStream& config, World& world, FrameworkQueue& queue);
  ~SimStreams() override;
  SimStreams(const SimStreams&) = delete;
  SimStreams& operator=(const SimStreams&) = delete;

  std::shared_ptr<CaptureStream> makeStream(const WindowFilter& filter, const StreamConfiguration& configuration,
                                            std::weak_ptr<StreamDelegate> delegate) override;
  void stopSharing(uint32_t window, const PlatformError& error) override;

  // Every stream made so far, in the order they were made.
  std::vector<StreamFacts> streams();

 private:
  class Stream;
  struct Record;
  // Whether a live window has that number now. With the world's lock held.
  bool alive(uint32_t window);

  const SceneStream config_;
  World& world_;
  FrameworkQueue& queue_;
  std::mutex mutex_;  // guards the records; taken after the world's lock, never before it
  std::vector<std::shared_ptr<Record>> records_;
};

}  // namespace platform::sim
