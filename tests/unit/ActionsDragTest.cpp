// A drag under the virtual clock: the events the board application receives with their places and
// gaps, the drop it reacts to, the pointer put back, and the drag stopped by the user's input
// before and after the button went down, by a covering window and without a screen grant.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "main/Actions.h"
#include "main/ControlPolicy.h"
#include "main/Screen.h"

namespace tavrin {
namespace actions_drag_test {

using platform::Json;
using platform::sim::Delivered;
namespace input = platform::input;
namespace ax = platform::ax;

// The board application (502) behind the front one (501): the item "doc" in the folder "inbox";
// dropping anything on the folder "archive" moves it there. `extra` adds applications.
std::string scene(const std::string& timeline = "", const std::string& extra = "") {
  return R"({"version": 1, "selfPid": 900, "applications": [
    {"pid": 501, "bundleId": "com.example.front", "active": true, "element": {"settable": ["AXFrontmost"]},
     "windows": [{"number": 11, "frame": [0, 0, 300, 200], "focused": true, "tree": {"id": "frontWin"}}]},
    {"pid": 502, "bundleId": "com.example.board", "element": {"settable": ["AXFrontmost"]},
     "windows": [{"number": 21, "title": "Board", "frame": [400, 100, 400, 400], "focused": true, "main": true,
       "tree": {"id": "win", "settable": ["AXMinimized", "AXMain"], "actions": {"AXRaise": 0}, "children": [
         {"id": "inbox", "role": "AXList", "frame": [410, 140, 150, 300], "children": [
           {"id": "doc", "role": "AXStaticText", "frame": [420, 150, 100, 20], "attributes": {"AXValue": "보고서"}}]},
         {"id": "archive", "role": "AXList", "frame": [600, 140, 150, 300],
          "reactions": [{"input": "drop", "do": [{"remove": "doc"}, {"add": "doc.moved"}]}], "children": [
           {"id": "doc.moved", "role": "AXStaticText", "frame": [610, 150, 100, 20], "later": true,
            "attributes": {"AXValue": "보고서"}}]}]}}]})" +
         extra + R"(],
    "timeline": [)" +
         timeline + "]}";
}

const Target BOARD{"com.example.board"};

struct Seen {
  uint32_t type;
  ax::Point at;
  double ms;  // since the previous one
  friend bool operator==(const Seen&, const Seen&) = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{" << s.type << ", (" << s.at.x << ", " << s.at.y << "), " << s.ms << "}";
}

bool isMouse(uint32_t type) {
  return type == input::kMouseMoved || type == input::kLeftMouseDown || type == input::kLeftMouseDragged ||
         type == input::kLeftMouseUp;
}

// The mouse events `pid` received, with the gap before each.
std::vector<Seen> mouse(simtest::Sim& sim, pid_t pid) {
  std::vector<Seen> out;
  double last = NAN;
  for (const Delivered& d : sim.desktop().delivered(pid)) {
    if (!isMouse(d.event.type)) continue;
    out.push_back({d.event.type, d.event.location, std::isnan(last) ? 0 : std::round((d.t - last) * 1000)});
    last = d.t;
  }
  return out;
}

// The whole event list of a drag from `from` to `to`, the gaps as the drag keeps them.
std::vector<Seen> expected(ax::Point from, ax::Point to, int steps = Actions::DRAG_STEPS) {
  std::vector<Seen> out = {{input::kMouseMoved, from, 0}, {input::kLeftMouseDown, from, 40}};
  for (int i = 1; i <= steps; ++i) {
    const ax::Point p{from.x + (to.x - from.x) * i / 16, from.y + (to.y - from.y) * i / 16};
    out.push_back({input::kLeftMouseDragged, i == 16 ? to : p, i == 1 ? 120.0 : 18.0});
  }
  return out;
}

ax::Point pointerNow(simtest::Sim& sim) {
  return sim.events().emptyEvent(nullptr)->location;
}

struct DragRun {
  explicit DragRun(const std::string& timeline = "", const std::string& extra = "")
      : on(scene(timeline, extra)) {
    on.sim.desktop().startTimeline(nullptr);
    Screen::begin({{"screen", {{"idle", 0}}}});
  }
  Json drag(ax::Point from, ax::Point to) { return Actions::drag(BOARD, on.sim.el("win"), from, to); }
  simtest::Installed on;
};

TEST(ActionsDrag, PressesMovesInSixteenStepsAndReleasesWithTheGaps) {
  const ax::Point from{470, 160}, to{675, 290};
  DragRun run;
  const ax::Point start = pointerNow(run.on.sim);
  const Json result = run.drag(from, to);
  std::vector<Seen> want = expected(from, to);
  want.push_back({input::kLeftMouseUp, to, 138});
  EXPECT_EQ(mouse(run.on.sim, 502), want);
  // The item went where it was dropped, and the report says so.
  EXPECT_EQ(result["via"], "mouse");
  EXPECT_EQ(result["changed"], true);
  EXPECT_EQ(run.on.sim.ax().copyAttribute(run.on.sim.el("doc.moved"), "AXValue").error, ax::Error::kSuccess);
  EXPECT_EQ(run.on.sim.ax().copyAttribute(run.on.sim.el("doc"), "AXValue").error,
            ax::Error::kInvalidUIElement);
  EXPECT_EQ(pointerNow(run.on.sim), start) << "the pointer is put back";
  EXPECT_EQ(ControlPolicy::state().delivery, ControlPolicy::SENT);
  for (const Delivered& d : run.on.sim.desktop().delivered(502)) {
    if (isMouse(d.event.type)) {
      EXPECT_EQ(d.route, platform::sim::Route::kHid);
    }
  }
}

TEST(ActionsDrag, TheLastStepIsTheEndAndAStillDragStillPostsEveryEvent) {
  struct Case {
    const char* name;
    ax::Point from, to;
  } cases[] = {
      // 401 + (0.1 - 401) is not 0.1 in doubles; the sixteenth step still lands on the end.
      {"a rounding end", {401, 300}, {0.1, 300}},
      {"start equal to end", {470, 160}, {470, 160}},
  };
  for (const Case& c : cases) {
    DragRun run;
    run.drag(c.from, c.to);
    const std::vector<Seen> got = mouse(run.on.sim, 502);
    std::vector<Seen> want = expected(c.from, c.to);
    want.push_back({input::kLeftMouseUp, c.to, 138});
    EXPECT_EQ(got, want) << c.name;
    ASSERT_EQ(got.size(), 19u) << c.name;
    EXPECT_EQ(got[17].at.x, c.to.x) << c.name << ": bit for bit";
  }
}

// The user's key press placed by the times of an undisturbed run of the same scene.
TEST(ActionsDrag, TheUsersInputStopsTheDragAndLetsTheButtonGoWhereThePointerWas) {
  const ax::Point from{470, 160}, to{675, 290};
  double down = 0, moved = 0;
  {
    DragRun clean;
    clean.drag(from, to);
    for (const Delivered& d : clean.on.sim.desktop().delivered(502)) {
      if (d.event.type == input::kMouseMoved && moved == 0) moved = d.t;
      if (d.event.type == input::kLeftMouseDown) down = d.t;
    }
    ASSERT_GT(down, 0);
  }
  const ax::Point fifth{from.x + (to.x - from.x) * 5 / 16, from.y + (to.y - from.y) * 5 / 16};
  struct Case {
    const char* name;
    double at;
    std::vector<Seen> events;
    ax::Point pointer;
  } cases[] = {
      {"before the button", moved + 0.02, {{input::kMouseMoved, from, 0}}, from},
      {"before the first step",
       down + 0.06,
       {{input::kMouseMoved, from, 0}, {input::kLeftMouseDown, from, 40}, {input::kLeftMouseUp, from, 120}},
       from},
      // Step 5 goes out 192 ms after the button, the check after it comes 18 ms later.
      {"after the fifth step", down + 0.201, {}, fifth},
  };
  cases[2].events = expected(from, to, 5);
  cases[2].events.push_back({input::kLeftMouseUp, fifth, 18});
  for (const Case& c : cases) {
    DragRun run(R"({"at": )" + std::to_string(c.at) + R"(, "key": {"code": 0}})");
    const Fail f = simtest::failure([&] { run.drag(from, to); });
    // The release passes the guard's tap before it reaches the application.
    run.on.sim.sleep(0.05);
    EXPECT_EQ(f.code, "aborted") << c.name;
    EXPECT_EQ(f.extra, (Json{{"what", "keys"}})) << c.name;
    EXPECT_EQ(mouse(run.on.sim, 502), c.events) << c.name;
    EXPECT_EQ(pointerNow(run.on.sim), c.pointer) << c.name << ": not put back";
  }
}

TEST(ActionsDrag, NothingIsPostedUnderAnotherApplicationsWindowOrWithoutTheScreen) {
  // A floating panel of another application over the start.
  const std::string panel = R"(, {"pid": 503, "bundleId": "com.example.panel", "windows": [
      {"number": 31, "frame": [440, 140, 80, 60], "layer": 3, "tree": {"id": "panel"}}]})";
  {
    DragRun run("", panel);
    const Fail f = simtest::failure([&] { run.drag({470, 160}, {675, 290}); });
    EXPECT_EQ(f.code, "covered");
    EXPECT_EQ(f.message, "시작 자리를 다른 앱의 창이 덮고 있어 끌지 않았다 — app.shot 으로 다시 봐라");
    EXPECT_TRUE(mouse(run.on.sim, 502).empty());
    EXPECT_TRUE(mouse(run.on.sim, 503).empty());
    // Outside the panel the same drag goes ahead.
    run.drag({470, 250}, {675, 290});
    EXPECT_EQ(mouse(run.on.sim, 502).size(), 19u);
  }
  {
    DragRun run;
    Screen::begin(Json::object());
    const Fail f = simtest::failure([&] { run.drag({470, 160}, {675, 290}); });
    EXPECT_EQ(f.code, "needs_screen");
    EXPECT_EQ(f.extra["backgroundReason"], "pid_drag_unsupported");
    EXPECT_EQ(f.extra["need"], "drag");
    EXPECT_TRUE(mouse(run.on.sim, 502).empty());
  }
}

}  // namespace actions_drag_test
}  // namespace tavrin
