#include "main/Screen.h"

#include <cmath>

#include "main/Background.h"
#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/Request.h"

namespace tavrin::Screen {

namespace {

// A member in milliseconds as seconds. Any negative number means no time at all; a number that is
// not one (NaN) or too large for 64 bits counts as absent: an endless or undefined wait must never
// come from a request.
double seconds(const platform::Json& screen, std::string_view key, double absent) {
  auto ms = num(screen, key);
  if (!ms || std::isnan(*ms)) return absent;
  if (*ms < 0) return 0.0;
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
}

void end() {
  Background::end();
  State& s = state();
  s.grant.reset();
  s.resume.clear();
  s.entered = false;
}

void enter(std::string_view need, std::string_view resume) {
  if (state().entered) return;
  const std::string reason = ControlPolicy::screenReason(need);
  throw Fail("needs_screen", "이 걸음은 화면을 써야 한다(" + std::string(need) + ") — 안내 후 입력이 쉬면 이어간다",
             {{"need", need}, {"resume", resume}, {"backgroundReason", reason}, {"delivery", ControlPolicy::NOT_SENT}});
}

void annotate(platform::Json& result) {
  if (state().entered) result["screen"] = true;
}

}  // namespace tavrin::Screen
