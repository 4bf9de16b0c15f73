// Scrolling a target into view before the host's pointer shows an input on it: the nearest scroll
// area that holds it is scrolled in short animated steps of its bar, each shown to the user, or by
// the system's scroll-to-visible action where the bar gives no aim.
#pragma once

#include <optional>
#include <utility>

#include "main/Fail.h"
#include "main/Target.h"
#include "platform/Accessibility.h"

namespace tavrin::Reveal {

// Where one bar must go for the element's middle to meet the visible area's middle.
struct ScrollAim {
  platform::ax::Element bar;
  double value = 0;     // the bar's value now
  double goal = 0;      // within the bar's range
  double distance = 0;  // in lengths of the visible area along the axis
};

// A scroll area and the element just below it on the way down to the target.
struct Container {
  platform::ax::Element area;
  platform::ax::Element content;
};

inline constexpr int ATTEMPTS = 4;
inline constexpr int STEPS = 16;
inline constexpr double STEP_PAUSE = 0.008;
inline constexpr double ATTEMPT_PAUSE = 0.040;
inline constexpr double SMALLEST_CHANGE = 1e-6;
// The first system with the scroll-to-visible action.
inline constexpr int SCROLL_TO_VISIBLE_MAJOR = 26;

// Milliseconds one animated scroll over `distance` lasts.
double duration(double distance);
// The eased share of an animation at time share `t` (0 to 1).
double eased(double t);

// Whether `element` belongs to `window` and nothing of it shows there.
bool outside(const std::optional<platform::ax::Element>& element, const platform::ax::Element& window);
// The nearest scroll area above `element` that shows in `window`.
std::optional<Container> container(const platform::ax::Element& element, const platform::ax::Element& window);
// The aim of the area's bar on one axis, or nothing when the bar gives none.
std::optional<ScrollAim> aim(const platform::ax::Element& element, const platform::ax::Element& window,
                             const Container& held, bool vertical);
// "not_visible": the target could not be brought into view.
Fail failure();
// Scrolls `element` into view when it lies wholly outside the visible part of `window`, leaving
// the delivery state as it was when it succeeds.
void prepare(const Target& target, const platform::ax::Element& window,
             const std::optional<platform::ax::Element>& element);

}  // namespace tavrin::Reveal
