// Recovery of background clicks whose effect could not be confirmed. Repeating such a click
// blindly could act twice, so it is remembered per control session and application, the reply
// tells the host how to recover, and a repeat passes only after the window was read again, on the
// very same spot of the very same unchanged window, on the route the recovery named.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "main/Actions.h"
#include "main/Target.h"
#include "platform/Accessibility.h"
#include "platform/Json.h"

namespace tavrin::ClickRecovery {

// The reason a screen retry carries, and the "screenReason" the host may send back.
inline constexpr std::string_view reason = "background_click_unconfirmed";
// Clicks remembered at most, and how long.
inline constexpr size_t MAX_ATTEMPTS = 128;
inline constexpr double MEMORY_SECONDS = 600;
// How far a repeated click may lie from the remembered spot, in points.
inline constexpr double SAME_SPOT = 3.0;

struct Attempt {
  std::string via;  // "ax-press" or "bg-mouse"
  pid_t pid = 0;
  uint32_t window = 0;
  platform::ax::Size size;
  platform::ax::Point point;  // relative to the window's top-left corner
  bool twice = false;         // a double click
  bool right = false;
  int64_t signature = 0;  // content hash after the click
  double at = 0;          // uptime when remembered
  uint64_t order = 0;     // place in the order of remembering, for clicks remembered at one instant
  bool read = false;      // the window was read again since
  bool screenPending = false;
};

struct State {
  std::map<std::string, Attempt> attempts;
  uint64_t remembered = 0;
};

// Main thread only.
State& state();

// How a reviewed repeat is delivered.
enum class Route { background, screen };

// Begin hook: a key, type, scroll, drag, command, launch or front request of the same control
// session on the same application forgets the remembered click.
void invalidate();

// The assistant has now seen `window` of the target as it is, when the request asked for a review.
void observed(const Target& target, const platform::ax::Element& window);

// Before a click: whether it repeats a remembered one, and on which route; fails "stale_review",
// "review_required" or "user_activity" before anything is delivered.
std::optional<Route> review(const Target& target, const platform::ax::Element& window,
                            std::optional<platform::ax::Point> point, bool twice, bool right,
                            const Actions::Snap& before);

// Forgets the target's remembered click.
void consume(const Target& target);

// After a click: remembers it when it reached the target in the background without a visible
// effect, and writes "recovery" into `reply`.
void record(const Target& target, const platform::ax::Element& window, std::optional<platform::ax::Point> point,
            bool twice, bool right, const Actions::Snap& after, platform::Json& reply);

}  // namespace tavrin::ClickRecovery
