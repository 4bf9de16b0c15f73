#include "platform/sim/SimPictures.h"

#include <atomic>
#include <cmath>

#include "platform/linux/LinuxDrawing.h"
#include "platform/linux/LinuxImaging.h"
#include "platform/linux/TesseractRecognizer.h"

#include <cstring>

namespace platform::sim {

namespace {

// Pictures handed out recently enough to be recognised: a capture, its redrawn copy, a few more.
constexpr size_t kKnownPictures = 16;

PlatformError declined() {
  return PlatformError{std::string(kCaptureErrorDomain), kCaptureUserDeclined,
                       "The user declined screen capture for this application."};
}

}  // namespace

DrawnRecognizer::Key DrawnRecognizer::keyOf(const Bitmap& picture) {
  const std::string_view bytes(reinterpret_cast<const char*>(picture.pixels.data()), picture.pixels.size());
  return Key{picture.width, picture.height, std::hash<std::string_view>()(bytes)};
}

std::shared_ptr<const std::vector<platform::Observation>> DrawnRecognizer::find(const Key& key) {
  std::lock_guard lk(mutex_);
  for (const auto& [k, lines] : known_) {
    if (k == key) return lines;
  }
  return nullptr;
}

void DrawnRecognizer::remember(const Bitmap& picture, std::vector<platform::Observation> lines) {
  const Key key = keyOf(picture);
  auto shared = std::make_shared<const std::vector<platform::Observation>>(std::move(lines));
  std::lock_guard lk(mutex_);
  known_.emplace_front(key, std::move(shared));
  if (known_.size() > kKnownPictures) known_.pop_back();
}

void DrawnRecognizer::redrawn(const Bitmap& from, const Bitmap& to) {
  auto lines = find(keyOf(from));
  if (!lines) return;
  const Key key = keyOf(to);
  std::lock_guard lk(mutex_);
  known_.emplace_front(key, std::move(lines));
  if (known_.size() > kKnownPictures) known_.pop_back();
}

std::optional<std::vector<std::string>> DrawnRecognizer::supportedLanguages() {
  // The languages the desktop's texts are written in.
  return std::vector<std::string>{"ko-KR", "en-US"};
}

void DrawnRecognizer::rememberFrame(std::shared_ptr<const Bitmap> frame, std::vector<platform::Observation> lines) {
  std::lock_guard lk(mutex_);
  frames_.push_front({std::move(frame), std::move(lines)});
  if (frames_.size() > kKnownPictures) frames_.pop_back();
}

void DrawnRecognizer::delays(Runtime* runtime, std::vector<double> seconds) {
  std::lock_guard lk(mutex_);
  runtime_ = runtime;
  delays_ = std::move(seconds);
}

namespace {

uint32_t pixelAt(const Bitmap& b, int x, int y) {
  uint32_t v;
  std::memcpy(&v, b.pixels.data() + (size_t(y) * size_t(b.width) + size_t(x)) * 4, 4);
  return v;
}

// Where `part` lies in `whole` pixel for pixel, if it does. The part's row with the most changes
// of colour anchors the search, so that plain background rows do not match everywhere.
std::optional<std::pair<int, int>> placeOf(const Bitmap& part, const Bitmap& whole) {
  const int w = part.width, h = part.height;
  if (w < 1 || h < 1 || w > whole.width || h > whole.height) return std::nullopt;
  int anchor = 0, best = -1;
  for (int y = 0; y < h; ++y) {
    int changes = 0;
    for (int x = 1; x < w; ++x) changes += pixelAt(part, x, y) != pixelAt(part, x - 1, y);
    if (changes > best) best = changes, anchor = y;
  }
  const size_t rowBytes = size_t(w) * 4;
  const uint8_t* key = part.pixels.data() + size_t(anchor) * rowBytes;
  for (int y = anchor; y + (h - anchor) <= whole.height; ++y) {
    const uint8_t* row = whole.pixels.data() + size_t(y) * size_t(whole.width) * 4;
    for (int x = 0; x + w <= whole.width; ++x) {
      if (std::memcmp(row + size_t(x) * 4, key, rowBytes) != 0) continue;
      const int top = y - anchor;
      bool same = true;
      for (int r = 0; r < h && same; ++r) {
        same = std::memcmp(whole.pixels.data() + (size_t(top + r) * size_t(whole.width) + size_t(x)) * 4,
                           part.pixels.data() + size_t(r) * rowBytes, rowBytes) == 0;
      }
      if (same) return std::pair(x, top);
    }
  }
  return std::nullopt;
}

// A box of the whole picture (fractions, bottom-left origin) in the part at (x, y), when it lies
// wholly inside the part.
std::optional<TextBox> inPart(const TextBox& b, const Bitmap& whole, const Bitmap& part, int x, int y) {
  const double W = whole.width, H = whole.height, w = part.width, h = part.height;
  const double left = b.x * W - x, top = (1 - b.maxY()) * H - y;
  const double bw = b.width * W, bh = b.height * H;
  const double slack = 1e-6;
  if (left < -slack || top < -slack || left + bw > w + slack || top + bh > h + slack) return std::nullopt;
  return TextBox{left / w, 1 - (top + bh) / h, bw / w, bh / h};
}

}  // namespace

std::shared_ptr<const std::vector<platform::Observation>> DrawnRecognizer::cutFrom(const Bitmap& part) {
  std::deque<Frame> frames;
  {
    std::lock_guard lk(mutex_);
    frames = frames_;
  }
  for (const Frame& f : frames) {
    const std::optional<std::pair<int, int>> at = placeOf(part, *f.picture);
    if (!at) continue;
    auto out = std::make_shared<std::vector<platform::Observation>>();
    for (const platform::Observation& o : f.lines) {
      const std::optional<TextBox> box = inPart(o.box, *f.picture, part, at->first, at->second);
      if (!box) continue;
      platform::Observation line = o;
      line.box = *box;
      for (platform::Observation::Character& c : line.characters) {
        c.box = inPart(c.box, *f.picture, part, at->first, at->second).value_or(TextBox{});
      }
      out->push_back(std::move(line));
    }
    return out;
  }
  return nullptr;
}

Recognizer::Result DrawnRecognizer::recognize(const Bitmap& picture, const RecognitionRequest& request) {
  Runtime* runtime = nullptr;
  double delay = 0;
  {
    std::lock_guard lk(mutex_);
    if (!delays_.empty()) delay = delays_[std::min(recognitions_, delays_.size() - 1)];
    ++recognitions_;
    runtime = runtime_;
  }
  if (runtime && delay > 0) runtime->sleep(delay);
  auto lines = find(keyOf(picture));
  if (!lines) lines = cutFrom(picture);
  if (!lines) return PlatformError{"tavrin.sim", 1, "The simulated desktop did not draw this picture."};
  std::vector<platform::Observation> out;
  for (const platform::Observation& o : *lines) {
    if (o.box.height >= request.minimumTextHeight) out.push_back(o);
  }
  return out;
}

class SimPictures::Capture final : public ScreenCapture {
 public:
  Capture(const SceneCapture& config, World& world, FrameworkQueue& deliveries, DrawnRecognizer* drawn)
      : config_(config), world_(world), deliveries_(deliveries), drawn_(drawn) {}

