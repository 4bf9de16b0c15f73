#include "main/FrameStream.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "main/Shot.h"

namespace tavrin {

using platform::ax::Point;
using platform::ax::Rect;

namespace {

bool contains(const Rect& r, Point p) {
  return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y && p.y < r.origin.y + r.size.height;
}

}  // namespace

std::shared_ptr<FrameStream> FrameStream::create() {
  return std::shared_ptr<FrameStream>(new FrameStream());
}

FrameStream::FrameStream()
    : platform_(platform::current()), lock_(platform_.runtime.mutex("FrameStream.lock")) {}

FrameStream::~FrameStream() {
  if (stream_) stream_->stopCapture();
}

void FrameStream::onMain(std::function<void()> block) {
  platform_.runtime.mainLoop().perform(std::move(block));
}

void FrameStream::start(pid_t pid, std::optional<Point> near, Done done) {
  if (started_) {
    onMain([done = std::move(done)] { done("화면 흐름은 한 번만 시작한다"); });
    return;
  }
  started_ = true;
  auto self = shared_from_this();
  // Every way out reports once, on the main queue.
  auto fail = [self, done](std::string why) { self->onMain([done, why = std::move(why)] { done(why); }); };
  platform_.capture.shareableContent(
      false, true, [self, pid, near, done, fail](std::optional<platform::ShareableContent> content,
                                                 std::optional<platform::PlatformError> error) {
        if (!content) return fail(error ? error->description : "화면 목록을 못 받았다");
        const auto app = std::find_if(content->applications.begin(), content->applications.end(),
                                      [&](const platform::SharedApplication& a) { return a.pid == pid; });
        if (app == content->applications.end()) return fail("그 앱을 화면 목록에서 못 찾았다");
        if (content->displays.empty()) return fail("화면이 없다");
        auto display = content->displays.begin();
        if (near) {
          const auto holding = std::find_if(content->displays.begin(), content->displays.end(),
                                            [&](const platform::SharedDisplay& d) { return contains(d.frame, *near); });
          if (holding != content->displays.end()) display = holding;
        }
        const double w = display->frame.size.width, h = display->frame.size.height;
        const double k = w >= 1 ? std::min(MAX_WIDTH / w, MAX_SCALE) : MAX_SCALE;
        platform::StreamConfiguration configuration;
        configuration.width = Shot::pixels(w * k);
        configuration.height = Shot::pixels(h * k);
        configuration.minimumFrameInterval = INTERVAL;
        configuration.queueDepth = QUEUE_DEPTH;
        configuration.showsCursor = false;
        configuration.pixelFormat = platform::kPixelFormatBGRA;
        std::weak_ptr<FrameStream> weak = self;
        std::shared_ptr<platform::DisplayStream> stream = self->platform_.displayStreams.create(
            {display->id, pid}, configuration, [weak](const platform::PlatformError& e) {
              const std::shared_ptr<FrameStream> s = weak.lock();
              if (!s) return;
              if (s->debug) s->debug("stream stopped: " + e.description);
              s->onMain([s] { s->running = false; });
            });
        const std::optional<platform::PlatformError> refused =
            stream->addOutput(QUEUE, [weak](const platform::StreamSample& sample) {
              if (const std::shared_ptr<FrameStream> s = weak.lock()) s->sample(sample);
            });
        if (refused) return fail(refused->description);
        {
          std::lock_guard guard(*self->lock_);
          self->screen_ = display->frame;
        }
        stream->startCapture([self, stream, done](std::optional<platform::PlatformError> error) {
          self->onMain([self, stream, done, error] {
            if (error) return done(error->description);
            self->begin(stream, done);
          });
        });
      });
}

void FrameStream::begin(std::shared_ptr<platform::DisplayStream> stream, Done done) {
  // Stopped while the start was on its way: the stream must not outlive the owner's stop.
  if (stopped_) {
    stream->stopCapture();
  } else {
    stream_ = std::move(stream);
    running = true;
  }
  done(std::nullopt);
}

std::optional<Frames::Frame> FrameStream::latest() {
  std::lock_guard guard(*lock_);
  return last_;
}

void FrameStream::stop() {
  if (debug) {
    std::map<int64_t, int64_t> counts;
    {
      std::lock_guard guard(*lock_);
      counts = counts_;
    }
    std::string text = "frames";
    for (const auto& [status, count] : counts) {
      text.append(" ").append(std::to_string(status)).append(":").append(std::to_string(count));
    }
    debug(text);
  }
  running = false;
  stopped_ = true;
  if (stream_) {
    stream_->stopCapture();
    stream_.reset();
  }
  std::lock_guard guard(*lock_);
  last_.reset();
}

void FrameStream::sample(const platform::StreamSample& sample) {
  if (!sample.screen || !sample.valid || !sample.status) return;
  if (debug) {
    std::lock_guard guard(*lock_);
    ++counts_[*sample.status];
  }
  if (*sample.status != platform::kFrameComplete || !sample.image) return;
  Rect screen;
  {
    std::lock_guard guard(*lock_);
    screen = screen_;
  }
  const Frames::Frame frame{sample.image, platform_.runtime.wallClock(), screen,
                            sample.image->width / std::max(screen.size.width, 1.0)};
  std::optional<Frames::Thumb> now = Frames::thumb(*sample.image);
  if (!now) return;
  std::optional<Frames::Thumb> old;
  {
    std::lock_guard guard(*lock_);
    last_ = frame;
    old = std::move(thumb_);
    thumb_ = *now;
  }
  if (!old || old->w != now->w || old->h != now->h) return;
  std::vector<Rect> changed;
  const double sx = screen.size.width / now->w, sy = screen.size.height / now->h;
  for (const Rect& cell : Frames::diff(*old, *now)) {
    changed.push_back({{screen.origin.x + cell.origin.x * sx, screen.origin.y + cell.origin.y * sy},
                       {cell.size.width * sx, cell.size.height * sy}});
  }
  if (changed.empty()) return;
  onMain([weak = weak_from_this(), changed = std::move(changed)] {
    const std::shared_ptr<FrameStream> s = weak.lock();
    if (s && s->onChange) s->onChange(changed);
  });
}

}  // namespace tavrin
