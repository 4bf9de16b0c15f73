#include "platform/sim/SimInput.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/Utf8.h"

namespace platform::sim {

using input::Event;

namespace {

bool isMouse(uint32_t type) {
  return (type >= input::kLeftMouseDown && type <= input::kRightMouseDragged) ||
         (type >= input::kOtherMouseDown && type <= input::kOtherMouseDragged);
}

bool isButtonDown(uint32_t type) {
  return type == input::kLeftMouseDown || type == input::kRightMouseDown || type == input::kOtherMouseDown;
}

bool isButtonUp(uint32_t type) {
  return type == input::kLeftMouseUp || type == input::kRightMouseUp || type == input::kOtherMouseUp;
}

// The types the device state counts: what hands on a mouse, a keyboard or a wheel make.
bool isInput(uint32_t type) {
  return isMouse(type) || type == input::kKeyDown || type == input::kKeyUp || type == input::kFlagsChanged ||
         type == input::kScrollWheel;
}

uint32_t buttonOf(const Event& e) {
  if (e.type == input::kLeftMouseDown || e.type == input::kLeftMouseUp || e.type == input::kLeftMouseDragged)
    return input::kLeftButton;
  if (e.type == input::kRightMouseDown || e.type == input::kRightMouseUp || e.type == input::kRightMouseDragged)
    return input::kRightButton;
  return uint32_t(std::clamp<int64_t>(e.integer(input::kMouseButtonNumber), 2, 31));
}

// The fields of a scroll event of `count` wheels: lines, lines in 16.16 fixed point and points.
void wheels(Event& e, input::ScrollUnit unit, uint32_t count, const int32_t (&wheel)[3]) {
  const bool lines = unit == input::ScrollUnit::kLine;
  for (uint32_t axis = 0; axis < 3; ++axis) {
    const double w = axis < count ? double(wheel[axis]) : 0;
    const double inLines = lines ? w : w / kLinePoints;
    e.setInteger(input::kScrollDeltaAxis1 + axis, int64_t(inLines));
    e.setInteger(input::kScrollFixedDeltaAxis1 + axis, int64_t(inLines * 65536));
    e.setReal(input::kScrollPointDeltaAxis1 + axis, lines ? w * kLinePoints : w);
  }
  e.setInteger(input::kScrollIsContinuous, lines ? 0 : 1);
}

// The modifier flag a modifier key's code stands for; 0 for other keys.
uint64_t modifierOf(uint16_t code) {
  switch (code) {
    case 54:
    case 55:
      return input::kCommand;
    case 56:
    case 60:
      return input::kShift;
    case 58:
    case 61:
      return input::kOption;
    case 59:
    case 62:
      return input::kControl;
  }
  return 0;
}

// Modifiers in the order a hand presses them, with their left keys.
constexpr std::pair<uint64_t, uint16_t> kModifierKeys[] = {
    {input::kCommand, 55}, {input::kShift, 56}, {input::kOption, 58}, {input::kControl, 59}};

constexpr uint16_t kTabKey = 48;

const char* routeName(Route r) {
  return r == Route::kUser ? "user" : r == Route::kHid ? "hid" : "process";
}

}  // namespace

struct SimInput::TapCore {
  input::TapMode mode;
  uint64_t mask;
  RunLoop* loop;
  input::TapCallback callback;
  bool enabled = true;
  bool alive = true;
};

class SimInput::SimTap final : public input::Tap {
 public:
  SimTap(std::shared_ptr<TapCore> core, World& world, std::weak_ptr<SimInput*> input)
      : core_(std::move(core)), world_(world), input_(std::move(input)) {}
  ~SimTap() override {
    auto input = input_.lock();
    if (!input) return;
    auto lk = world_.lock();
    core_->alive = false;
    std::erase((*input)->taps_, core_);
    if ((*input)->holding_ == core_.get()) (*input)->resume((*input)->token_, true);
  }
  void enable(bool on) override {
    auto input = input_.lock();
    if (!input) return;
    auto lk = world_.lock();
    core_->enabled = on;
    // A tap turned off passes what it held.
    if (!on && (*input)->holding_ == core_.get()) (*input)->resume((*input)->token_, true);
  }
  bool enabled() override {
    auto input = input_.lock();
    if (!input) return false;
    auto lk = world_.lock();
    return core_->enabled;
  }

