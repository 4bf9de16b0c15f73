#include "main/ClickRecovery.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "main/AXAttr.h"
#include "main/Activity.h"
#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/Pointer.h"
#include "main/Request.h"
#include "main/Shot.h"
#include "platform/Platform.h"

namespace tavrin::ClickRecovery {

namespace ax = platform::ax;

State& state() {
  static State s;
  return s;
}

namespace {

// Ages on the uptime clock, which a change of the wall clock does not move.
double now() {
  return platform::current().runtime.uptime();
}

const platform::Json& request() {
  return ControlPolicy::state().request;
}

// The control session and the bundle as the request gave them; none without a session.
std::optional<std::string> keyOf(const Target& target) {
  const std::optional<std::string> session = str(request(), "controlSession");
  if (!session || session->empty()) return std::nullopt;
  return *session + "\n" + target.bundle;
}

Fail changed() {
  return Fail("stale_review", "다시 누르려는 대상이나 내용이 바뀌었다 — 현재 창을 읽고 해당 동작을 배경에서 다시 판단해라",
              {{"delivery", "not_sent"}});
}

// The same click on the same unchanged window as the one remembered.
bool same(const Attempt& a, const ax::Element& window, std::optional<ax::Point> point, bool twice, bool right,
          const Actions::Snap& before) {
  if (!point) return false;
  const std::optional<ax::Rect> frame = AXAttr::frame(window);
  if (!frame || Shot::windowID(window) != a.window) return false;
  if (before.pid != a.pid) return false;
  if (frame->size != a.size) return false;
  const double dx = point->x - frame->origin.x - a.point.x;
  const double dy = point->y - frame->origin.y - a.point.y;
  if (std::hypot(dx, dy) > SAME_SPOT) return false;
  if (twice != a.twice || right != a.right) return false;
  if (before.sig != a.signature) return false;
  return Activity::age(a.at) < MEMORY_SECONDS;
}

}  // namespace

void invalidate() {
  static constexpr std::string_view kForgetting[] = {"key", "type", "scroll", "drag", "command", "launch", "front"};
  const std::optional<std::string> session = str(request(), "controlSession");
  const std::optional<std::string> bundle = str(request(), "bundle");
  const std::optional<std::string> op = str(request(), "op");
  if (!session || !bundle || !op) return;
  if (std::find(std::begin(kForgetting), std::end(kForgetting), *op) == std::end(kForgetting)) return;
  state().attempts.erase(*session + "\n" + *bundle);
}

void observed(const Target& target, const ax::Element& window) {
  if (!flag(request(), "reviewObservation")) return;
  const std::optional<std::string> key = keyOf(target);
  if (!key) return;
  auto it = state().attempts.find(*key);
  if (it == state().attempts.end()) return;
  if (Shot::windowID(window) == it->second.window) it->second.read = true;
}

std::optional<Route> review(const Target& target, const ax::Element& window, std::optional<ax::Point> point,
                            bool twice, bool right, const Actions::Snap& before) {
  const bool matched = str(request(), "screenReason") == reason;
  const bool reviewing = flag(request(), "reviewForeground") || matched;
  State& s = state();
  const std::optional<std::string> key = keyOf(target);
  auto it = key ? s.attempts.find(*key) : s.attempts.end();
  const bool remembered = it != s.attempts.end();
  // A screen retry granted earlier and not yet taken is reviewed as if the host had asked.
  if (!reviewing && (!remembered || !it->second.screenPending)) return std::nullopt;
  if (!remembered) {
    if (matched) throw Fail("stale_review", "배경 클릭 기록이 만료됐다 — 현재 창을 다시 읽고 배경부터 시도해라");
    return std::nullopt;
  }
  if (!same(it->second, window, point, twice, right, before)) {
    s.attempts.erase(it);
    throw changed();
  }
  if (!it->second.read) {
    throw Fail("review_required",
               "배경 클릭 뒤 app.read 또는 app.shot으로 원래 창과 실제 목적지를 확인해라. 열기·탐색처럼 반복해도 안전한 "
               "동작이 여전히 안 됐을 때만 foreground:true로 이어가라",
               {{"delivery", "not_sent"}});
  }
  Activity::check(it->second.pid, it->second.window, true);
  if (it->second.via == "ax-press") return Route::background;
  it->second.screenPending = true;
  ControlPolicy::state().reason = std::string(reason);
  return Route::screen;
}

void consume(const Target& target) {
  if (const std::optional<std::string> key = keyOf(target)) state().attempts.erase(*key);
}

void record(const Target& target, const ax::Element& window, std::optional<ax::Point> point, bool twice, bool right,
            const Actions::Snap& after, platform::Json& reply) {
  const std::optional<std::string> key = keyOf(target);
  if (!key) return;
  State& s = state();
  s.attempts.erase(*key);
  const std::string via = str(reply, "via").value_or("");
  if (via != "ax-press" && via != "bg-mouse") return;
  if (ControlPolicy::state().delivery != ControlPolicy::SENT) return;
  if (const auto changedKey = reply.find("changed"); changedKey != reply.end() && *changedKey == true) return;
  if (reply.contains("observedApp")) return;
  if (!point) return;
  const std::optional<ax::Rect> frame = AXAttr::frame(window);
  if (!frame) return;
  const std::optional<uint32_t> number = Shot::windowID(window);
  if (!number || !Pointer::contains(*frame, *point)) return;
  const double at = now();
  s.attempts[*key] = Attempt{.via = via,
                             .pid = after.pid,
                             .window = *number,
                             .size = frame->size,
                             .point = {point->x - frame->origin.x, point->y - frame->origin.y},
                             .twice = twice,
                             .right = right,
                             .signature = after.sig,
                             .at = at,
                             .order = ++s.remembered};
  std::erase_if(s.attempts, [](const auto& kv) { return Activity::age(kv.second.at) >= MEMORY_SECONDS; });
  if (s.attempts.size() > MAX_ATTEMPTS) {
    auto oldest = std::min_element(s.attempts.begin(), s.attempts.end(), [](const auto& a, const auto& b) {
      return std::tie(a.second.at, a.second.order) < std::tie(b.second.at, b.second.order);
    });
    s.attempts.erase(oldest);
  }
  reply["recovery"] = via == "ax-press" ? "observe_then_background" : "observe_then_screen";
}

}  // namespace tavrin::ClickRecovery