  void shareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly, ContentDone done) override {
    ++counts_[int(CaptureCall::kContent)];
    answer(config_.content, std::move(done), [this, excludeDesktopWindows, onScreenWindowsOnly] {
      return std::optional<ShareableContent>(content(excludeDesktopWindows, onScreenWindowsOnly));
    });
  }

  WindowFilter desktopIndependentWindow(const SharedWindow& window) override {
    auto lk = world_.lock();
    return WindowFilter{window.id, {{0, 0}, window.frame.size}, scaleFor(world_, window.frame)};
  }

  void captureImage(const WindowFilter& filter, const ScreenshotConfiguration& configuration,
                    ImageDone done) override {
    ++counts_[int(CaptureCall::kImage)];
    const uint32_t number = filter.window;
    const int width = configuration.width, height = configuration.height;
    answer(config_.image, std::move(done), [this, number, width, height] {
      return draw(number, [&](const ax::Rect&) { return std::pair{width, height}; });
    });
  }

  bool hasWindowListImage() override { return config_.windowListImage; }

  std::optional<Bitmap> windowListImage(uint32_t listOptions, uint32_t window, uint32_t imageOptions) override {
    ++counts_[int(CaptureCall::kWindowListImage)];
    {
      auto lk = world_.lock();
      if (!config_.windowListImage || !world_.screenCapture) return std::nullopt;
    }
    // The desktop draws single windows only.
    if (listOptions != kWindowListIncludingWindow) return std::nullopt;
    return draw(window, [&](const ax::Rect& frame) {
      const double scale = imageOptions & kWindowImageBestResolution ? scaleFor(world_, frame) : 1;
      return std::pair{int(std::lround(frame.size.width * scale)), int(std::lround(frame.size.height * scale))};
    });
  }

  int calls(CaptureCall kind) const { return counts_[int(kind)]; }
  const SceneCapture& config() const { return config_; }

