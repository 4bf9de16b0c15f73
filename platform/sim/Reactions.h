// What an application does with an input event it receives, as its user would see it: a press
// performs the element's action, typing edits the focused text, arrow keys move the selection of a
// table or list, the wheel scrolls a scroll area, a title-bar drag moves the window, activation
// events make the application act as if active and a focus event moves the focused window. A
// reaction the scene declares on the element (or an element above it) takes the place of the
// application's own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "platform/Input.h"
#include "platform/sim/World.h"

namespace platform::sim {

// Where an event came from: the user, a post at the HID event tap, or a post to one process.
enum class Route { kUser, kHid, kProcess };

// What an application remembers between the events it receives. Guarded by the world's lock.
struct AppInput {
  bool fakeActive = false;             // told it is active while another application is in front
  std::optional<uint64_t> pressed;     // the element a button went down on
  uint32_t pressedButton = 0;
  std::optional<size_t> dragging;      // the window whose title bar the left button holds
  ax::Point dragFrom;                  // where the last step of that drag was
  std::optional<uint32_t> lastWindow;  // the window number the last mouse event aimed at
};

// A title bar is this high; a press there on the window itself starts a drag of the window.
inline constexpr double kTitleBarHeight = 28;
// A wheel line moves content this many points.
inline constexpr double kLinePoints = 10;

// Applies what `app` does on receiving `event` by `route`. With the world's lock held; changes go
// through World::change with "reaction", so the journal shows them after the event.
void receive(World& world, World::App& app, AppInput& state, Route route, const input::Event& event);

}  // namespace platform::sim
