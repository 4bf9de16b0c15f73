// The live picture of one application's windows on one display, at up to 10 frames a second: the
// newest complete frame, and which parts of the screen changed between two frames in a row. The
// watch mode owns the only one.
//
// Main thread: creation, start, latest, stop, the owner's fields, and every call of done and
// onChange. Samples come on the queue "tavrin-watch-frames"; the platform's completions on its own
// threads. Completions keep the stream alive, so one that comes late finds it whole.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/Frames.h"
#include "platform/Accessibility.h"
#include "platform/DisplayStream.h"
#include "platform/PlatformError.h"
#include "platform/Platform.h"

namespace tavrin {

class FrameStream : public std::enable_shared_from_this<FrameStream> {
 public:
  // Frames at most this often, in seconds; their width in pixels at most; frames in flight.
  static constexpr double INTERVAL = 0.1;
  static constexpr double MAX_WIDTH = 2560, MAX_SCALE = 2;
  static constexpr int QUEUE_DEPTH = 5;
  static constexpr const char* QUEUE = "tavrin-watch-frames";

  using Done = std::function<void(std::optional<std::string>)>;

  static std::shared_ptr<FrameStream> create();
  ~FrameStream();
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;

  // Starts capture of `pid`'s windows on the display holding `near` (else the first display).
  // Returns at once; `done` runs once on the main queue: nothing once capture runs, else why not.
  // A stream starts once: a second start is refused through done.
  void start(pid_t pid, std::optional<platform::ax::Point> near, Done done);
  // The newest complete frame; nothing before the first and after stop().
  std::optional<Frames::Frame> latest();
  // Ends capture, also one whose start has not completed yet: that one is stopped as it comes.
  void stop();

  // True from a completed start until stop() or the system stops the stream.
  // Atomic: the event tap's thread asks it too.
  std::atomic<bool> running{false};
  // Changed screen rectangles (global points), on the main queue. Set before start.
  std::function<void(std::vector<platform::ax::Rect>)> onChange;
  // Diagnostics; also called on the platform's thread, so it must be thread-safe. Set before start.
  std::function<void(std::string)> debug;

 private:
  FrameStream();
  // Runs `block` on the main queue.
  void onMain(std::function<void()> block);
  void begin(std::shared_ptr<platform::DisplayStream> stream, Done done);
  void sample(const platform::StreamSample& sample);

  platform::Platform& platform_;
  std::unique_ptr<platform::Mutex> lock_;
  // Guarded by lock_.
  std::optional<Frames::Frame> last_;
  platform::ax::Rect screen_;
  std::optional<Frames::Thumb> thumb_;
  std::map<int64_t, int64_t> counts_;
  // Main thread only.
  std::shared_ptr<platform::DisplayStream> stream_;
  bool started_ = false, stopped_ = false;
};

}  // namespace tavrin
