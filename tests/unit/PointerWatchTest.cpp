// The scene line of the pointer-watch mode: which window-list entries it keeps and what it says
// about the desktop and the user.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "SeamDoubles.h"
#include "main/Activity.h"
#include "main/Encode.h"
#include "main/Pointer.h"
#include "platform/Platform.h"
#include "platform/sim/Scene.h"

namespace tavrin {
namespace pointer_watch_test {

using platform::Json;
using platform::WindowInfo;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr pid_t kHost = 900;

// A window every rule keeps; each case spoils one field.
WindowInfo plain() {
  WindowInfo w;
  w.number = 7;
  w.ownerPid = 500;
  w.layer = 0;
  w.x = -12.5;
  w.y = 30;
  w.width = 400;
  w.height = 300;
  w.alpha = 1;
  return w;
}

TEST(PointerWatchWindows, EachRuleOfTheFilter) {
  struct Case {
    const char* what;
    void (*spoil)(WindowInfo&);
    bool kept;
  };
  const Case cases[] = {
      {"plain", [](WindowInfo&) {}, true},
      {"no owner", [](WindowInfo& w) { w.ownerPid.reset(); }, false},
      {"no number", [](WindowInfo& w) { w.number.reset(); }, false},
      {"no layer", [](WindowInfo& w) { w.layer.reset(); }, false},
      {"layer 999", [](WindowInfo& w) { w.layer = 999; }, true},
      {"layer 1000", [](WindowInfo& w) { w.layer = 1000; }, false},
      {"layer -1", [](WindowInfo& w) { w.layer = -1; }, false},
      {"host at 0", [](WindowInfo& w) { w.ownerPid = kHost; }, true},
      {"host at 25", [](WindowInfo& w) { w.ownerPid = kHost, w.layer = 25; }, false},
      {"host at 1", [](WindowInfo& w) { w.ownerPid = kHost, w.layer = 1; }, false},
      {"other at 25", [](WindowInfo& w) { w.layer = 25; }, true},
      {"alpha 0", [](WindowInfo& w) { w.alpha = 0; }, false},
      {"alpha NaN", [](WindowInfo& w) { w.alpha = kNaN; }, false},
      {"alpha 0.01", [](WindowInfo& w) { w.alpha = 0.01; }, true},
      {"no alpha", [](WindowInfo& w) { w.alpha.reset(); }, true},
      {"width 1", [](WindowInfo& w) { w.width = 1; }, false},
      {"width 2", [](WindowInfo& w) { w.width = 2; }, true},
      {"height 1", [](WindowInfo& w) { w.height = 1; }, false},
      {"height 1.5", [](WindowInfo& w) { w.height = 1.5; }, true},
      {"width NaN", [](WindowInfo& w) { w.width = kNaN; }, false},
      {"no x", [](WindowInfo& w) { w.x.reset(); }, false},
      {"no y", [](WindowInfo& w) { w.y.reset(); }, false},
      {"no width", [](WindowInfo& w) { w.width.reset(); }, false},
      {"no height", [](WindowInfo& w) { w.height.reset(); }, false},
  };
  for (const Case& c : cases) {
    WindowInfo w = plain();
    c.spoil(w);
    EXPECT_EQ(Pointer::Watcher::windows({w}, kHost).size(), c.kept ? 1u : 0u) << c.what;
  }
}

TEST(PointerWatchWindows, KeptWindowsKeepTheirOrderAndEveryField) {
  WindowInfo back = plain();
  back.number = 9;
  back.ownerPid = kHost;
  back.x = 5;
  back.y = 6;
  back.width = 7.25;
  back.height = 8;
  back.alpha.reset();
  WindowInfo panel = plain();
  panel.number = 4294967295u;
  panel.layer = 25;
  WindowInfo dropped = plain();
  dropped.alpha = 0;
  const Json expected = Json::parse(R"([
    {"id": 4294967295, "pid": 500, "layer": 25, "x": -12.5, "y": 30, "w": 400, "h": 300},
    {"id": 9, "pid": 900, "layer": 0, "x": 5, "y": 6, "w": 7.25, "h": 8}])");
  EXPECT_EQ(Pointer::Watcher::windows({panel, dropped, back}, kHost), expected);
  EXPECT_EQ(Pointer::Watcher::windows({}, kHost), Json::array());
}

// The line written directly against the generic writer's encoding of the same scene object.
void expectSameLine(const Pointer::Watcher::Scene& scene, pid_t parent, const std::string& what) {
  std::string line = "left over from a longer line before this one";
  Pointer::Watcher::write(line, scene, parent);
  EXPECT_EQ(line, encode(Pointer::Watcher::object(scene, parent))) << what;
}

Activity::Entry entry(int64_t serial, pid_t pid, std::optional<uint32_t> window, Activity::Kind kind) {
  Activity::Entry e;
  e.serial = serial;
  e.pid = pid;
  e.window = window;
  e.kind = kind;
  return e;
}

TEST(PointerWatchLine, WrittenDirectlyAsTheGenericWriterEncodesIt) {
  constexpr double kHuge = std::numeric_limits<double>::max();
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  Pointer::Watcher::Scene scene;
  expectSameLine(scene, kHost, "nothing at all");

  WindowInfo odd = plain();
  odd.number = std::numeric_limits<uint32_t>::max();
  odd.ownerPid = -3;
  odd.layer = 999;
  odd.x = -0.0;
  odd.y = -1e-7;
  odd.width = 1.0000000000000002;
  odd.height = kHuge;
  WindowInfo fractional = plain();
  fractional.x = 0.1 + 0.2;
  fractional.y = -2.2250738585072014e-308;
  fractional.width = 120.5;
  fractional.height = 1e21;
  fractional.alpha.reset();
  WindowInfo small = plain();
  small.x = kTiny;
  small.y = -123456789012.75;
  small.layer = 25;
  WindowInfo dropped = plain();
  dropped.layer.reset();
  dropped.x = kNaN;
  WindowInfo hostPanel = plain();
  hostPanel.ownerPid = kHost;
  hostPanel.layer = 3;
  scene.list = {odd, dropped, fractional, hostPanel, small};
  scene.front = std::numeric_limits<pid_t>::min();
  scene.locked = true;
  scene.input = {std::numeric_limits<uint64_t>::max(), true, std::numeric_limits<uint32_t>::max(), 0};
  expectSameLine(scene, kHost, "odd windows, no activity");

  scene.hasActivity = true;
  expectSameLine(scene, kHost, "an empty history");
  scene.activity = {entry(std::numeric_limits<int64_t>::min(), 0, std::nullopt, Activity::Kind::kKey),
                    entry(1, -1, 0, Activity::Kind::kScroll),
                    entry(std::numeric_limits<int64_t>::max(), 500, std::numeric_limits<uint32_t>::max(),
                          Activity::Kind::kClick)};
  scene.reduced = true;
  scene.front = 500;
  expectSameLine(scene, kHost, "odd windows and history");

  // A kept window whose place has no JSON text spoils the whole line in both.
  for (double bad : {kNaN, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    for (int field = 0; field < 4; ++field) {
      WindowInfo spoiled = plain();
      std::optional<double>* places[] = {&spoiled.x, &spoiled.y, &spoiled.width, &spoiled.height};
      *places[field] = bad;
      Pointer::Watcher::Scene withBad = scene;
      withBad.list.push_back(spoiled);
      expectSameLine(withBad, kHost, "field " + std::to_string(field) + " is " + std::to_string(bad));
    }
  }
}

constexpr std::string_view kScene = R"({
  "version": 1,
  "parentPid": 900,
  "reduceMotion": true,
  "session": {"locked": true},
  "applications": [
    {"pid": 500, "active": true, "windows": [{"number": 7, "frame": [100, 100, 400, 300]}]},
    {"pid": 900, "windows": [{"number": 8, "frame": [0, 0, 50, 50], "layer": 25}]}
  ]
})";