 private:
  std::shared_ptr<TapCore> core_;
  World& world_;
  std::weak_ptr<SimInput*> input_;
};

SimInput::SimInput(World& world, Scheduler& scheduler, const SceneInput& config, std::function<double()> clock)
    : world_(world),
      scheduler_(scheduler),
      config_(config),
      clock_(std::move(clock)),
      self_(std::make_shared<SimInput*>(this)) {
  // The pointer starts in the middle of the main display.
  const ax::Rect& main = world.displays.front().frame;
  pointer_ = ax::Point{main.origin.x + main.size.width / 2, main.origin.y + main.size.height / 2};
}

SimInput::~SimInput() {
  self_.reset();
}

bool SimInput::make(Maker maker) {
  const int64_t call = ++made_[size_t(maker)];
  const auto& failing = config_.failures[size_t(maker)];
  return std::find(failing.begin(), failing.end(), call) == failing.end();
}

Event SimInput::made(const input::Source* source, uint32_t type, ax::Point at) {
  Event e;
  e.type = type;
  e.location = at;
  e.timestamp = uint64_t(scheduler_.nowNanos());
  if (source) e.setInteger(input::kSourceStateId, int64_t(source->state));
  return e;
}

std::optional<input::Source> SimInput::source(input::SourceState state) {
  auto lk = world_.lock();
  if (!make(Maker::kSource)) return std::nullopt;
  return input::Source{state};
}

std::optional<Event> SimInput::keyEvent(const input::Source* source, uint16_t keyCode, bool down) {
  auto lk = world_.lock();
  if (!make(Maker::kKey)) return std::nullopt;
  Event e = made(source, down ? input::kKeyDown : input::kKeyUp, pointer_);
  e.setInteger(input::kKeyboardKeyCode, keyCode);
  return e;
}

std::optional<Event> SimInput::mouseEvent(const input::Source* source, uint32_t type, ax::Point at,
                                          uint32_t button) {
  auto lk = world_.lock();
  if (!make(Maker::kMouse)) return std::nullopt;
  Event e = made(source, type, at);
  e.setInteger(input::kMouseButtonNumber, button);
  if (isButtonDown(type) || isButtonUp(type)) e.setInteger(input::kMouseClickState, 1);
  return e;
}

std::optional<Event> SimInput::scrollEvent(const input::Source* source, input::ScrollUnit unit, uint32_t count,
                                           int32_t wheel1, int32_t wheel2, int32_t wheel3) {
  auto lk = world_.lock();
  if (!make(Maker::kScroll)) return std::nullopt;
  Event e = made(source, input::kScrollWheel, pointer_);
  wheels(e, unit, count, {wheel1, wheel2, wheel3});
  return e;
}

std::optional<Event> SimInput::windowMouseEvent(uint32_t type, ax::Point at, uint64_t flags, double timestamp,
                                                uint32_t windowNumber, int64_t eventNumber, int64_t clickCount,
                                                double pressure) {
  auto lk = world_.lock();
  if (!make(Maker::kWindowMouse)) return std::nullopt;
  Event e = made(nullptr, type, at);
  e.flags = flags;
  e.timestamp = uint64_t(toNanos(timestamp));
  e.windowNumber = windowNumber;
  e.setInteger(input::kMouseEventNumber, eventNumber);
  e.setInteger(input::kMouseClickState, clickCount);
  e.setReal(input::kMousePressure, pressure);
  return e;
}

std::optional<Event> SimInput::applicationEvent(uint32_t type, ax::Point at, uint64_t flags, double timestamp,
                                                uint32_t windowNumber, int16_t subtype, int64_t data1,
                                                int64_t data2) {
  auto lk = world_.lock();
  if (!make(type == input::kWindowFocus ? Maker::kFocus : Maker::kActivation)) return std::nullopt;
  Event e = made(nullptr, type, at);
  e.flags = flags;
  e.timestamp = uint64_t(toNanos(timestamp));
  e.windowNumber = windowNumber;
  e.subtype = subtype;
  e.data1 = data1;
  e.data2 = data2;
  return e;
}

std::optional<Event> SimInput::emptyEvent(const input::Source* source) {
  auto lk = world_.lock();
  if (!make(Maker::kEmpty)) return std::nullopt;
  return made(source, input::kNull, pointer_);
}

void SimInput::postHid(const Event& event) {
  auto lk = world_.lock();
  route(Route::kHid, 0, event);
}

void SimInput::postToProcess(pid_t pid, const Event& event) {
  auto lk = world_.lock();
  route(Route::kProcess, pid, event);
  world_.observe({.kind = Trigger::Kind::kPosted, .pid = pid});
}

bool SimInput::hasWindowLocationSetter() {
  return config_.windowLocationSetter;
}

void SimInput::setWindowLocation(Event& event, ax::Point inWindow) {
  if (config_.windowLocationSetter) event.windowLocation = inWindow;
}

void SimInput::warp(ax::Point to) {
  auto lk = world_.lock();
  pointer_ = to;
}

std::unique_ptr<input::Tap> SimInput::createSessionTap(input::TapMode mode, uint64_t mask, RunLoop& loop,
                                                       input::TapCallback callback) {
  auto lk = world_.lock();
  if (!(mode == input::TapMode::kActive ? config_.activeTaps : config_.listenOnlyTaps)) return nullptr;
  auto core = std::make_shared<TapCore>(TapCore{mode, mask, &loop, std::move(callback)});
  taps_.insert(taps_.begin(), core);
  ++world_.tapsMade;
  return std::make_unique<SimTap>(std::move(core), world_, self_);
}

std::vector<TapFacts> SimInput::taps() const {
  std::vector<TapFacts> out;
  for (const auto& tap : taps_) out.push_back({tap->mode, tap->mask, tap->enabled});
  return out;
}

const SimInput::Device* SimInput::device(input::SourceState state) const {
  if (state == input::SourceState::kHidSystem) return &hid_;
  if (state == input::SourceState::kCombinedSession) return &combined_;
  return nullptr;  // a private state has seen nothing
}

bool SimInput::buttonDown(input::SourceState state, uint32_t button) {
  auto lk = world_.lock();
  const Device* d = device(state);
  return d && button < 32 && (d->buttons >> button & 1);
}

uint32_t SimInput::counter(input::SourceState state, uint32_t type) {
  auto lk = world_.lock();
  const Device* d = device(state);
  if (!d) return 0;
  if (type == input::kAnyInput) return d->total;
  return type < d->counts.size() ? d->counts[type] : 0;
}

uint64_t SimInput::modifierFlags(input::SourceState state) {
  auto lk = world_.lock();
  const Device* d = device(state);
  return d ? d->flags : 0;
}

double SimInput::secondsSinceLastEvent(input::SourceState state, uint32_t type) {
  auto lk = world_.lock();
  const Device* d = device(state);
  Nanos last = 0;
  if (d) last = type == input::kAnyInput ? d->lastAny : type < d->last.size() ? d->last[type] : 0;
  return toSeconds(scheduler_.nowNanos() - last);
}

void SimInput::route(Route route, pid_t pid, Event event) {
  if (route != Route::kProcess && isInput(event.type)) {
    const Nanos now = scheduler_.nowNanos();
    auto touch = [&](Device& d) {
      if (event.type < d.counts.size()) {
        ++d.counts[event.type];
        d.last[event.type] = now;
      }
      ++d.total;
      d.lastAny = now;
      if (isButtonDown(event.type)) d.buttons |= 1u << buttonOf(event);
      if (isButtonUp(event.type)) d.buttons &= ~(1u << buttonOf(event));
      if (event.type == input::kFlagsChanged) d.flags = event.flags;
    };
    touch(combined_);
    if (route == Route::kUser) touch(hid_);
    if (isMouse(event.type)) pointer_ = event.location;
  }
  const pid_t receiver = route == Route::kProcess ? pid : receiverOf(event);
  event.setInteger(input::kTargetPid, receiver);
  if (route == Route::kProcess && !config_.tapsSeeProcessPosts) {
    deliver(route, receiver, event);
    return;
  }
  chain_.push_back(Pending{route, receiver, std::move(event)});
  advance();
}

pid_t SimInput::receiverOf(const Event& event) {
  const uint32_t type = event.type;
  if (isMouse(type) || type == input::kScrollWheel) {
    // The application that took the press takes the drags and the release, wherever they are.
    if (capture_ != 0 && !isButtonDown(type) && type != input::kMouseMoved && type != input::kScrollWheel) {
      const pid_t to = capture_;
      if (combined_.buttons == 0) capture_ = 0;
      return to;
    }
    const pid_t owner = world_.ownerAt(event.location.x, event.location.y).value_or(0);
    if (isButtonDown(type)) capture_ = owner;
    return owner;
  }
  for (const World::App& a : world_.apps) {
    if (a.active && !a.terminated) return a.pid;
  }
  return 0;
}

void SimInput::advance() {
  // A delivery may set off changes that route more events: the loop already running takes them.
  if (advancing_ || token_ != 0) return;
  advancing_ = true;
  while (!chain_.empty() && token_ == 0) {
    Pending& head = chain_.front();
    if (!head.started) {
      head.started = true;
      for (const auto& tap : taps_) {
        if (head.event.type < 64 && (tap->mask >> head.event.type & 1)) head.taps.push_back(tap);
      }
    }
    while (head.next < head.taps.size() && token_ == 0) {
      const std::shared_ptr<TapCore> tap = head.taps[head.next++];
      if (!tap->alive || !tap->enabled) continue;
      if (tap->mode == input::TapMode::kListenOnly) {
        hand(tap, head.event.type, head.event, 0);
      } else {
        holding_ = tap.get();
        token_ = ++tokens_;
        hand(tap, head.event.type, head.event, token_);
      }
    }
    if (token_ != 0) break;
    Pending done = std::move(chain_.front());
    chain_.pop_front();
    deliver(done.route, done.receiver, done.event);
  }
  advancing_ = false;
}

void SimInput::resume(uint64_t token, bool keep) {
  if (token == 0 || token != token_) return;  // answered already, or passed on when the tap went
  token_ = 0;
  holding_ = nullptr;
  if (!keep) chain_.pop_front();
  advance();
}

void SimInput::hand(const std::shared_ptr<TapCore>& tap, uint32_t type, const Event& event, uint64_t token) {
  // The system's notices reach a tap it has just turned off; events only an enabled one.
  const bool notice = type == input::kTapDisabledByTimeout || type == input::kTapDisabledByUserInput;
  tap->loop->perform([self = std::weak_ptr<SimInput*>(self_), tap, type, event, token, notice] {
    auto input = self.lock();
    if (!input) return;
    World& world = (*input)->world_;
    bool call;
    {
      auto lk = world.lock();
      call = tap->alive && (notice || tap->enabled);
    }
    const bool keep = call ? tap->callback(type, event) : true;
    if (token == 0) return;
    auto lk = world.lock();
    (*input)->resume(token, keep);
  });
}

void SimInput::deliver(Route route, pid_t receiver, const Event& event) {
  if (route != Route::kProcess && (event.type == input::kKeyDown || event.type == input::kKeyUp) &&
      event.integer(input::kKeyboardKeyCode) == kTabKey && (event.flags & input::kCommand)) {
    // Command-Tab belongs to the system, which brings the next application forward.
    if (event.type == input::kKeyDown) switchApplication();
    return;
  }
  World::App* app = receiver > 0 ? world_.app(receiver) : nullptr;
  if (!app || app->terminated) return;
  Inbox& p = inboxes_[receiver];
  // What a process received is kept only where something can read it (the journal, the control
  // channel, a test): a program would otherwise keep every event it ever posted.
  if (world_.journalling) {
    p.log.push_back(Delivered{clock_(), route, event});
    world_.recordEvent(deliveries_.size());
    deliveries_.emplace_back(receiver, p.log.size() - 1);
  }
  receive(world_, *app, p.state, route, event);
}

void SimInput::switchApplication() {
  pid_t active = 0;
  for (const World::App& a : world_.apps) {
    if (a.active) active = a.pid;
  }
  for (const World::Placed& p : world_.stack()) {
    if (p.app->pid != active && p.window->layer == 0) {
      world_.change(Change::activate(p.app->pid), "system");
      return;
    }
  }
}

Event SimInput::byHand(uint32_t type, ax::Point at, uint64_t flags) const {
  Event e;
  e.type = type;
  e.location = at;
  e.flags = flags;
  e.timestamp = uint64_t(scheduler_.nowNanos());
  return e;
}

void SimInput::userEvent(uint32_t type, ax::Point at, int64_t clickState, uint32_t button) {
  Event e = byHand(type, at, hid_.flags);
  if (clickState > 0) e.setInteger(input::kMouseClickState, clickState);
  if (isMouse(type)) e.setInteger(input::kMouseButtonNumber, button);
  route(Route::kUser, 0, std::move(e));
}

int64_t SimInput::pressState(uint32_t button, ax::Point at, int64_t given) {
  if (!config_.doubleClick) return given;
  const Nanos now = Nanos(scheduler_.nowNanos());
  int64_t state = 1;
  if (lastPress_ && lastPress_->button == button &&
      double(now - lastPress_->at) / 1e9 <= config_.doubleClick->interval &&
      std::hypot(at.x - lastPress_->point.x, at.y - lastPress_->point.y) <= config_.doubleClick->distance) {
    state = lastPress_->state + 1;
  }
  lastPress_ = LastPress{now, at, button, state};
  return state;
}

void SimInput::userMove(ax::Point to, bool always) {
  if (!always && to == pointer_) return;
  // With a button held the pointer drags.
  uint32_t type = input::kMouseMoved;
  if (hid_.buttons & 1) {
    type = input::kLeftMouseDragged;
  } else if (hid_.buttons & 2) {
    type = input::kRightMouseDragged;
  } else if (hid_.buttons) {
    type = input::kOtherMouseDragged;
  }
  Event e = byHand(type, to, hid_.flags);
  e.setReal(input::kMouseDeltaX, to.x - pointer_.x);
  e.setReal(input::kMouseDeltaY, to.y - pointer_.y);
  route(Route::kUser, 0, std::move(e));
}

void SimInput::userKey(const UserInput& u) {
  const bool press = u.only != UserInput::Only::kUp, release = u.only != UserInput::Only::kDown;
  auto flagsChanged = [&](uint16_t code, uint64_t flags) {
    Event e = byHand(input::kFlagsChanged, pointer_, flags);
    e.setInteger(input::kKeyboardKeyCode, code);
    route(Route::kUser, 0, std::move(e));
  };
  if (const uint64_t own = modifierOf(u.code)) {
    if (press) flagsChanged(u.code, hid_.flags | own);
    if (release) flagsChanged(u.code, hid_.flags & ~own);
    return;
  }
  if (press) {
    for (const auto& [flag, code] : kModifierKeys) {
      if (u.modifiers & flag) flagsChanged(code, hid_.flags | flag);
    }
  }
  const std::u16string text = toUtf16(u.text);
  for (bool down : {true, false}) {
    if (down ? !press : !release) continue;
    Event e = byHand(down ? input::kKeyDown : input::kKeyUp, pointer_, hid_.flags);
    e.text = text;
    e.setInteger(input::kKeyboardKeyCode, u.code);
    if (down && u.autoRepeat) e.setInteger(input::kKeyboardAutorepeat, 1);
    route(Route::kUser, 0, std::move(e));
  }
  if (release) {
    for (auto it = std::rbegin(kModifierKeys); it != std::rend(kModifierKeys); ++it) {
      if (u.modifiers & it->first) flagsChanged(it->second, hid_.flags & ~it->first);
    }
  }
}

void SimInput::user(const Change& c) {
  const UserInput& u = c.user;
  static constexpr uint32_t kDown[] = {input::kLeftMouseDown, input::kRightMouseDown, input::kOtherMouseDown};
  static constexpr uint32_t kUp[] = {input::kLeftMouseUp, input::kRightMouseUp, input::kOtherMouseUp};
  const uint32_t button = std::min<uint32_t>(u.button, 2);
  switch (c.kind) {
    case Change::Kind::kMove:
      userMove(u.at, true);
      break;
    case Change::Kind::kClick:
      userMove(u.at, false);
      if (u.only == UserInput::Only::kBoth) {
        for (int64_t k = 1; k <= u.count; ++k) {
          const int64_t state = pressState(button, u.at, k);
          userEvent(kDown[button], u.at, state, button);
          userEvent(kUp[button], u.at, state, button);
        }
      } else if (u.only == UserInput::Only::kDown) {
        userEvent(kDown[button], u.at, pressState(button, u.at, u.count), button);
      } else {
        // A release has the state of its press.
        const bool counted = config_.doubleClick && lastPress_ && lastPress_->button == button;
        userEvent(kUp[button], u.at, counted ? lastPress_->state : u.count, button);
      }
      break;
    case Change::Kind::kDrag:
      userMove(u.at, false);
      userEvent(kDown[button], u.at, pressState(button, u.at, 1), button);
      for (int64_t i = 1; i <= u.count; ++i) {
        const double f = double(i) / double(u.count);
        userMove(ax::Point{u.at.x + (u.to.x - u.at.x) * f, u.at.y + (u.to.y - u.at.y) * f}, true);
      }
      userEvent(kUp[button], u.to, 1, button);
      break;
    case Change::Kind::kKey:
      userKey(u);
      break;
    case Change::Kind::kScroll: {
      userMove(u.at, false);
      Event e = byHand(input::kScrollWheel, u.at, hid_.flags);
      wheels(e, input::ScrollUnit::kLine, 2, {u.vertical, u.horizontal, 0});
      route(Route::kUser, 0, std::move(e));
      break;
    }
    case Change::Kind::kDisableTaps:
      for (const auto& tap : taps_) {
        if (!tap->enabled) continue;
        tap->enabled = false;
        hand(tap, c.notice, Event{}, 0);
        if (holding_ == tap.get()) resume(token_, true);
      }
      break;
    default:
      break;
  }
}

Json SimInput::describeEvent(uint64_t id) {
  const auto& [pid, index] = deliveries_[id];
  const Delivered& d = inboxes_[pid].log[index];
  Json described = describe(d.route, d.event);
  described["pid"] = pid;
  return {{"by", "input"}, {"delivered", std::move(described)}};
}

const std::vector<Delivered>& SimInput::delivered(pid_t pid) {
  return inboxes_[pid].log;
}

bool SimInput::fakeActive(pid_t pid) {
  auto it = inboxes_.find(pid);
  return it != inboxes_.end() && it->second.state.fakeActive;
}

Json SimInput::describe(Route route, const Event& e) {
  Json out = {{"route", routeName(route)}, {"type", e.type}, {"at", {e.location.x, e.location.y}}};
  if (e.flags) out["flags"] = e.flags;
  if (e.timestamp) out["time"] = e.timestamp;
  if (!e.text.empty()) out["text"] = fromUtf16(e.text);
  if (e.windowNumber) out["window"] = e.windowNumber;
  if (e.subtype) out["subtype"] = e.subtype;
  if (e.data1 || e.data2) out["data"] = {e.data1, e.data2};
  if (e.windowLocation) out["windowAt"] = {e.windowLocation->x, e.windowLocation->y};
  Json fields = Json::object();
  for (const Event::FieldValue& f : e.fields()) {
    fields[std::to_string(f.field)] = f.real ? Json(f.value) : Json(f.integer);
  }
  out["fields"] = std::move(fields);
  return out;
}

}  // namespace platform::sim
