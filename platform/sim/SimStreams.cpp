#include "platform/sim/SimStreams.h"

namespace platform::sim {

struct SimStreams::Record {
  StreamFacts facts;
  std::weak_ptr<StreamDelegate> delegate;
  std::weak_ptr<CaptureStream> stream;
};

// Handed to the program, which may keep it after the desktop is gone: it touches the desktop only
// when the program calls it.
class SimStreams::Stream final : public CaptureStream {
 public:
  Stream(SimStreams& owner, std::shared_ptr<Record> record) : owner_(owner), record_(std::move(record)) {}

  std::optional<PlatformError> addScreenOutput(RunLoop&) override {
    std::lock_guard lk(owner_.mutex_);
    if (owner_.config_.output) return owner_.config_.output;
    record_->facts.output = true;
    return std::nullopt;
  }

  void startCapture(StartDone done) override {
    using Kind = SceneCompletion::Kind;
    const SceneCompletion& how = owner_.config_.start;
    if (how.kind == Kind::kNever) return;
    owner_.queue_.post(how.after, [&owner = owner_, record = record_, how, done = std::move(done)] {
      std::optional<PlatformError> error;
      {
        auto world = owner.world_.lock();
        if (!owner.world_.screenCapture) {
          error = PlatformError{std::string(kCaptureErrorDomain), kCaptureUserDeclined,
                                "The user declined screen capture for this application."};
        } else if (how.kind == Kind::kError) {
          error = how.error;
        } else if (!owner.alive(record->facts.window)) {
          error = PlatformError{std::string(kCaptureErrorDomain), kCaptureNoSource,
                                "The window to capture is no longer there."};
        }
        std::lock_guard lk(owner.mutex_);
        if (!error) record->facts.running = true;
      }
      done(std::move(error));
    });
  }

  // As the framework does, a stop before the capture runs is refused and lost: a start still
  // pending runs the stream after it.
  void stopCapture() override {
    std::lock_guard lk(owner_.mutex_);
    if (!record_->facts.running) return;
    record_->facts.running = false;
    record_->facts.stopped = true;
  }

 private:
  SimStreams& owner_;
  std::shared_ptr<Record> record_;
};

SimStreams::SimStreams(const SceneStream& config, World& world, FrameworkQueue& queue)
    : config_(config), world_(world), queue_(queue) {}

SimStreams::~SimStreams() = default;

bool SimStreams::alive(uint32_t window) {
  for (const World::Placed& p : world_.stack()) {
    if (p.window->number == window) return true;
  }
  return false;
}

std::shared_ptr<CaptureStream> SimStreams::makeStream(const WindowFilter& filter,
                                                      const StreamConfiguration& configuration,
                                                      std::weak_ptr<StreamDelegate> delegate) {
  auto record = std::make_shared<Record>();
  record->facts.window = filter.window;
  record->facts.configuration = configuration;
  record->delegate = std::move(delegate);
  auto stream = std::make_shared<Stream>(*this, record);
  record->stream = stream;
  std::lock_guard lk(mutex_);
  records_.push_back(std::move(record));
  return stream;
}

void SimStreams::stopSharing(uint32_t window, const PlatformError& error) {
  std::vector<std::shared_ptr<Record>> stopped;
  {
    std::lock_guard lk(mutex_);
    for (const auto& r : records_) {
      if (r->facts.window != window || !r->facts.running) continue;
      r->facts.running = false;
      r->facts.stopped = true;
      stopped.push_back(r);
    }
  }
  if (stopped.empty()) return;
  // The delegate hears of it on the framework's thread, as the system tells it.
  queue_.post(0, [stopped = std::move(stopped), error] {
    for (const auto& r : stopped) {
      auto delegate = r->delegate.lock();
      auto stream = r->stream.lock();
      if (delegate && stream) delegate->streamStopped(stream, error);
    }
  });
}

std::vector<StreamFacts> SimStreams::streams() {
  std::lock_guard lk(mutex_);
  std::vector<StreamFacts> out;
  for (const auto& r : records_) out.push_back(r->facts);
  return out;
}

}  // namespace platform::sim
