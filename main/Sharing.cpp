#include "main/Sharing.h"

#include "main/Background.h"
#include "main/Fail.h"
#include "main/Request.h"
#include "platform/Platform.h"

namespace tavrin::Sharing {

State& state() {
  static State s;
  return s;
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

// No window is ever shown as shared yet; only the lease's stop is honoured.
void observe(const platform::ax::Element& window) {
  check();
}

void clearLease() {
  state().lease.reset();
}

// No window is ever shared yet, so there is no stream to stop.
void shutdown() {}

}  // namespace tavrin::Sharing