 private:
  // Answers `done` on the framework's thread as `how` says, with `value()` made when it answers:
  // a refusal while screen capture is not allowed, the scene's error, neither, or the value.
  template <class Done, class Make>
  void answer(const SceneCompletion& how, Done done, Make value) {
    using Kind = SceneCompletion::Kind;
    if (how.kind == Kind::kNever) return;
    deliveries_.post(how.after, [this, how, done = std::move(done), value = std::move(value)] {
      bool allowed;
      {
        auto lk = world_.lock();
        allowed = world_.screenCapture;
      }
      if (!allowed) return done(std::nullopt, declined());
      if (how.kind == Kind::kError) return done(std::nullopt, how.error);
      if (how.kind == Kind::kEmpty) return done(std::nullopt, std::nullopt);
      auto made = value();
      if (!made) {
        return done(std::nullopt, PlatformError{std::string(kCaptureErrorDomain), kCaptureNoSource,
                                                "The window to capture is no longer there."});
      }
      done(std::move(made), std::nullopt);
    });
  }

  ShareableContent content(bool excludeDesktopWindows, bool onScreenWindowsOnly) {
    auto lk = world_.lock();
    ShareableContent out;
    std::vector<pid_t> owners;
    for (const World::Placed& p : world_.stack()) {
      const World::Window& w = *p.window;
      if (!w.number || (excludeDesktopWindows && w.layer <= kDesktopIconLayer)) continue;
      const bool on = world_.onScreen(*p.app, w);
      if (onScreenWindowsOnly && !on) continue;
      out.windows.push_back(SharedWindow{*w.number, p.app->pid, w.title, w.frame, on, w.layer});
      owners.push_back(p.app->pid);
    }
    // Applications come with the windows they own in this answer.
    for (const World::App& a : world_.apps) {
      if (std::find(owners.begin(), owners.end(), a.pid) != owners.end())
        out.applications.push_back(SharedApplication{a.pid, a.bundleId.value_or(""), a.name.value_or("")});
    }
    for (const SceneDisplay& d : world_.displays) out.displays.push_back(SharedDisplay{d.id, d.frame});
    return out;
  }

  // The window numbered `number` drawn at the pixel size `size(frame)` gives; nothing when no
  // such window lives.
  template <class Size>
  std::optional<Bitmap> draw(uint32_t number, Size size) {
    Sketch s;
    std::pair<int, int> pixels;
    {
      auto lk = world_.lock();
      const World::App* owner = nullptr;
      const World::Window* window = nullptr;
      for (const World::App& a : world_.apps) {
        for (const World::Window& w : a.windows) {
          if (!a.terminated && w.alive && w.number == number) {
            owner = &a;
            window = &w;
          }
        }
      }
      if (!window) return std::nullopt;
      s = sketch(world_, *owner, *window);
      pixels = size(window->frame);
    }
    Rendering r = render(s, pixels.first, pixels.second);
    if (drawn_) drawn_->remember(r.picture, std::move(r.lines));
    return std::move(r.picture);
  }

  const SceneCapture config_;
  World& world_;
  FrameworkQueue& deliveries_;
  DrawnRecognizer* drawn_;
  std::atomic<int> counts_[3] = {};
};

// The real libraries; a picture the desktop drew keeps its lines when it is redrawn.
class SimPictures::DrawnImaging final : public Imaging {
 public:
  DrawnImaging(Imaging& libraries, DrawnRecognizer* drawn) : libraries_(libraries), drawn_(drawn) {}
  std::optional<std::vector<uint8_t>> encodeJpeg(const Bitmap& picture, int quality) override {
    return libraries_.encodeJpeg(picture, quality);
  }
  std::optional<Bitmap> decodeJpeg(std::span<const uint8_t> bytes, uint64_t maxPixels) override {
    return libraries_.decodeJpeg(bytes, maxPixels);
  }
  std::optional<Bitmap> readImageFile(const std::string& path, uint64_t maxPixels) override {
    return libraries_.readImageFile(path, maxPixels);
  }
  std::optional<ImageSize> readImageSize(const std::string& path) override {
    return libraries_.readImageSize(path);
  }
  std::optional<Bitmap> flatten(const Bitmap& picture, int width, int height) override {
    std::optional<Bitmap> out = libraries_.flatten(picture, width, height);
    if (out && drawn_) drawn_->redrawn(picture, *out);
    return out;
  }

 private:
  Imaging& libraries_;
  DrawnRecognizer* drawn_;
};

