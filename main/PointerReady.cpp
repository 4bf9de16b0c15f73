// The pointer-ready handshake: each input the host's pointer shows is announced with a will line,
// and the program waits for the host's answer before it checks that nothing moved meanwhile.
#include <cmath>
#include <string>
#include <vector>

#include "main/AXAttr.h"
#include "main/Activity.h"
#include "main/Background.h"
#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/InputTrace.h"
#include "main/Pending.h"
#include "main/Pointer.h"
#include "main/Request.h"
#include "main/Reveal.h"
#include "main/Sharing.h"
#include "main/Shot.h"
#include "main/Targets.h"
#include "platform/Platform.h"

namespace tavrin::Pointer {

namespace ax = platform::ax;
using platform::Json;

namespace {

// A point within this of the announced one has not moved.
constexpr double UNMOVED = 1;
// How far outside the window frame an announced point may lie.
constexpr double FRAME_MARGIN = 2;

Json uncertain() {
  return {{"uncertain", Background::sent()}};
}

Fail cancelled() {
  return Fail("pointer_cancelled", "배경 표시가 준비되지 않았거나 작업이 중단되어 입력하지 않았다", uncertain());
}

// Role, title, description and value; empty for no element.
std::vector<std::string> identity(const std::optional<ax::Element>& element) {
  if (!element) return {};
  std::vector<std::string> texts;
  for (const char* attribute : {"AXRole", "AXTitle", "AXDescription", "AXValue"}) {
    texts.push_back(AXAttr::string(*element, attribute).value_or(""));
  }
  return texts;
}

bool unmoved(const std::optional<ax::Point>& a, const std::optional<ax::Point>& b) {
  if (!a || !b) return !a && !b;
  return std::hypot(a->x - b->x, a->y - b->y) < UNMOVED;
}

Json willPayload(pid_t pid, uint32_t number, const ax::Rect& frame, std::string_view action, bool continuing,
                 const Location& at, std::string_view scope) {
  Json payload = {{"pid", pid},
                  {"window", number},
                  {"frame", Json::array({frame.origin.x, frame.origin.y, frame.size.width, frame.size.height})},
                  {"action", action},
                  {"caret", at.caret},
                  {"scope", scope}};
  if (continuing) payload["continuing"] = true;
  const ax::Rect grown{{frame.origin.x - FRAME_MARGIN, frame.origin.y - FRAME_MARGIN},
                       {frame.size.width + 2 * FRAME_MARGIN, frame.size.height + 2 * FRAME_MARGIN}};
  if (at.point && std::isfinite(at.point->x) && std::isfinite(at.point->y) && contains(grown, *at.point)) {
    payload["point"] = Json::array({at.point->x, at.point->y});
  }
  return payload;
}

// Waits for the host's answer to the will line just written and takes it; fails unless the host
// allowed the input.
void awaitAnswer() {
  platform::Platform& p = platform::current();
  const double deadline = p.runtime.uptime() + ANSWER_WAIT;
  for (;;) {
    if (p.runtime.uptime() >= deadline) throw cancelled();
    Sharing::check();
    if (p.in.poll(POLL_SLICE) == platform::LineReader::Poll::kReadable) break;
  }
  using Read = platform::LineReader::Read;
  std::string line;
  const Read read = p.in.readLine(line);
  if (read == Read::kEnd) throw cancelled();
  const bool tooLong = read == Read::kTooLong;
  const platform::JsonParse parsed = tooLong ? platform::JsonParse{} : platform::parseJson(line);
  if (!parsed.value || !parsed.value->is_object() || str(*parsed.value, "op") != "pointer-ready") {
    // Any line the host sent instead of the answer still gets its own reply, after this one, as
    // the request loop would give it (none for a blank line). A late or foreign answer is only
    // dropped: as a request it would carry this request's id.
    if (tooLong || !Pending::blank(line)) Pending::put({std::move(line), tooLong});
    throw cancelled();
  }
  const Json& answer = *parsed.value;
  const State& s = state();
  const auto id = answer.find("id");
  if (id == answer.end() || !id->is_number() || integerValue(*id) != s.id) throw cancelled();
  const auto sequence = answer.find("sequence");
  if (sequence == answer.end() || !sequence->is_number() || integerValue(*sequence) != s.sequence) {
    throw cancelled();
  }
  if (!flag(answer, "allow")) {
    const std::string reason = str(answer, "reason").value_or("pointer_cancelled");
    if (reason == "pointer_unavailable") {
      throw Fail("pointer_unavailable",
                 "최신 창 관찰·포인터 표시가 준비되지 않아 입력하지 않았다. 작업은 취소되지 않았다 — app.read로 다시 "
                 "확인하고 이어가라",
                 uncertain());
    }
    if (reason == "user_activity" || reason == "user_busy") {
      throw Fail(reason,
                 "사용자 입력 때문에 이 동작은 실행하지 않았다. 작업은 취소되지 않았다 — app.read 또는 app.shot으로 "
                 "최신 창과 사용자 변경을 확인하고 이어가라",
                 uncertain());
    }
    throw cancelled();
  }
  InputTrace::mark("pointer.arrived");
  Sharing::check();
  if (const auto foreground = answer.find("foreground"); foreground != answer.end() && foreground->is_object()) {
    state().foreground = *foreground;
  }
}

}  // namespace

std::optional<ax::Point> awaitPosition(pid_t pid, const ax::Element& window, std::string_view action,
                                       bool continuing, bool appWide, const Resolve& resolve) {
  State& s = state();
  s.scopedWindow = Shot::windowID(window);
  s.appWide = appWide;
  Sharing::observe(window);
  const std::optional<uint32_t> number = Shot::windowID(window);
  if (!displayApplies() || !number || !Background::onScreen(*number)) return resolve().point;
  const std::string_view scope = appWide ? "app" : "window";
  for (int attempts = 0;;) {
    const std::optional<ax::Rect> frame = AXAttr::frame(window);
    if (!frame) throw Fail("window_changed", "조작할 창이 사라졌다");
    const Location announced = resolve();
    ++s.sequence;
    const Json payload = willPayload(pid, *number, *frame, action, continuing, announced, scope);
    ++attempts;
    s.last = payload;
    emit("will", payload);
    InputTrace::mark("pointer.will");
    awaitAnswer();
    if (Background::locked() || !AXAttr::alive(window) || Shot::windowID(window) != number) {
      throw Fail("window_changed", "잠금 또는 대상 창 변경으로 배경 입력을 멈췄다 — app.read로 확인해라", uncertain());
    }
    Background::requireCurrentDesktop(pid, window, *number);
    if (Background::frontmost() == pid && !allowsForeground(pid)) {
      throw Fail("user_activity", "대상 앱의 사용자 변경을 확인한 뒤 이어가야 한다 — app.read로 확인해라", uncertain());
    }
    const Location now = resolve();
    if (AXAttr::frame(window) == frame && unmoved(announced.point, now.point)) {
      Activity::check(pid, number, appWide);
      Background::relocate(window, *frame);
      return now.point;
    }
    if (attempts >= ATTEMPTS) {
      throw Fail("window_changed", "대상 위치가 계속 바뀌고 있어 입력하지 않았다 — 위치가 정해지면 다시 확인해라",
                 uncertain());
    }
  }
}

void before(const Target& target, const ax::Element& window, const std::optional<ax::Element>& element,
            std::string_view action, bool continuing) {
  State& s = state();
  s.scopedWindow = Shot::windowID(window);
  s.appWide = action == "key" || (action == "type" && !element);
  const bool appWide = s.appWide;
  const pid_t pid = Targets::app(target).running.pid;
  Activity::check(pid, s.scopedWindow, appWide);
  Sharing::observe(window);
  if (!displayApplies()) return;
  const ax::Element app = Targets::app(target).element;
  // Without an element the input goes wherever the application's focus is at that moment.
  auto given = [&]() { return element ? element : AXAttr::element(app, "AXFocusedUIElement"); };
  auto taken = [&]() { return targetElement(given(), action); };
  if (action != "scroll") Reveal::prepare(target, window, taken());
  const std::optional<ax::Element> reference = taken();
  const std::vector<std::string> referenceIdentity = identity(reference);
  awaitPosition(pid, window, action, continuing, appWide, [&]() -> Location {
    const std::optional<ax::Element> now = taken();
    if (identity(now) != referenceIdentity || (reference && now != reference)) {
      throw Fail("target_changed", "포인터 이동 중 대상 내용·포커스가 바뀌었다 — app.read로 다시 확인해라",
                 {{"delivery", ControlPolicy::state().delivery}});
    }
    if (Reveal::outside(taken(), window)) throw Reveal::failure();
    return location(given(), window, action);
  });
}

std::optional<ax::Point> before(pid_t pid, const ax::Element& window, const std::optional<ax::Point>& point,
                                std::string_view action, bool caret) {
  const std::optional<ax::Rect> initial = AXAttr::frame(window);
  const std::optional<Background::Context>& context = Background::state().context;
  const bool appWide = context ? context->appWide : false;
  return awaitPosition(pid, window, action, false, appWide, [&]() -> Location {
    if (!initial || !point) return {};
    const std::optional<ax::Rect> now = AXAttr::frame(window);
    if (!now) return {};
    if (now->size.width != initial->size.width || now->size.height != initial->size.height) {
      throw Fail("window_changed", "창 크기가 바뀌었다 — app.read 또는 app.shot 으로 새 배치를 확인해라");
    }
    return {ax::Point{point->x + now->origin.x - initial->origin.x, point->y + now->origin.y - initial->origin.y},
            caret};
  });
}

bool needsForegroundCheck(const Target& target) {
  if (!displayApplies()) return false;
  const pid_t pid = Targets::app(target).running.pid;
  return Background::frontmost() == pid && !allowsForeground(pid);
}

void reveal(const Target& target, const ax::Element& window, const std::optional<ax::Element>& element) {
  if (displayApplies()) Reveal::prepare(target, window, element);
}

}  // namespace tavrin::Pointer
