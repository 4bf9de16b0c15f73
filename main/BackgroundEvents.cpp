// The events of the background path: built so that the target takes them as aimed at the context's
// window although it is not in front, posted to the target's process alone with the program's
// stamp, each after the guard, and with every press's release kept until it is sent.
#include <set>
#include <string>

#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Background.h"
#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/Guard.h"
#include "main/Pointer.h"
#include "platform/Platform.h"

namespace tavrin::Background {

namespace ax = platform::ax;
namespace input = platform::input;

namespace {

using platform::pause;

// What a press or release holds, with the type of the matching release; empty for other types.
std::string heldKey(const input::Event& event) {
  switch (event.type) {
    case input::kLeftMouseDown:
    case input::kLeftMouseUp:
      return "left";
    case input::kRightMouseDown:
    case input::kRightMouseUp:
      return "right";
    case input::kKeyDown:
    case input::kKeyUp:
      return "key:" + std::to_string(event.integer(input::kKeyboardKeyCode));
    default:
      return "";
  }
}

std::optional<uint32_t> releaseOf(uint32_t type) {
  switch (type) {
    case input::kLeftMouseDown:
      return input::kLeftMouseUp;
    case input::kRightMouseDown:
      return input::kRightMouseUp;
    case input::kKeyDown:
      return input::kKeyUp;
    default:
      return std::nullopt;
  }
}

const input::Source* source() {
  State& s = state();
  if (!s.source) s.source = platform::current().events.source(input::SourceState::kPrivate);
  return s.source ? &*s.source : nullptr;
}

std::optional<input::Event> keyEvent(uint16_t code, bool down) {
  return platform::current().events.keyEvent(source(), code, down);
}

struct Modifier {
  uint64_t flag;
  uint16_t code;
};
constexpr Modifier MODIFIERS[] = {
    {input::kCommand, 55}, {input::kShift, 56}, {input::kOption, 58}, {input::kControl, 59}};

}  // namespace

// The program's own events are told from the user's by the mark; the taps skip them.
void stamp(input::Event& event) {
  platform::Platform& p = platform::current();
  event.setInteger(input::kSourcePid, p.process.pid());
  event.setInteger(input::kSourceUserData, Guard::MARK);
  event.timestamp = uint64_t(p.runtime.uptime() * 1e9);
}

void post(const std::optional<input::Event>& event) {
  check();
  State& s = state();
  if (!event || !s.context) throw Fail("background_event", "배경 입력 이벤트를 만들지 못했다");
  input::Event stamped = *event;
  stamp(stamped);
  const pid_t pid = s.context->pid;
  platform::current().events.postToProcess(pid, stamped);
  if (const std::string key = heldKey(stamped); !key.empty()) {
    std::erase_if(s.releases, [&](const Release& r) { return r.key == key; });
    if (const std::optional<uint32_t> release = releaseOf(stamped.type)) {
      input::Event copy = stamped;
      copy.type = *release;
      copy.flags = 0;
      s.releases.push_back({key, pid, std::move(copy)});
    }
  }
  s.sent = true;
}

void releaseHeld() {
  State& s = state();
  // Taken first, so that whatever happens while posting no release is sent twice.
  std::vector<Release> releases = std::move(s.releases);
  s.releases.clear();
  for (auto it = releases.rbegin(); it != releases.rend(); ++it) {
    stamp(it->event);
    platform::current().events.postToProcess(it->pid, it->event);
  }
}

input::Event mouseEvent(uint32_t type, int64_t count, ax::Point point) {
  State& s = state();
  if (!s.context || !Pointer::contains(s.context->frame, point)) {
    throw Fail("window_changed", "배경 입력 지점이 창 밖이다 — 창을 다시 읽어라");
  }
  const Context& c = *s.context;
  ++s.eventNumber;
  platform::Platform& p = platform::current();
  std::optional<input::Event> event = p.events.windowMouseEvent(type, point, 0, 0, c.id, s.eventNumber, count, 1.0);
  if (!event) throw Fail("background_event", "배경 마우스 이벤트를 만들지 못했다");
  event->location = point;
  event->flags = 0;
  event->setInteger(input::kMouseSubtype, 3);
  event->setInteger(input::kWindowUnderPointer, c.id);
  event->setInteger(input::kWindowUnderPointerThatTakes, c.id);
  if (hasWindowLocation()) {
    p.events.setWindowLocation(*event, {point.x - c.frame.origin.x, point.y - c.frame.origin.y});
  }
  return *event;
}

void mouse(ax::Point point, bool right, bool doubleClick, bool indicate) {
  State& s = state();
  if (indicate && s.context) {
    if (const std::optional<ax::Point> moved = Pointer::before(s.context->pid, s.context->win, point, "click", false)) {
      point = *moved;
    }
  }
  post(mouseEvent(input::kMouseMoved, 0, point));
  pause(Timing::move);
  if (indicate) Pointer::executing(std::nullopt);
  const int clicks = doubleClick ? 2 : 1;
  const uint32_t pressType = right ? input::kRightMouseDown : input::kLeftMouseDown;
  const uint32_t releaseType = right ? input::kRightMouseUp : input::kLeftMouseUp;
  for (int n = 1; n <= clicks; ++n) {
    const input::Event pressEvent = mouseEvent(pressType, n, point);
    const input::Event releaseEvent = mouseEvent(releaseType, n, point);
    post(pressEvent);
    if (indicate) {
      ControlPolicy::delivered();
      Pointer::did(false);
    }
    pause(Timing::down);
    post(releaseEvent);
    pause(Timing::click);
  }
  if (indicate) Pointer::verifying();
}

void press(const KeySpec& combination) {
  State& s = state();
  const bool announced = s.context && s.context->via == "bg-keys";
  if (announced) Pointer::before(s.context->target, s.context->win, std::nullopt, "key", false);
  if (s.context && AXAttr::element(s.context->app, "AXFocusedWindow") != s.context->win) {
    throw Fail("background_focus", "배경 키 창의 포커스가 바뀌었다 — 다시 보내지 말고 app.read 로 확인해라");
  }
  if (Actions::state().keyPrecondition) Actions::state().keyPrecondition();
  if (announced) Pointer::executing(combination);
  std::optional<input::Event> down = keyEvent(combination.code, true);
  std::optional<input::Event> up = keyEvent(combination.code, false);
  if (!down || !up) throw Fail("background_event", "배경 키 이벤트를 만들지 못했다");
  std::vector<Modifier> pressed;
  uint64_t held = 0;
  for (const Modifier& m : MODIFIERS) {
    if (!(combination.flags & m.flag)) continue;
    held |= m.flag;
    std::optional<input::Event> modifier = keyEvent(m.code, true);
    if (modifier) modifier->flags = held;
    post(modifier);
    pressed.push_back(m);
    pause(Timing::move);
  }
  down->flags = combination.flags;
  up->flags = combination.flags;
  post(down);
  ControlPolicy::delivered();
  if (announced) Pointer::did(false);
  pause(Timing::down);
  post(up);
  for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
    held &= ~it->flag;
    std::optional<input::Event> modifier = keyEvent(it->code, false);
    if (modifier) modifier->flags = held;
    post(modifier);
  }
  if (announced) Pointer::verifying();
}

