// The request's sharing lease: while a request holds one, the windows it touches are shown as
// shared, and once the user stops that sharing every later check under the lease fails.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "main/WindowSharing.h"
#include "platform/Accessibility.h"
#include "platform/Json.h"

namespace tavrin::Sharing {

struct State {
  std::optional<std::string> lease;  // the current request's lease
  std::set<std::string> blocked;     // leases whose sharing the user stopped; only grows
  std::shared_ptr<WindowSharing> manager;  // made on first use, then kept
};

State& state();

// Begin hook: takes "sharingLease", then check().
void begin(const platform::Json& request);
// Lets pending stop notices arrive, then refuses a blocked lease with "sharing_stopped".
void check();
// A window the request is about to touch: check() first; then, under a non-empty lease, a real
// window of another process is shown as shared, on systems that can, and check() runs again.
void observe(const platform::ax::Element& window);
// Ends the sharing of the windows shown under `lease`; a blocked lease stays blocked.
void release(const std::string& lease);
// End hook: the lease never outlives its request.
void clearLease();
// Stops every sharing stream; called when the process ends.
void shutdown();
// The window-sharing manager, made on first use.
WindowSharing& manager();

}  // namespace tavrin::Sharing
