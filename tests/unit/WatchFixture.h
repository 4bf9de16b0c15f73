// The watch mode in the test's process: its records caught, its exit turned into an exception that
// ends the test's call of run(), and its state dropped while the desktop still stands.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ProgramFixture.h"
#include "main/Watch.h"
#include "platform/Platform.h"

namespace watchtest {

// What the process seam's exit throws here.
struct Exited {
  int status;
};

class ExitingProcess final : public platform::Process {
 public:
  explicit ExitingProcess(platform::Process& inner) : inner_(inner) {}
  pid_t pid() override { return inner_.pid(); }
  pid_t parentPid() override { return inner_.parentPid(); }
  std::optional<std::string> env(const std::string& name) override { return inner_.env(name); }
  platform::OsVersion osVersion() override { return inner_.osVersion(); }
  void prohibitActivation() override { inner_.prohibitActivation(); }
  [[noreturn]] void exit(int status) override { throw Exited{status}; }

 private:
  platform::Process& inner_;
};

class Records final : public platform::LineWriter {
 public:
  std::vector<std::string> lines;
  bool sealed = false;
  bool writeLine(std::string_view line) override {
    if (sealed) return false;
    lines.emplace_back(line);
    return true;
  }
  void seal() override { sealed = true; }
};

struct Watching {
  explicit Watching(std::string_view scene) : on(scene) {}
  // Before the desktop goes: the state holds its tap and timers.
  ~Watching() { tavrin::Watch::reset(); }

  // Runs the mode with `start` until it exits; its status.
  int run(std::string_view start) {
    try {
      tavrin::Watch::run(start);
    } catch (const Exited& e) {
      return e.status;
    }
  }
  // Runs the main loop for `seconds` of virtual time.
  void pass(double seconds) {
    sim.runtime().mainLoop().runOnce({.seconds = seconds, .returnAfterSourceHandled = false});
  }

  simtest::Installed on;
  simtest::Sim& sim = on.sim;
  ExitingProcess process{sim.backend.platform().process};
  Records out;
  platform::Platform platform =
      platform::replaced(sim.backend.platform(), {.process = &process, .out = &out});
  platform::Install install{platform};
};

}  // namespace watchtest
