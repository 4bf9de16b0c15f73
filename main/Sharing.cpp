#include "main/Sharing.h"

#include "main/AXAttr.h"
#include "main/Background.h"
#include "main/Fail.h"
#include "main/Request.h"
#include "main/Shot.h"
#include "main/Targets.h"
#include "platform/Platform.h"

namespace tavrin::Sharing {

namespace {

// The first system whose capture framework has the streams sharing needs.
constexpr platform::OsVersion SHARING_SINCE{14, 0, 0};

bool supported() {
  return platform::current().process.osVersion() >= SHARING_SINCE;
}

// Shared only when it is a real window of another process that can be captured.
bool shareable(const platform::ax::Element& window, const std::string& lease) {
  platform::Platform& p = platform::current();
  if (lease.empty() || !supported() || !p.permissions.screenCapturePreflight()) return false;
  if (AXAttr::string(window, "AXRole") != "AXWindow") return false;
  if (Targets::isSharingIndicator(window)) return false;
  return AXAttr::boolValue(window, "AXMinimized") != true;
}

}  // namespace

State& state() {
  static State s;
  return s;
}

WindowSharing& manager() {
  State& s = state();
  if (!s.manager) {
    platform::current().process.prohibitActivation();
    Shot::state().booted = true;
    s.manager = WindowSharing::make();
  }
  return *s.manager;
}

void begin(const platform::Json& request) {
  state().lease = str(request, "sharingLease");
  check();
}

void check() {
  // Stop notices are handed to the main queue; one pass without waiting delivers them.
  platform::current().runtime.mainLoop().runOnce({.seconds = 0, .returnAfterSourceHandled = true});
  const State& s = state();
  if (s.lease && s.blocked.count(*s.lease)) {
    throw Fail("sharing_stopped", "사용자가 앱 공유를 중단했다 — 새 요청 전에는 다시 조작하지 마라",
               {{"uncertain", Background::sent()}});
  }
}

void observe(const platform::ax::Element& window) {
  check();
  if (!state().lease) return;
  const std::string lease = *state().lease;
  if (!shareable(window, lease)) return;
  const std::optional<uint32_t> number = Shot::windowID(window);
  if (!number) return;
  const std::optional<pid_t> pid = AXAttr::pid(window);
  if (!pid || *pid <= 0 || *pid == platform::current().process.pid()) return;
  manager().observe(*pid, *number, lease);
  check();
}

void release(const std::string& lease) {
  if (!supported() || !state().manager) return;
  state().manager->release(lease);
}

void clearLease() {
  state().lease.reset();
}

void shutdown() {
  if (!supported() || !state().manager) return;
  state().manager->shutdown();
}

}  // namespace tavrin::Sharing
