#include "main/Screen.h"

#include <cmath>

#include "main/Background.h"
#include "main/Request.h"

namespace tavrin::Screen {

namespace {

// A member in milliseconds as seconds. A value that is not a finite number of milliseconds that
// fits 64 bits counts as absent: an endless or undefined wait must never come from a request.
double seconds(const platform::Json& screen, std::string_view key, double absent) {
  auto ms = num(screen, key);
  if (!ms || !toInt64(*ms)) return absent;
  return *ms < 0 ? 0.0 : *ms / 1000.0;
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

void annotate(platform::Json& result) {
  if (state().entered) result["screen"] = true;
}

}  // namespace tavrin::Screen