namespace {

// The desktop behind the windows of a display frame.
constexpr uint8_t kDesktopBlue = 0x6E, kDesktopGreen = 0x5A, kDesktopRed = 0x3C;

// `piece` over `onto` with its top-left corner at (x, y), both premultiplied.
void composite(Bitmap& onto, const Bitmap& piece, int x, int y) {
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(onto.width, x + piece.width), y1 = std::min(onto.height, y + piece.height);
  for (int py = y0; py < y1; ++py) {
    uint8_t* d = onto.at(x0, py);
    const uint8_t* s = piece.at(x0 - x, py - y);
    for (int px = x0; px < x1; ++px, d += 4, s += 4) {
      const unsigned keep = 255 - s[3];
      for (int c = 0; c < 4; ++c) d[c] = uint8_t(s[c] + (d[c] * keep + 127) / 255);
    }
  }
}

}  // namespace

// Display streams: each frame drawn from the desktop as it is when the frame is due, the
// application's windows on the display over the desktop's colour, on a thread of the stream's own
// named as its queue.
class SimPictures::Streams final : public DisplayStreams {
 public:
  Streams(const SceneCapture& config, World& world, Runtime& runtime, FrameworkQueue& deliveries,
          DrawnRecognizer* drawn)
      : config_(config), world_(world), runtime_(runtime), deliveries_(deliveries), drawn_(drawn) {}

  std::shared_ptr<DisplayStream> create(const StreamFilter& filter, const StreamConfiguration& configuration,
                                        Stopped stopped) override {
    return std::make_shared<Stream>(*this, filter, configuration, std::move(stopped));
  }

  int running() const { return running_; }

 private:
  class Stream final : public DisplayStream, public std::enable_shared_from_this<Stream> {
   public:
    Stream(Streams& owner, const StreamFilter& filter, const StreamConfiguration& configuration, Stopped stopped)
        : owner_(owner), filter_(filter), configuration_(configuration), stopped_(std::move(stopped)),
          wake_(owner.runtime_.semaphore(0)) {}

    std::optional<PlatformError> addOutput(const std::string& queue, Handler handler) override {
      if (owner_.config_.displayStreamOutput) return owner_.config_.displayStreamOutput;
      std::lock_guard lk(mutex_);
      queue_ = queue;
      handler_ = std::move(handler);
      return std::nullopt;
    }

    void startCapture(Started done) override {
      const SceneCompletion& how = owner_.config_.displayStream;
      if (how.kind == SceneCompletion::Kind::kNever) return;
      owner_.deliveries_.post(how.after, [self = shared_from_this(), how, done = std::move(done)] {
        bool allowed;
        {
          auto lk = self->owner_.world_.lock();
          allowed = self->owner_.world_.screenCapture;
        }
        if (!allowed) return done(declined());
        if (how.kind == SceneCompletion::Kind::kError) return done(how.error);
        self->begin();
        done(std::nullopt);
      });
    }

    void stopCapture() override {
      {
        std::lock_guard lk(mutex_);
        if (ended_) return;
        ended_ = true;
      }
      wake_->signal();
    }

   private:
    void begin() {
      std::lock_guard lk(mutex_);
      if (ended_ || thread_) return;
      ++owner_.running_;
      // The thread holds the stream only while it draws a frame: a stream its owner let go ends.
      thread_ = owner_.runtime_.spawn(queue_.empty() ? "stream" : queue_,
                                      [weak = weak_from_this(), wake = wake_, owner = &owner_] {
                                        serve(weak, *wake);
                                        --owner->running_;
                                      });
    }

    static void serve(const std::weak_ptr<Stream>& weak, Semaphore& wake) {
      double ran = 0;
      for (size_t n = 0;; ++n) {
        double interval;
        {
          std::shared_ptr<Stream> self = weak.lock();
          if (!self) return;
          interval = std::max(self->configuration_.minimumFrameInterval, 0.01);
        }
        wake.wait(interval);
        std::shared_ptr<Stream> self = weak.lock();
        if (!self) return;
        ran += interval;
        if (!self->tick(n, ran)) return;
      }
    }

    // One frame due; false once capture has ended.
    bool tick(size_t n, double ran) {
      Handler handler;
      {
        std::lock_guard lk(mutex_);
        if (ended_) return false;
        handler = handler_;
      }
      const std::optional<SceneCompletion>& stop = owner_.config_.displayStreamStop;
      if (stop && ran >= stop->after) {
        {
          std::lock_guard lk(mutex_);
          ended_ = true;
        }
        if (stopped_) stopped_(stop->error);
        return false;
      }
      const auto& statuses = owner_.config_.displayStreamStatuses;
      StreamSample sample;
      sample.status = statuses[n % statuses.size()];
      sample.image = frame();
      if (handler) handler(sample);
      return true;
    }

