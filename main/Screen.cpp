#include "main/Screen.h"

#include <cmath>

#include "main/AXAttr.h"
#include "main/Background.h"
#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/Guard.h"
#include "main/Request.h"
#include "main/Restore.h"
#include "platform/Platform.h"

namespace tavrin::Screen {

namespace {

// A member in milliseconds as seconds. A negative number of any size, or one that is no number
// (NaN), means no time at all; a number too large for 64 bits counts as absent, since a wait that
// never ends would hang the request.
double seconds(const platform::Json& screen, std::string_view key, double absent) {
  auto ms = num(screen, key);
  if (!ms) return absent;
  if (std::isnan(*ms) || *ms < 0) return 0.0;
  if (!toInt64(*ms)) return absent;
  return *ms / 1000.0;
}

}  // namespace

State& state() {
  static State s;
  return s;
}

void begin(const platform::Json& request) {
  Background::begin(request);
  State& s = state();
  s.grant.reset();
  auto it = request.find("screen");
  if (it != request.end() && it->is_object()) {
    s.grant = Grant{seconds(*it, "idle", 2.0), seconds(*it, "wait", 2.0), seconds(*it, "grace", 0.0)};
  }
  s.resume = str(request, "resume").value_or("");
  s.entered = false;
  s.window.reset();
}

void end() {
  Background::end();
  Guard::stop();
  State& s = state();
  s.grant.reset();
  s.resume.clear();
  s.entered = false;
  s.window.reset();
}

bool rested(double idle) {
  if (idle <= 0) return true;
  platform::Platform& p = platform::current();
  const double secs =
      p.inputState.secondsSinceLastEvent(platform::input::SourceState::kCombinedSession, platform::input::kAnyInput);
  if (secs >= idle) return true;
  const std::optional<double> lastPost = Guard::state().lastPost;
  if (!lastPost) return false;
  // The newest input came no later than just after our own last post: it was that post.
  const double since = p.runtime.uptime() - *lastPost;
  return secs >= since - Guard::OWN_POST;
}

void enter(std::string_view need, std::string_view resume) {
  State& s = state();
  if (s.entered) return;
  const std::string reason = ControlPolicy::screenReason(need);
  if (!s.grant) {
    throw Fail("needs_screen", "이 걸음은 화면을 써야 한다(" + std::string(need) + ") — 안내 후 입력이 쉬면 이어간다",
               {{"need", need}, {"resume", resume}, {"backgroundReason", reason}, {"delivery", ControlPolicy::NOT_SENT}});
  }
  const Grant grant = *s.grant;
  platform::Runtime& runtime = platform::current().runtime;
  const double deadline = runtime.uptime() + grant.wait;
  if (grant.idle > 0) {
    while (!rested(grant.idle)) {
      if (runtime.uptime() >= deadline) throw Fail("busy", "사용자가 마우스 · 키보드를 쓰는 중이라 시작하지 않았다");
      runtime.sleep(IDLE_STEP);
    }
  }
  Restore::capture();
  Guard::start(grant.grace);
  s.entered = true;
}

void aim(const std::optional<platform::ax::Element>& window) {
  if (window && AXAttr::string(*window, "AXRole") == "AXWindow") state().window = *window;
}

void annotate(platform::Json& result) {
  const State& s = state();
  if (!s.entered) return;
  result["screen"] = true;
  if (!s.window || !AXAttr::alive(*s.window)) return;
  const std::optional<platform::ax::Rect> frame = AXAttr::frame(*s.window);
  if (!frame) return;
  const double values[] = {frame->origin.x, frame->origin.y, frame->size.width, frame->size.height};
  platform::Json rounded = platform::Json::array();
  for (double v : values) {
    const std::optional<int64_t> whole = toInt64(std::round(v));
    // A frame that is not finite, or beyond whole numbers, names no place.
    if (!std::isfinite(v) || !whole) return;
    rounded.push_back(*whole);
  }
  result["frame"] = std::move(rounded);
}

}  // namespace tavrin::Screen
