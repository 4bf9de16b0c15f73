// The request's sharing lease: while a request holds one, the windows it touches are shown as
// shared, and once the user stops that sharing every later check under the lease fails.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/Accessibility.h"
#include "platform/Json.h"

namespace tavrin::Sharing {

struct State {
  std::optional<std::string> lease;  // the current request's lease
  std::set<std::string> blocked;     // leases whose sharing the user stopped; only grows
};

State& state();

// Begin hook: takes "sharingLease", then check().
void begin(const platform::Json& request);
// Lets pending stop notices arrive, then refuses a blocked lease with "sharing_stopped".
void check();
// A window the request is about to touch: check() first; showing it as shared under the lease
// comes with window sharing.
void observe(const platform::ax::Element& window);
// End hook: the lease never outlives its request.
void clearLease();
// Stops every sharing stream; called when the process ends.
void shutdown();

}  // namespace tavrin::Sharing