void field(const ax::Element& element) {
  check();
  const State& s = state();
  const std::optional<ax::Element> focused =
      s.context ? AXAttr::element(s.context->app, "AXFocusedUIElement") : std::nullopt;
  if (!focused || *focused != element) {
    throw Fail("background_focus", "배경 입력칸의 포커스가 확인되지 않았다 — 다시 보내지 말고 app.read 로 확인해라");
  }
}

void wheel(ax::Point point, bool vertical, int32_t lines) {
  State& s = state();
  if (s.context) {
    if (const std::optional<ax::Point> moved = Pointer::before(s.context->pid, s.context->win, point, "scroll", false)) {
      point = *moved;
    }
  }
  const std::optional<input::Event> turn = platform::current().events.scrollEvent(
      source(), input::ScrollUnit::kLine, vertical ? 1 : 2, vertical ? lines : 0, vertical ? 0 : lines, 0);
  if (!turn) throw Fail("background_event", "배경 휠 이벤트를 만들지 못했다");
  input::Event event = mouseEvent(input::kMouseMoved, 0, point);
  event.type = input::kScrollWheel;
  static const std::set<uint32_t> WHEEL_FIELDS = {
      input::kScrollDeltaAxis1,      input::kScrollDeltaAxis2,      input::kScrollDeltaAxis3,
      input::kScrollFixedDeltaAxis1, input::kScrollFixedDeltaAxis2, input::kScrollFixedDeltaAxis3,
      input::kScrollPointDeltaAxis1, input::kScrollPointDeltaAxis2, input::kScrollPointDeltaAxis3,
      input::kScrollIsContinuous};
  for (const input::Event::FieldValue& f : turn->fields()) {
    if (!WHEEL_FIELDS.contains(f.field)) continue;
    // Kept as made: the fixed-point and point deltas lose nothing on the way.
    if (f.real) {
      event.setReal(f.field, f.value);
    } else {
      event.setInteger(f.field, f.integer);
    }
  }
  Pointer::executing(std::nullopt);
  post(event);
  ControlPolicy::delivered();
  Pointer::did(true);
}

}  // namespace tavrin::Background
