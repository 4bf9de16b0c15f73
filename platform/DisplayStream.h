// A live stream of one display's pictures, limited to the windows of one application: the capture
// framework's stream with its start completion, its samples on a queue of the caller's naming, its
// stop, and its notice when it stops on its own with an error.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bitmap.h"
#include "platform/PlatformError.h"

namespace platform {

// Four-character code of 32-bit pixels in the order blue, green, red, alpha.
inline constexpr uint32_t kPixelFormatBGRA = 0x42475241;

// Frame status of a sample, as the framework numbers it: a complete new frame; nothing changed.
inline constexpr int64_t kFrameComplete = 0;
inline constexpr int64_t kFrameIdle = 1;

// One display, showing only the windows of one application.
struct StreamFilter {
  uint32_t display = 0;
  pid_t application = 0;
};

struct StreamConfiguration {
  int width = 0, height = 0;          // pixels of each frame
  double minimumFrameInterval = 0;    // seconds between frames at least
  int queueDepth = 3;                 // frames in flight
  bool showsCursor = true;
  bool capturesAudio = false;
  uint32_t pixelFormat = kPixelFormatBGRA;
};

struct StreamSample {
  bool screen = true;  // a sample of the screen output, not of another kind
  bool valid = true;
  std::optional<int64_t> status;       // the frame status attached to it; nothing when none is
  std::shared_ptr<const Bitmap> image;  // the frame's pixels; null when the sample has none
};

class DisplayStream {
 public:
  using Started = std::function<void(std::optional<PlatformError>)>;
  using Handler = std::function<void(const StreamSample&)>;

  virtual ~DisplayStream() = default;
  // Samples go to `handler`, one at a time, on a serial queue named `queue`. The error when the
  // output cannot be added.
  virtual std::optional<PlatformError> addOutput(const std::string& queue, Handler handler) = 0;
  // Returns at once; `done` runs later on another thread, once, with nothing when capture runs.
  // A system that does not answer never calls it.
  virtual void startCapture(Started done) = 0;
  // Ends capture: no sample is handed over once this returns. Idempotent; any thread.
  virtual void stopCapture() = 0;
};

class DisplayStreams {
 public:
  using Stopped = std::function<void(const PlatformError&)>;

  virtual ~DisplayStreams() = default;
  // A stream, not yet started. `stopped` runs on another thread when the stream ends on its own
  // with an error; after that no sample comes.
  virtual std::shared_ptr<DisplayStream> create(const StreamFilter& filter, const StreamConfiguration& configuration,
                                                Stopped stopped) = 0;
};

}  // namespace platform
