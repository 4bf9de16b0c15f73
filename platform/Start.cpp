// The one place that picks the backend for the process: the simulated desktop, with the clock
// and the scene that the environment names.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace platform {

namespace {

[[noreturn]] void refuse(const std::string& why) {
  std::string line = "tavrin-mac: " + why + "\n";
  (void)!::write(2, line.data(), line.size());
  ::_exit(78);  // configuration error, before anything reached standard output
}

}  // namespace

Platform& start() {
  // A closed pipe must show up as a failed write, not end the process behind its back.
  ::signal(SIGPIPE, SIG_IGN);

  sim::ClockKind clock = sim::ClockKind::kReal;
  if (const char* c = std::getenv("TAVRIN_CLOCK"); c && *c) {
    std::string name = c;
    if (name == "virtual") {
      clock = sim::ClockKind::kVirtual;
    } else if (name != "real") {
      refuse("TAVRIN_CLOCK must be real or virtual, not " + name);
    }
  }

  std::string text(sim::kDefaultScene);
  std::string source = "the built-in scene";
  if (const char* path = std::getenv("TAVRIN_SCENE"); path && *path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) refuse(std::string("cannot read the scene ") + path);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    text = bytes.str();
    source = path;
  }

  sim::Scene scene;
  try {
    scene = sim::parseScene(text);
  } catch (const sim::SceneError& e) {
    refuse(source + ": " + e.what());
  }

  // Lives until the process ends with _exit; never destroyed.
  auto* backend = new sim::Backend(scene, sim::Backend::Options{clock, 0, 1, 2});
  static Install install(backend->platform());
  return backend->platform();
}

}  // namespace platform