    // The display as it shows now, only the application's windows on it.
    std::shared_ptr<const Bitmap> frame() {
      World& world = owner_.world_;
      std::vector<std::pair<Sketch, ax::Rect>> windows;  // back to front
      ax::Rect screen;
      {
        auto lk = world.lock();
        for (const SceneDisplay& d : world.displays) {
          if (d.id == filter_.display) screen = d.frame;
        }
        for (const World::Placed& p : world.stack()) {
          if (p.app->pid != filter_.application || !world.onScreen(*p.app, *p.window)) continue;
          windows.emplace(windows.begin(), sketch(world, *p.app, *p.window), p.window->frame);
        }
      }
      auto out = std::make_shared<Bitmap>(configuration_.width, configuration_.height);
      for (size_t i = 0; i < out->pixels.size(); i += 4) {
        out->pixels[i] = kDesktopBlue;
        out->pixels[i + 1] = kDesktopGreen;
        out->pixels[i + 2] = kDesktopRed;
        out->pixels[i + 3] = 255;
      }
      const double k = configuration_.width / std::max(screen.size.width, 1.0);
      std::vector<platform::Observation> lines;
      const double W = out->width, H = out->height;
      for (const auto& [s, frame] : windows) {
        const Rendering r = render(s, int(std::lround(frame.size.width * k)), int(std::lround(frame.size.height * k)));
        const int x = int(std::lround((frame.origin.x - screen.origin.x) * k));
        const int y = int(std::lround((frame.origin.y - screen.origin.y) * k));
        composite(*out, r.picture, x, y);
        if (!owner_.drawn_) continue;
        // The window's text layer in fractions of the whole frame; lines off the display are not drawn.
        const double w = r.picture.width, h = r.picture.height;
        auto place = [&](const TextBox& b) {
          return TextBox{(x + b.x * w) / W, 1 - (y + (1 - b.maxY()) * h + b.height * h) / H, b.width * w / W,
                         b.height * h / H};
        };
        for (platform::Observation o : r.lines) {
          o.box = place(o.box);
          if (o.box.x < 0 || o.box.y < 0 || o.box.x + o.box.width > 1 || o.box.maxY() > 1) continue;
          for (platform::Observation::Character& c : o.characters) c.box = place(c.box);
          lines.push_back(std::move(o));
        }
      }
      if (owner_.drawn_) owner_.drawn_->rememberFrame(out, std::move(lines));
      return out;
    }

    Streams& owner_;
    const StreamFilter filter_;
    const StreamConfiguration configuration_;
    const Stopped stopped_;
    std::shared_ptr<Semaphore> wake_;
    std::mutex mutex_;  // never held across a wait or a call out
    std::string queue_;
    Handler handler_;
    bool ended_ = false;
    std::unique_ptr<Thread> thread_;
  };

  const SceneCapture& config_;
  World& world_;
  Runtime& runtime_;
  FrameworkQueue& deliveries_;
  DrawnRecognizer* drawn_;
  std::atomic<int> running_ = 0;
};

SimPictures::SimPictures(const Scene& scene, World& world, Runtime& runtime, const Scheduler& clock)
    : libraries_(std::make_unique<native::LinuxImaging>()) {
  if (scene.recognizer == SceneRecognizer::kDrawn) {
    drawn_ = std::make_unique<DrawnRecognizer>();
  } else {
    tesseract_ = std::make_unique<native::TesseractRecognizer>();
  }
  imaging_ = std::make_unique<DrawnImaging>(*libraries_, drawn_.get());
  deliveries_ = std::make_unique<FrameworkQueue>(runtime, clock);
  capture_ = std::make_unique<Capture>(scene.capture, world, *deliveries_, drawn_.get());
  streams_ = std::make_unique<Streams>(capture_->config(), world, runtime, *deliveries_, drawn_.get());
  if (drawn_) drawn_->delays(&runtime, scene.recognitionDelays);
  drawing_ = std::make_unique<native::LinuxDrawing>();
}

SimPictures::~SimPictures() = default;

ScreenCapture& SimPictures::capture() {
  return *capture_;
}

FrameworkQueue& SimPictures::queue() {
  return *deliveries_;
}

Imaging& SimPictures::imaging() {
  return *imaging_;
}

Recognizer& SimPictures::recognizer() {
  if (drawn_) return *drawn_;
  return *tesseract_;
}

DisplayStreams& SimPictures::displayStreams() {
  return *streams_;
}

Drawing& SimPictures::drawing() {
  return *drawing_;
}

int SimPictures::streamsRunning() {
  return streams_->running();
}

int SimPictures::calls(CaptureCall kind) {
  return capture_->calls(kind);
}

}  // namespace platform::sim
