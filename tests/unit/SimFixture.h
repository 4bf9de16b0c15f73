// A fresh simulated desktop per test, built from a scene text, under the virtual clock.
#pragma once

#include <initializer_list>
#include <ostream>
#include <span>
#include <string_view>

#include "platform/sim/Backend.h"

namespace platform::ax {
// Failures show the platform's code rather than the enum's bytes.
inline void PrintTo(Error e, std::ostream* os) {
  *os << int(e);
}
inline void PrintTo(const Point& p, std::ostream* os) {
  *os << "(" << p.x << ", " << p.y << ")";
}
inline void PrintTo(const Size& s, std::ostream* os) {
  *os << s.width << " x " << s.height;
}
}  // namespace platform::ax

namespace simtest {

namespace ax = platform::ax;
using platform::sim::Call;
using platform::sim::Change;

struct Sim {
  explicit Sim(std::string_view scene)
      : backend(platform::sim::parseScene(scene), {platform::sim::ClockKind::kVirtual, -1, 1, 2}) {}

  platform::sim::Desktop& desktop() { return backend.desktop(); }
  ax::Accessibility& ax() { return backend.platform().ax; }
  platform::Workspace& workspace() { return backend.platform().workspace; }
  platform::WindowServer& windows() { return backend.platform().windows; }
  platform::Permissions& permissions() { return backend.platform().permissions; }
  platform::input::Events& events() { return backend.platform().events; }
  platform::input::Taps& taps() { return backend.platform().taps; }
  platform::input::State& inputState() { return backend.platform().inputState; }
  platform::Runtime& runtime() { return backend.platform().runtime; }
  ax::Element el(std::string_view id) { return desktop().element(id); }
  // Virtual seconds since the scene started.
  double now() { return backend.runtime().uptime() - start; }
  void sleep(double seconds) { backend.runtime().sleep(seconds); }

  platform::sim::Backend backend;
  const double start = backend.runtime().uptime();
};

// A batched read of names written in place.
inline ax::Result<ax::Value> readMany(ax::Accessibility& ax, const ax::Element& e,
                                      std::initializer_list<std::string_view> names) {
  return ax.copyMultipleAttributes(e, std::span<const std::string_view>(names.begin(), names.size()));
}

}  // namespace simtest