struct SceneLine : simtest::Installed {
  SceneLine() : Installed(kScene), parsed(platform::sim::parseScene(kScene)) {}
  Json line() {
    Pointer::watch.scene(sim.backend.platform().process.parentPid());
    EXPECT_EQ(out.lines.size(), 1u);
    const Json written = Json::parse(out.lines.back());
    out.lines.clear();
    return written;
  }
  void user(const std::string& change) {
    sim.desktop().apply(platform::sim::parseChange(Json::parse(change), parsed));
    sim.sleep(0.001);
  }
  std::vector<std::string> log;
  seamtest::CapturingWriter out{log};
  platform::Platform p = platform::replaced(sim.backend.platform(), {.out = &out});
  platform::Install installed{p};
  platform::sim::Scene parsed;
};

TEST(PointerWatchScene, OneLineOfTheDesktopAndTheUser) {
  SceneLine s;
  EXPECT_EQ(s.line(), Json::parse(R"({"front": 500, "locked": true, "reduced": true,
    "input": {"clicks": 0, "down": false, "keys": 0, "scrolls": 0},
    "windows": [{"id": 7, "pid": 500, "layer": 0, "x": 100, "y": 100, "w": 400, "h": 300}]})"));
}

TEST(PointerWatchScene, ActivityOnlyOnceTheMonitorHasAHistory) {
  SceneLine s;
  Activity::start();
  s.sim.sleep(1.999);
  EXPECT_FALSE(s.line().contains("activity"));
  s.sim.sleep(0.001);
  EXPECT_EQ(s.line()["activity"], Json::array());
  s.user(R"({"click": {"at": [200, 200], "only": "down"}})");
  const Json line = s.line();
  EXPECT_EQ(line["input"], Json::parse(R"({"clicks": 1, "down": true, "keys": 0, "scrolls": 0})"));
  EXPECT_EQ(line["activity"], Json::parse(R"([{"serial": 1, "pid": 500, "kind": "click", "window": 7}])"));
}

TEST(PointerWatchScene, NoFrontApplicationIsZero) {
  simtest::Installed on(R"({"version": 1, "applications": [{"pid": 500}]})");
  std::vector<std::string> log;
  seamtest::CapturingWriter out{log};
  platform::Platform p = platform::replaced(on.sim.backend.platform(), {.out = &out});
  platform::Install installed{p};
  Pointer::watch.scene(1);
  ASSERT_EQ(out.lines.size(), 1u);
  const Json line = Json::parse(out.lines[0]);
  EXPECT_EQ(line["front"], 0);
  EXPECT_EQ(line["locked"], false);
  EXPECT_EQ(line["reduced"], false);
  EXPECT_EQ(line["windows"], Json::array());
}

}  // namespace pointer_watch_test
}  // namespace tavrin
