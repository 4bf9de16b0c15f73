// A scene: the simulated desktop's starting state and its timeline, loaded strictly from JSON.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Json.h"

namespace platform::sim {

// A scene that cannot be loaded; the message names the path of the offending value.
struct SceneError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The scene as loaded: validated JSON plus the clock's starting values.
struct Scene {
  Json json;                     // the whole scene, checked against the format
  double uptime = 0;             // seconds since boot when a virtual clock starts
  double wallClock = 0;          // seconds since 1970 when a virtual clock starts
};

// Loads and checks a scene: a version field, no unknown keys, values of the right kinds.
// Throws SceneError naming the path of the first problem.
Scene parseScene(std::string_view text);

// The scene built into the program, used when no other scene is named.
extern const std::string_view kDefaultScene;

}  // namespace platform::sim
