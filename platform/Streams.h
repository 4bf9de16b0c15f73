// Capture streams of single windows: what the program uses to show a window as shared. A stream
// is made over a window filter (ScreenCapture::desktopIndependentWindow) and reports to its
// delegate when it stops on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Capture.h"
#include "platform/DisplayStream.h"
#include "platform/PlatformError.h"
#include "platform/Runtime.h"

namespace platform {

// The code in the capture framework's error domain of a stream the user stopped from the
// system's sharing menu.
inline constexpr int64_t kCaptureUserStopped = -3817;

class CaptureStream;

// Told about one stream. Held weakly by the platform: a delegate that is gone hears nothing.
class StreamDelegate {
 public:
  virtual ~StreamDelegate() = default;
  // `stream` stopped with `error` without being asked to. Any thread.
  virtual void streamStopped(const std::shared_ptr<CaptureStream>& stream, const PlatformError& error) = 0;
};

class CaptureStream {
 public:
  using StartDone = std::function<void(std::optional<PlatformError>)>;
  virtual ~CaptureStream() = default;
  // Adds the screen output whose frames arrive on `sampleQueue`; the error when it cannot.
  virtual std::optional<PlatformError> addScreenOutput(RunLoop& sampleQueue) = 0;
  // Starts the capture. Returns at once; `done` runs later on another thread, at most once, with
  // nothing on success or the error; a system that does not answer never calls it.
  virtual void startCapture(StartDone done) = 0;
  // Stops the capture without waiting for it; the delegate hears nothing of this stop.
  virtual void stopCapture() = 0;
};

class Streams {
 public:
  virtual ~Streams() = default;
  // A stream, not yet started, over `filter` with `configuration`, reporting to `delegate`.
  virtual std::shared_ptr<CaptureStream> makeStream(const WindowFilter& filter,
                                                    const StreamConfiguration& configuration,
                                                    std::weak_ptr<StreamDelegate> delegate) = 0;
};

}  // namespace platform
