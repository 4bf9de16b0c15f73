#include "platform/sim/Desktop.h"

#include <stdexcept>
#include <string>

#include "platform/sim/Control.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimApps.h"
#include "platform/sim/SimScripting.h"
#include "platform/sim/SimWorkspace.h"
#include "platform/sim/Timeline.h"

namespace platform::sim {

struct Desktop::Impl {
  Impl(Scene& scene, Runtime& runtime, Scheduler& scheduler)
      : scheduler(scheduler),
        world(scene),
        accessibility(world, runtime),
        workspace(world, runtime),
        windowServer(world),
        permissions(world),
        input(world, scheduler, scene.input, [&scheduler, start = scheduler.nowNanos()] {
          return toSeconds(scheduler.nowNanos() - start);
        }),
        pictures(scene, world, runtime, scheduler),
        streams(scene.capture.stream, world, pictures.queue()),
        timeline(scene.timeline, world, scheduler),
        opening(world, runtime),
        bundles(scene),
        signing(world),
        load(world),
        pasteboard(world),
        scriptEvents(scene, world, runtime, scheduler) {
    const Nanos start = scheduler.nowNanos();
    world.setClock([&scheduler, start] { return toSeconds(scheduler.nowNanos() - start); });
    world.setInput(&input);
    world.setStreams(&streams);
    world.setLater([this](double seconds, Change change) { timeline.later(seconds, std::move(change)); });
    world.setNotices([this](const ax::Element& e, std::string_view n) { accessibility.deliver(e, n); },
                     [this](AppNotice::Kind k, const RunningApp& app) { workspace.notice(k, app); });
  }
  Scheduler& scheduler;
  World world;
  SimAccessibility accessibility;
  SimWorkspace workspace;
  SimWindowServer windowServer;
  SimPermissions permissions;
  SimInput input;
  SimPictures pictures;
  SimStreams streams;
  Timeline timeline;
  SimOpening opening;
  SimBundles bundles;
  SimCodeSigning signing;
  SimProcessLoad load;
  SimPasteboard pasteboard;
  SimScriptEvents scriptEvents;
};

Desktop::Desktop(Scene& scene, Runtime& runtime, Scheduler& scheduler)
    : impl_(std::make_unique<Impl>(scene, runtime, scheduler)) {}

Desktop::~Desktop() = default;

ax::Accessibility& Desktop::accessibility() {
  return impl_->accessibility;
}
Workspace& Desktop::workspace() {
  return impl_->workspace;
}
WindowServer& Desktop::windowServer() {
  return impl_->windowServer;
}
int Desktop::observersMade() {
  auto lk = impl_->world.lock();
  return impl_->world.observersMade;
}
int Desktop::tapsMade() {
  auto lk = impl_->world.lock();
  return impl_->world.tapsMade;
}
Permissions& Desktop::permissions() {
  return impl_->permissions;
}
input::Events& Desktop::events() {
  return impl_->input;
}
input::Taps& Desktop::taps() {
  return impl_->input;
}
input::State& Desktop::inputState() {
  return impl_->input;
}
ScreenCapture& Desktop::capture() {
  return impl_->pictures.capture();
}
Imaging& Desktop::imaging() {
  return impl_->pictures.imaging();
}
Recognizer& Desktop::recognizer() {
  return impl_->pictures.recognizer();
}

DisplayStreams& Desktop::displayStreams() {
  return impl_->pictures.displayStreams();
}

Drawing& Desktop::drawing() {
  return impl_->pictures.drawing();
}

Pasteboard& Desktop::pasteboard() {
  return impl_->pasteboard;
}

Json Desktop::pasteboardState() {
  auto lk = impl_->world.lock();
  return impl_->world.pasteboard.describe();
}

SimScriptEvents& Desktop::scriptEvents() {
  return impl_->scriptEvents;
}

int Desktop::streamsRunning() {
  return impl_->pictures.streamsRunning();
}
Opening& Desktop::opening() {
  return impl_->opening;
}
Bundles& Desktop::bundles() {
  return impl_->bundles;
}
CodeSigning& Desktop::signing() {
  return impl_->signing;
}
ProcessLoad& Desktop::load() {
  return impl_->load;
}
Streams& Desktop::streams() {
  return impl_->streams;
}

void Desktop::startTimeline(TimelineLineReader* host) {
  impl_->timeline.setHost(host);
  impl_->timeline.start();
}

void Desktop::lineWritten(std::string_view line) {
  {
    // Most runs wait for no line: no parse for them.
    auto lk = impl_->world.lock();
    if (!impl_->timeline.waitsFor(Trigger::Kind::kLine)) return;
  }
  JsonParse parsed = parseJson(line);
  if (!parsed.value) return;
  auto lk = impl_->world.lock();
  impl_->world.observe(Observation{.kind = Trigger::Kind::kLine, .line = &*parsed.value});
}

std::unique_ptr<Scheduler::Control> Desktop::controlChannel(int fd, const Scene& scene) {
  // Only the ids and pids of the scene are wanted later.
  return std::make_unique<ControlChannel>(fd, impl_->world, impl_->input, impl_->streams, impl_->scheduler, scene);
}

void Desktop::keepJournal(bool keep) {
  auto lk = impl_->world.lock();
  impl_->world.journalling = keep;
}

Json Desktop::journal(size_t from) {
  auto lk = impl_->world.lock();
  return impl_->world.journal(from);
}

size_t Desktop::held(pid_t pid) {
  auto lk = impl_->world.lock();
  const World::App* app = impl_->world.app(pid);
  return app ? app->held : 0;
}

std::vector<Delivered> Desktop::delivered(pid_t pid) {
  auto lk = impl_->world.lock();
  return impl_->input.delivered(pid);
}

bool Desktop::fakeActive(pid_t pid) {
  auto lk = impl_->world.lock();
  return impl_->input.fakeActive(pid);
}

std::vector<TapFacts> Desktop::tapFacts() {
  auto lk = impl_->world.lock();
  return impl_->input.taps();
}

ax::Element Desktop::element(std::string_view sceneId) {
  auto lk = impl_->world.lock();
  auto it = impl_->world.ids.find(sceneId);
  if (it == impl_->world.ids.end())
    throw std::out_of_range("the scene has no element \"" + std::string(sceneId) + "\"");
  return it->second;
}

int Desktop::calls(const ax::Element& element, Call kind, std::string_view name) {
  auto lk = impl_->world.lock();
  return impl_->world.calls(element, kind, name);
}

int Desktop::calls(Call kind) {
  auto lk = impl_->world.lock();
  return impl_->world.calls(kind);
}

int Desktop::trustPrompts() {
  auto lk = impl_->world.lock();
  return impl_->world.trustPrompts;
}

int Desktop::screenCaptureRequests() {
  auto lk = impl_->world.lock();
  return impl_->world.screenCaptureRequests;
}

std::vector<StreamFacts> Desktop::streamFacts() {
  return impl_->streams.streams();
}

int Desktop::captureCalls(CaptureCall kind) {
  return impl_->pictures.calls(kind);
}

std::vector<ScenePaint> Desktop::painted(const ax::Element& window) {
  auto lk = impl_->world.lock();
  World::Node* n = impl_->world.node(window);
  World::Window* w = n ? World::windowOf(*impl_->world.app(window.pid), *n) : nullptr;
  if (!w || w->root != window.node) return {};
  std::vector<ScenePaint> out = w->paint;
  for (ScenePaint& p : out) {
    p.frame.origin = ax::Point{p.frame.origin.x + w->frame.origin.x, p.frame.origin.y + w->frame.origin.y};
  }
  return out;
}

void Desktop::apply(const Change& change) {
  auto lk = impl_->world.lock();
  impl_->world.change(change, "test");
}

}  // namespace platform::sim
