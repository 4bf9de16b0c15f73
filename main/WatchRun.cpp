// Watch mode's spine: the start object, the threads and the tap, the serial rule, attaching to the
// target and leaving it, the front records and the ordered finish.
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "main/Actions.h"
#include "main/Encode.h"
#include "main/Fail.h"
#include "main/FrameStream.h"
#include "main/Guard.h"
#include "main/Request.h"
#include "main/Targets.h"
#include "main/Watch.h"
#include "platform/Platform.h"

namespace tavrin::Watch {

namespace {

platform::Platform& P() {
  return platform::current();
}

std::unique_ptr<State>& holder() {
  static std::unique_ptr<State> s = std::make_unique<State>();
  return s;
}

// The lock of the state's shared references, made on first use with the running platform.
platform::Mutex& refsLock() {
  State& s = state();
  if (!s.lock) s.lock = P().runtime.mutex("Watch.lock");
  return *s.lock;
}

void stopFlow() {
  std::shared_ptr<FrameStream> flow = swapFlow(nullptr);
  if (flow && streamsExist()) flow->stop();
}

}  // namespace

platform::Mutex& ocrLock() {
  State& s = state();
  if (!s.ocrLock) s.ocrLock = P().runtime.mutex("Watch.ocrLock");
  return *s.ocrLock;
}

platform::Mutex& handLock() {
  State& s = state();
  if (!s.hand) s.hand = P().runtime.mutex("Watch.hand");
  return *s.hand;
}

platform::RunLoop& ocrQueue() {
  State& s = state();
  if (!s.ocrQueue) s.ocrQueue = loopThread("tavrin-watch-ocr");
  return *s.ocrQueue;
}

platform::RunLoop* loopThread(std::string name) {
  platform::Runtime& rt = P().runtime;
  auto ready = std::shared_ptr<platform::Semaphore>(rt.semaphore(0));
  auto loop = std::make_shared<platform::RunLoop*>(nullptr);
  state().threads.push_back(rt.spawn(std::move(name), [&rt, ready, loop] {
    platform::RunLoop& mine = rt.currentLoop();
    *loop = &mine;
    const std::shared_ptr<platform::Timer> far = mine.schedule(1e9, 1e9, [] {});
    ready->signal();
    for (;;) mine.runOnce({.seconds = 60, .returnAfterSourceHandled = false});
  }));
  ready->wait(platform::kForever);
  return *loop;
}

namespace {

std::string_view trimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

[[noreturn]] void error(std::string_view code, std::string_view message, int status) {
  emit({{"ev", "error"}, {"code", code}, {"error", message}});
  leave(status);
}

// Reads the host's lines until "stop" or the end of input; touches no state.
void readInput() {
  platform::Platform& p = P();
  std::string line;
  for (;;) {
    const platform::LineReader::Read read = p.in.readLine(line);
    if (read == platform::LineReader::Read::kEnd) {
      p.runtime.mainLoop().perform([] { leave(0); });
      return;
    }
    if (read == platform::LineReader::Read::kLine && trimBlanks(line) == "stop") {
      p.runtime.mainLoop().perform([] { serial([] { finish(); }); });
      return;
    }
  }
}

void noticed(const platform::AppNotice& notice) {
  if (notice.kind == platform::AppNotice::Kind::kActivated) {
    serial([app = notice.app] { activated(app); });
    return;
  }
  if (!notice.app || notice.app->pid != state().pid.load()) return;
  serial([] {
    // A step taken just before the quit still gets its after record: detached, settle writes none.
    if (state().settling) settle(*state().settling);
    detach();
    emit({{"ev", "quit"}});
  });
}

}  // namespace

State& state() {
  return *holder();
}

void reset() {
  holder() = std::make_unique<State>();
}

int64_t widthOf(const platform::Json& start) {
  const std::optional<double> width = num(start, "width");
  const std::optional<int64_t> whole = width ? toInt64(*width) : std::nullopt;
  if (!whole) return DEFAULT_WIDTH;
  return *whole <= MIN_WIDTH ? MIN_WIDTH : *whole;
}

void emit(const platform::Json& record) {
  writeLine(P().out, record);
}

int64_t millisBetween(double from, double to) {
  // Whole microseconds first, so a span of exactly 0.6 s never reads 599 through rounding.
  const double micros = std::round((to - from) * 1e6);
  return int64_t(micros) / 1000;
}

bool streamsExist() {
  return P().process.osVersion() >= platform::OsVersion{12, 3, 0};
}

double now() {
  return P().runtime.uptime();
}

int64_t ms() {
  return millisBetween(state().t0, P().runtime.uptime());
}

bool debugging() {
  State& s = state();
  if (!s.debug) s.debug = P().process.env("TAVRIN_WATCH_DEBUG").has_value();
  return *s.debug;
}

void log(const std::function<std::string()>& message) {
  if (debugging()) P().err.writeLine(message());
}

pid_t me() {
  State& s = state();
  if (!s.me) s.me = P().process.parentPid();
  return *s.me;
}

std::optional<Element> pollAppNow() {
  std::lock_guard guard(refsLock());
  return state().pollApp;
}

std::shared_ptr<FrameStream> flowNow() {
  std::lock_guard guard(refsLock());
  return state().flow;
}

std::shared_ptr<FrameStream> swapFlow(std::shared_ptr<FrameStream> flow) {
  std::lock_guard guard(refsLock());
  std::swap(state().flow, flow);
  return flow;
}

void leave(int status) {
  platform::Platform& p = P();
  // Lines written so far go out whole; the threads that still run never see static destruction.
  p.out.seal();
  p.err.seal();
  p.process.exit(status);
  // exit never comes back; should a backend break that promise, stop here rather than run on.
  std::abort();
}

void serial(std::function<void()> body) {
  State& s = state();
  if (s.busy) {
    s.backlog.push_back(std::move(body));
    return;
  }
  s.busy = true;
  body();
  while (!s.backlog.empty()) {
    std::function<void()> next = std::move(s.backlog.front());
    s.backlog.pop_front();
    next();
  }
  s.busy = false;
}

bool watchTap(uint32_t type, const platform::input::Event& event) {
  if (type == platform::input::kTapDisabledByTimeout || type == platform::input::kTapDisabledByUserInput) {
    if (platform::input::Tap* tap = state().tap.load()) tap->enable(true);
    return true;
  }
  if (event.integer(platform::input::kSourceUserData) != Guard::MARK) input(type, event);
  return true;
}

void watchAX(const Element& element, std::string_view notification) {
  serial([element, name = std::string(notification)] { notified(element, name); });
}

void openTap() {
  platform::Platform& p = P();
  platform::RunLoop* loop = loopThread("tavrin-watch-tap");
  std::unique_ptr<platform::input::Tap> tap =
      p.taps.createSessionTap(platform::input::TapMode::kActive, TAP_MASK, *loop, watchTap);
  if (!tap) tap = p.taps.createSessionTap(platform::input::TapMode::kListenOnly, TAP_MASK, *loop, watchTap);
  if (!tap) return;
  tap->enable(true);
  State& s = state();
  s.tap.store(tap.get());
  s.tapOwner = std::move(tap);
}

void run(std::string_view text) {
  platform::Platform& p = P();
  State& s = state();
  platform::JsonParse parsed = platform::parseJson(text);
  if (!parsed.value || !parsed.value->is_object()) error("bad_request", BAD_START, 2);
  const platform::Json& start = *parsed.value;
  try {
    s.t = Target::init(start);
  } catch (const Fail&) {
    error("bad_request", BAD_START, 2);
  }
  s.t0 = p.runtime.uptime();
  // An empty folder name would put the pictures wherever the process happens to run.
  s.dir = str(start, "dir");
  if (s.dir && s.dir->empty()) s.dir.reset();
  s.width = widthOf(start);
  if (!p.ax.isProcessTrusted()) error("no_access", NO_ACCESS, 3);
  s.screen = p.permissions.screenCapturePreflight();
  // The locks other threads take, made before any of them starts.
  refsLock();
  ocrLock();
  handLock();
  if (s.screen && s.dir) s.folder = platform::Folder::open(*s.dir, true);
  // The hit tests' system-wide element, made before the probe queue can ask for it.
  s.hitWide = p.ax.systemWideElement();
  p.ax.setMessagingTimeout(*s.hitWide, HIT_TIMEOUT);
  // The probe queue before the tap, which hands its events to it.
  s.probe = loopThread("tavrin-watch-probe");
  openTap();
  s.threads.push_back(p.runtime.spawn("tavrin-watch-stdin", readInput));
  p.workspace.observeApplications(noticed);
  s.attachTimer = p.runtime.mainLoop().schedule(ATTACH_EVERY, ATTACH_EVERY, [] {
    serial([] {
      if (!state().app) attach();
    });
  });
  ocrQueue();
  s.focusTimer = s.probe->schedule(FOCUS_EVERY, FOCUS_EVERY, [] { pollFocus(); });
  emit({{"ev", "ready"}, {"screen", s.screen}, {"tap", s.tap.load() != nullptr}, {"pid", p.process.pid()}});
  serial([] { attach(); });
  for (;;) p.runtime.mainLoop().runOnce({.seconds = 60, .returnAfterSourceHandled = false});
}

void attach() {
  platform::Platform& p = P();
  State& s = state();
  if (s.app) return;
  const std::vector<platform::RunningApp> running = Targets::running(*s.t);
  if (running.empty()) return;
  const platform::RunningApp* chosen = &running.front();
  for (const platform::RunningApp& a : running) {
    if (a.active) {
      chosen = &a;
      break;
    }
  }
  const pid_t pid = chosen->pid;
  const std::string name = chosen->name.value_or("");
  s.pid.store(pid);
  const Element app = p.ax.applicationElement(pid);
  p.ax.setMessagingTimeout(app, APP_TIMEOUT);
  const Element poll = p.ax.applicationElement(pid);
  p.ax.setMessagingTimeout(poll, POLL_TIMEOUT);
  {
    std::lock_guard guard(refsLock());
    s.pollApp = poll;
  }
  Targets::prepare(*s.t, app);
  s.app = app;
  platform::ax::Result<std::shared_ptr<platform::ax::Observer>> made = p.ax.createObserver(pid, watchAX);
  if (made.ok() && made.value) {
    for (std::string_view notification : NOTIFICATIONS) made.value->addNotification(app, notification);
    made.value->addSource(p.runtime.mainLoop());
    s.observer = std::move(made.value);
  }
  s.front.store(Actions::frontmost() == pid);
  s.windows = windowList().value_or(std::vector<Listed>{});
  startFlow();
  if (std::optional<Element> focus = AXAttr::element(app, "AXFocusedUIElement")) focused(*focus);
  std::string window;
  if (std::optional<Element> w = frontWindow()) window = AXAttr::string(*w, "AXTitle").value_or("");
  emit({{"ev", "attached"}, {"front", s.front.load()}, {"app", name}, {"window", window}});
  settle(0);
}

void detach() {
  State& s = state();
  stopFlow();
  if (s.observer) {
    s.observer->removeSource();
    s.observer.reset();
  }
  s.app.reset();
  {
    std::lock_guard guard(refsLock());
    s.pollApp.reset();
  }
  s.editing.reset();
  s.front.store(false);
}

void activated(const std::optional<platform::RunningApp>& app) {
  State& s = state();
  if (!app) return;
  const pid_t pid = s.pid.load();
  if (pid > 0 && app->pid == pid) {
    s.lastInput = P().runtime.uptime();
    if (s.front.load()) return;
    s.front.store(true);
    emit({{"ev", "front"}, {"on", true}});
    return;
  }
  if (s.settling) settle(*s.settling);
  flush(false, true);
  commitWheel();
  commitSlide();
  s.popup.reset();
  s.down.reset();
  s.front.store(false);
  platform::Json record = {{"ev", "front"}, {"on", false},
                           {"app", app->name ? *app->name : app->bundleId.value_or("")}};
  if (app->pid == me()) record["self"] = true;
  emit(record);
}

void finish() {
  platform::Platform& p = P();
  State& s = state();
  if (s.pendingReturn) resolveReturn();
  if (s.episode) closeEpisode();
  if (s.settling) settle(*s.settling);
  flush(false, true);
  commitWheel();
  commitSlide();
  if (s.settling) settle(*s.settling);
  const double deadline = p.runtime.uptime() + OCR_WAIT;
  while (p.runtime.uptime() < deadline) {
    int running = 0;
    {
      std::lock_guard guard(ocrLock());
      running = s.ocrRunning;
    }
    if (running == 0) break;
    p.runtime.sleep(OCR_NAP);
  }
  drainOCR();
  stopFlow();
  emit({{"ev", "end"}, {"steps", s.n}});
  leave(0);
}

// ---- The tap's hand-off ----

void input(uint32_t type, const platform::input::Event& event) {
  switch (type) {
    case platform::input::kKeyDown:
      tapKey(event);
      break;
    case platform::input::kMouseMoved:
    case platform::input::kLeftMouseDragged:
      tapPointer(type, event);
      break;
    case platform::input::kScrollWheel:
      tapWheel(event);
      break;
    case platform::input::kLeftMouseDown:
    case platform::input::kRightMouseDown:
    case platform::input::kOtherMouseDown:
      tapPress(type, event);
      break;
    case platform::input::kLeftMouseUp:
    case platform::input::kRightMouseUp:
      tapRelease(event);
      break;
    default:
      break;
  }
}


}  // namespace tavrin::Watch
