// The watch mode in the test's process: its records caught, its exit turned into an exception that
// ends the test's call of run(), and its state dropped while the desktop still stands.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ProgramFixture.h"
#include "main/Target.h"
#include "main/Watch.h"
#include "platform/Bitmap.h"
#include "platform/Folder.h"
#include "platform/Json.h"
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
  // Runs the ordered finish, as the "stop" line does; its exit status.
  int finish() {
    try {
      tavrin::Watch::serial([] { tavrin::Watch::finish(); });
    } catch (const Exited& e) {
      return e.status;
    }
    ADD_FAILURE() << "the finish returned";
    return -1;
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

// The target of `scene` (bundle com.example.notes) attached as the mode attaches it, with t0 at the
// start of the test; the records of the attach dropped.
struct Attached : Watching {
  explicit Attached(std::string_view scene) : Watching(scene) {
    tavrin::Watch::State& s = tavrin::Watch::state();
    s.t = tavrin::Target{"com.example.notes"};
    s.t0 = sim.runtime().uptime();
    tavrin::Watch::serial([] { tavrin::Watch::attach(); });
    out.lines.clear();
  }
  int64_t step(platform::Json fields, std::optional<tavrin::Watch::Hit> hit) {
    int64_t n = 0;
    tavrin::Watch::serial([&] { n = tavrin::Watch::step(std::move(fields), hit); });
    return n;
  }
  platform::Json record(size_t i) { return platform::Json::parse(out.lines.at(i)); }
  double now() { return sim.runtime().uptime(); }
};

// Screen capture on, the frame stream running and pictures written into a fresh folder `name`
// under the test's temporary directory, removed when it goes; the stream's first records dropped.
struct PictureFolder {
  PictureFolder(Attached& watch, const std::string& name)
      : watch(watch), path(std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path);
    tavrin::Watch::State& s = tavrin::Watch::state();
    s.screen = true;
    s.dir = path.string();
    s.folder = platform::Folder::open(*s.dir, true);
    tavrin::Watch::startFlow();
    watch.pass(0.5);
    watch.out.lines.clear();
  }
  ~PictureFolder() { std::filesystem::remove_all(path); }
  // The picture file `file` decoded; absent when missing or not a JPEG.
  std::optional<platform::Bitmap> read(const std::string& file) {
    std::ifstream in(path / file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return watch.sim.backend.platform().imaging.decodeJpeg(bytes, 1 << 24);
  }
  Attached& watch;
  std::filesystem::path path;
};

}  // namespace watchtest
