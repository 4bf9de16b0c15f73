// How an op chooses its window, its element and its point from a request, the same way for every
// op: the element of a ref or only the window, a point from a ref, and the window keys every reply
// about one window carries.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "main/Target.h"
#include "platform/Accessibility.h"
#include "platform/Json.h"

namespace tavrin {

struct Aim {
  platform::ax::Element window;  // for a menu item without any window, the application element
  std::optional<platform::ax::Element> element;
};

// The window and element of the request's "ref", or the request's window alone without one.
// Throws Fail "stale_ref" for a ref the application never issued or whose element is gone,
// "ambiguous" when the request's "window" names another window than the ref's, and the failures
// of choosing a window.
Aim aim(const Target& target, const platform::Json& request);

struct Spot {
  platform::ax::Element window;
  platform::ax::Point point;
};

// The window and the screen point of the ref under `refKey`, or of the picture coordinates under
// `xKey` and `yKey`; the window falls back to `fallback`, then to the request's window. Throws Fail
// "stale_ref" and "not_clickable" for a ref without a place, "stale_ref" for a screen-text ref whose
// line is gone, and the failures of mapping picture coordinates (Shot::point).
Spot spot(const Target& target, const platform::Json& request, std::string_view refKey, std::string_view xKey,
          std::string_view yKey, const std::optional<platform::ax::Element>& fallback);

// `result` with the window's "window" title, "pid" and "windowId" written into it; for the ops
// "read" and "shot" the window also counts as seen by the user's activity guard. Unchanged
// without a window. Never fails.
platform::Json with(const std::optional<platform::ax::Element>& window, platform::Json result);

}  // namespace tavrin
