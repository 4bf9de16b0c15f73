// The simulated desktop's pictures: window capture through the two paths, answered by a thread of
// the runtime as the capture framework answers; the real imaging libraries; and the recogniser the
// scene picks, Tesseract or one that reports exactly what the desktop drew.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/Capture.h"
#include "platform/DisplayStream.h"
#include "platform/Drawing.h"
#include "platform/Imaging.h"
#include "platform/Recognition.h"
#include "platform/Runtime.h"
#include "platform/sim/FrameworkQueue.h"
#include "platform/sim/Renderer.h"
#include "platform/sim/Scene.h"
#include "platform/sim/Scheduler.h"
#include "platform/sim/World.h"

namespace platform::sim {

// The capture calls the desktop counts.
enum class CaptureCall { kContent, kImage, kWindowListImage };

// Reports the lines the desktop drew into pictures it handed out, recognising a picture by its
// pixels; a picture redrawn at another size through imaging keeps its lines, since their boxes
// are fractions of the picture. A picture it did not draw is refused with an error.
class DrawnRecognizer final : public Recognizer {
 public:
  void remember(const Bitmap& picture, std::vector<platform::Observation> lines);
  void redrawn(const Bitmap& from, const Bitmap& to);
  // A display frame and its text layer: a part cut out of it pixel for pixel is recognised too,
  // with the lines that lie wholly inside the part.
  void rememberFrame(std::shared_ptr<const Bitmap> frame, std::vector<platform::Observation> lines);
  // Each recognition in turn takes this many seconds of the clock, the last repeating; none: at once.
  void delays(Runtime* runtime, std::vector<double> seconds);

  std::optional<std::vector<std::string>> supportedLanguages() override;
  Result recognize(const Bitmap& picture, const RecognitionRequest& request) override;

 private:
  struct Key {
    int width, height;
    size_t hash;
    friend bool operator==(const Key&, const Key&) = default;
  };
  static Key keyOf(const Bitmap& picture);
  std::shared_ptr<const std::vector<platform::Observation>> find(const Key& key);

  std::shared_ptr<const std::vector<platform::Observation>> cutFrom(const Bitmap& part);

  std::mutex mutex_;
  std::deque<std::pair<Key, std::shared_ptr<const std::vector<platform::Observation>>>> known_;  // newest first
  struct Frame {
    std::shared_ptr<const Bitmap> picture;
    std::vector<platform::Observation> lines;
  };
  std::deque<Frame> frames_;  // newest first
  Runtime* runtime_ = nullptr;
  std::vector<double> delays_;
  size_t recognitions_ = 0;
};

class SimPictures {
 public:
  // Answers come on a thread of `runtime`, due by `clock`, the runtime's own scheduler.
  SimPictures(const Scene& scene, World& world, Runtime& runtime, const Scheduler& clock);
  ~SimPictures();
  SimPictures(const SimPictures&) = delete;
  SimPictures& operator=(const SimPictures&) = delete;

  ScreenCapture& capture();
  // The framework's thread, which the desktop's capture streams answer on too.
  FrameworkQueue& queue();
  Imaging& imaging();
  Recognizer& recognizer();
  DisplayStreams& displayStreams();
  Drawing& drawing();
  // Capture calls served so far, refused ones included.
  int calls(CaptureCall kind);
  // Display streams whose capture runs now.
  int streamsRunning();

 private:
  class Capture;
  class DrawnImaging;
  class Streams;
  std::unique_ptr<Imaging> libraries_;
  std::unique_ptr<DrawnRecognizer> drawn_;  // only when the scene picks it
  std::unique_ptr<Recognizer> tesseract_;   // otherwise
  std::unique_ptr<DrawnImaging> imaging_;
  std::unique_ptr<FrameworkQueue> deliveries_;
  std::unique_ptr<Capture> capture_;
  std::unique_ptr<Streams> streams_;
  std::unique_ptr<Drawing> drawing_;
};

}  // namespace platform::sim
