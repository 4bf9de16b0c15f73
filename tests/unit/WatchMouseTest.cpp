// Mouse presses and releases turned into click, point and drag steps and double patches, and the
// menu and pop-up choices they lead to; driven inside serial() under the virtual clock with the
// hits the probe queue would hand over.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "WatchFixture.h"
#include "main/Watch.h"
#include "platform/Json.h"

namespace watch_mouse_test {

namespace Watch = tavrin::Watch;
using platform::Json;
using Point = Watch::Point;

// The window fills 1000 × 500 points at the origin, so a point's fractions are its coordinates
// divided by 1000 and 500.
constexpr std::string_view kScene = R"({
  "version": 1, "osVersion": "12.0",
  "applications": [
    {"pid": 500, "bundleId": "com.example.notes", "name": "Notes", "active": true,
     "windows": [
       {"number": 7, "title": "Notes", "frame": [0, 0, 1000, 500], "focused": true, "main": true,
        "tree": {"id": "win", "children": [
          {"id": "save", "role": "AXButton", "title": "Save", "frame": [100, 50, 200, 25]},
          {"id": "blank", "role": "AXButton", "frame": [400, 50, 100, 25]},
          {"id": "field", "role": "AXTextField", "title": "Title", "frame": [100, 100, 200, 25], "settable": ["AXValue"],
           "attributes": {"AXValue": ""}},
          {"id": "combo", "role": "AXComboBox", "title": "Font", "frame": [400, 100, 200, 25], "settable": ["AXValue"]},
          {"id": "size", "role": "AXPopUpButton", "title": "Size", "frame": [100, 150, 100, 25], "children": [
            {"role": "AXMenu", "frame": [100, 175, 100, 25], "children": [
              {"id": "large", "role": "AXMenuItem", "title": "Large", "frame": [100, 175, 100, 25]}]}]},
          {"id": "share", "role": "AXMenuButton", "title": "Share", "frame": [300, 150, 100, 25], "children": [
            {"role": "AXMenu", "frame": [300, 175, 100, 25], "children": [
              {"id": "mail", "role": "AXMenuItem", "title": "Mail", "frame": [300, 175, 100, 25]}]}]},
          {"role": "AXMenu", "frame": [600, 200, 150, 25], "children": [
            {"id": "copy", "role": "AXMenuItem", "title": "Copy", "frame": [600, 200, 150, 25],
             "attributes": {"AXMenuItemCmdChar": "C"}}]}]}}],
     "menuBar": {"id": "bar", "children": [
       {"id": "file", "role": "AXMenuBarItem", "title": "File", "children": [
         {"role": "AXMenu", "children": [
           {"id": "fileSave", "role": "AXMenuItem", "title": "Save", "attributes": {"AXMenuItemCmdChar": "S"}},
           {"id": "export", "role": "AXMenuItem", "title": "Export"}]}]},
       {"role": "AXMenuBarItem", "title": "Edit", "children": [
         {"role": "AXMenu", "children": [
           {"id": "editCopy", "role": "AXMenuItem", "title": "Copy", "attributes": {"AXMenuItemCmdChar": "C"}}]}]}]}}
  ]
})";

const char* const SAVE_STEP_KEYS = R"("box":[0.1,0.1,0.2,0.05])";

struct Mouse : watchtest::Attached {
  Mouse() : Attached(kScene) {
    pass(1);
    out.lines.clear();
  }
  Watch::Hit hit(std::string_view id) { return Watch::describe(sim.el(id)); }
  void down(std::optional<Watch::Hit> h, Point p, int button = Watch::LEFT, int64_t clicks = 1) {
    Watch::serial([&] { Watch::mouseDown(h, p, button, clicks, std::nullopt); });
  }
  void up(std::optional<Watch::Hit> h, Point p, std::vector<Point> path = {}) {
    Watch::serial([&] { Watch::mouseUp(h, p, std::nullopt, path); });
  }
  // A press and its release on one element, `held` seconds apart.
  void click(std::string_view id, Point p, int button = Watch::LEFT, int64_t clicks = 1, double held = 0.05) {
    down(hit(id), p, button, clicks);
    pass(held);
    up(hit(id), p);
  }
  void choose(std::string_view id, bool notice, std::optional<Point> point = std::nullopt) {
    const Watch::Hit h = Watch::hitOf(sim.el(id));
    Watch::serial([&] { Watch::choose(h, notice, std::nullopt, point); });
  }
  // The records so far without the after records, which other suites check; then forgets them.
  std::vector<std::string> said() {
    std::vector<std::string> kept;
    for (const std::string& line : out.lines) {
      if (Json::parse(line)["ev"] != "after") kept.push_back(line);
    }
    out.lines.clear();
    return kept;
  }
  std::vector<std::string> steps() {
    std::vector<std::string> kept;
    for (const std::string& line : said()) {
      if (Json::parse(line)["ev"] == "step") kept.push_back(line);
    }
    return kept;
  }
};

using Lines = std::vector<std::string>;

TEST(WatchMouse, AClickOnANamedButtonIsAClickStepWithItsPointAndAMarkNumber) {
  for (int button : {Watch::LEFT, Watch::RIGHT}) {
    Mouse m;
    m.click("save", {150, 62}, button, 1, 0.2);
    const std::string right = button == Watch::RIGHT ? R"("button":"right",)" : "";
    EXPECT_EQ(
        m.said(),
        (Lines{
            std::string("{") + SAVE_STEP_KEYS + "," + right +
                R"("do":"click","ev":"step","label":"버튼 「Save」","n":1,"name":"Save","role":"버튼","t":1200,"window":"Notes"})",
            R"({"at":[0.15,0.124],"ev":"patch","n":1})"}))
        << button;
    const Watch::State& s = Watch::state();
    ASSERT_TRUE(s.lastClick);
    EXPECT_EQ(s.lastClick->n, 1);
    EXPECT_EQ(s.lastClick->el, m.sim.el("save"));
    EXPECT_EQ(s.lastClick->time, m.now());
    EXPECT_FALSE(s.down);
    EXPECT_EQ(s.lastInput, m.now());
  }
}

TEST(WatchMouse, AnUnnamedElementIsAPointStep) {
  Mouse m;
  m.click("blank", {450, 62});
  EXPECT_EQ(
      m.steps(),
      (Lines{
          R"({"box":[0.4,0.1,0.1,0.05],"do":"point","ev":"step","label":"버튼","n":1,"role":"버튼","t":1050,"window":"Notes"})"}));
}

TEST(WatchMouse, SixPointsIsAClickAndMoreIsADragAndLongMeansHeldOverSixTenths) {
  struct Case {
    double dx, dy, held;
    const char* step;
  };
  const Case cases[] = {
      {6, 0, 0.5,
       R"("do":"click","ev":"step","label":"버튼 「Save」","n":1,"name":"Save","role":"버튼","t":1500)"},
      {0, 6, 0.5,
       R"("do":"click","ev":"step","label":"버튼 「Save」","n":1,"name":"Save","role":"버튼","t":1500)"},
      {6.1, 0, 0.5,
       R"("do":"drag","ev":"step","label":"버튼 「Save」","ms":500,"n":1,"name":"Save","role":"버튼","t":1500,"to":"버튼 「Save」")"},
      {0, 0, 0.7,
       R"("do":"click","ev":"step","label":"버튼 「Save」","long":true,"n":1,"name":"Save","role":"버튼","t":1700)"},
  };
  for (const Case& c : cases) {
    Mouse m;
    m.down(m.hit("save"), {150, 62});
    m.pass(c.held);
    m.up(m.hit("save"), {150 + c.dx, 62 + c.dy});
    EXPECT_EQ(m.steps(), (Lines{std::string("{") + SAVE_STEP_KEYS + "," + c.step + R"(,"window":"Notes"})"}))
        << c.dx << "," << c.dy << " held " << c.held;
  }
}

TEST(WatchMouse, ADoubleClickPatchesTheFirstClickAndAThirdClickIsANewStep) {
  Mouse m;
  m.click("save", {150, 62}, Watch::LEFT, 1);
  m.pass(0.2);
  m.click("save", {153, 62}, Watch::LEFT, 2);
  m.pass(0.2);
  m.click("save", {153, 62}, Watch::LEFT, 3);
  const Lines lines = m.said();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], R"({"double":true,"ev":"patch","n":1})");
  EXPECT_NE(lines[3].find(R"("do":"click","ev":"step")"), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find(R"("n":2,)"), std::string::npos) << lines[3];
}

TEST(WatchMouse, TheSecondClickCountsOnlyCloserThanSixPointsAndSoonerThanOnePointTwoSeconds) {
  struct Case {
    double gap, dx;
    int64_t clicks;
    bool doubled;
  };
  // The gap runs from the first release to the second; the second press and release 0.05 s apart.
  const Case cases[] = {
      {1.1, 5.9, 2, true},
      {1.2, 0, 2, false},
      {0.3, 6, 2, false},
      {0.3, 0, 1, false},
  };
  for (const Case& c : cases) {
    Mouse m;
    m.click("save", {150, 62});
    m.pass(c.gap - 0.05);
    m.click("save", {150 + c.dx, 62}, Watch::LEFT, c.clicks);
    const Lines steps = m.steps();
    EXPECT_EQ(steps.size(), c.doubled ? 1u : 2u) << c.gap << " " << c.dx << " " << c.clicks;
  }
}

TEST(WatchMouse, ASecondPressThatFindsNothingStillPatchesTheDoubleAndKeepsThePopUp) {
  Mouse m;
  m.click("save", {150, 62});
  Watch::State& s = Watch::state();
  s.popup = std::pair(m.hit("size"), m.now());
  m.pass(0.2);
  m.down(std::nullopt, {150, 62}, Watch::LEFT, 2);
  const Lines lines = m.said();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], R"({"double":true,"ev":"patch","n":1})");
  EXPECT_TRUE(s.popup);
  EXPECT_FALSE(s.lastClick);
}

TEST(WatchMouse, APressInAnotherApplicationForgetsThePopUpClosesTheEpisodeAndCountsAsInput) {
  Mouse m;
  Watch::State& s = Watch::state();
  s.popup = std::pair(m.hit("size"), m.now());
  s.down = Watch::Down{m.hit("save"), {150, 62}, m.now(), Watch::LEFT, 1, std::nullopt};
  s.episode = Watch::Episode{m.now() - 0.2, {{0, 400}, {1000, 100}}, m.now() - 0.1, s.windows};
  m.pass(0.3);
  m.down(std::nullopt, {2000, 50});
  EXPECT_FALSE(s.popup);
  EXPECT_FALSE(s.episode);
  EXPECT_FALSE(s.down);
  EXPECT_EQ(s.lastInput, m.now());
  m.up(std::nullopt, {2000, 50});
  for (const std::string& line : m.steps()) {
    EXPECT_EQ(Json::parse(line)["do"], "app") << "only the closed episode may write: " << line;
  }
}

TEST(WatchMouse, WhereAPressEnds) {
  struct Case {
    const char* what;
    const char* id;
    int button;
    bool editing;      // an edit is open on the field
    bool popup;        // the press is remembered as a pop-up's
    const char* step;  // the step of press and release: "do" and "button", or nothing
  };
  const Case cases[] = {
      {"left into an editable field", "field", Watch::LEFT, false, false, ""},
      {"right into the field", "field", Watch::RIGHT, false, false, "click right"},
      {"right into the field being edited", "field", Watch::RIGHT, true, false, ""},
      {"left on an editable combo box", "combo", Watch::LEFT, false, false, "click"},
      {"a menu-bar item", "file", Watch::LEFT, false, false, ""},
      {"a menu item", "mail", Watch::LEFT, false, false, ""},
      {"left on a pop-up", "size", Watch::LEFT, false, true, ""},
      {"right on a pop-up", "size", Watch::RIGHT, false, true, ""},
      {"left on a menu button", "share", Watch::LEFT, false, true, ""},
      {"right on a menu button", "share", Watch::RIGHT, false, false, "click right"},
  };
  for (const Case& c : cases) {
    Mouse m;
    Watch::State& s = Watch::state();
    if (c.editing) s.editing = Watch::Editing{Watch::hitOf(m.sim.el("field"))};
    const Watch::Hit h = m.hit(c.id);
    const Point p{100, 100};
    m.down(h, p, c.button);
    EXPECT_EQ(s.popup.has_value(), c.popup) << c.what;
    if (c.popup) {
      EXPECT_EQ(s.popup->first.el, h.el) << c.what;
    }
    // A menu item's release is a choice: release elsewhere to see what the press left.
    m.up(std::nullopt, p);
    const Lines steps = m.steps();
    std::string got;
    if (!steps.empty()) {
      const Json step = Json::parse(steps[0]);
      got = step["do"].get<std::string>() +
            (step.contains("button") ? " " + step["button"].get<std::string>() : "");
      EXPECT_EQ(step["n"], 1) << c.what;
    }
    EXPECT_EQ(got, c.step) << c.what;
    EXPECT_LE(steps.size(), 1u) << c.what;
  }
}

TEST(WatchMouse, AMiddlePressWaitsUntilTheNextPressAndNeverBecomesAStep) {
  Mouse m;
  m.down(m.hit("save"), {150, 62}, Watch::OTHER);
  Watch::State& s = Watch::state();
  ASSERT_TRUE(s.down);
  EXPECT_EQ(s.down->button, Watch::OTHER);
  m.pass(5);
  m.down(std::nullopt, {2000, 50});
  EXPECT_FALSE(s.down);
  EXPECT_TRUE(m.steps().empty());
}

TEST(WatchMouse, AReleaseOnAMenuItemIsTheChoiceWithItsPoint) {
  Mouse m;
  m.down(m.hit("copy"), {610, 205});
  m.up(m.hit("copy"), {610, 205});
  EXPECT_EQ(
      m.said(),
      (Lines{
          R"({"box":[0.6,0.4,0.15,0.05],"context":true,"do":"menu","ev":"step","key":"command+c","label":"Copy","n":1,"name":"Copy","path":["Copy"],"role":"메뉴","t":1000,"window":"Notes"})",
          R"({"at":[0.61,0.41],"ev":"patch","n":1})"}));
  EXPECT_FALSE(Watch::state().down);
  EXPECT_FALSE(Watch::state().lastClick) << "a choice is no click";
}

TEST(WatchMouse, ADragCarriesItsDurationTheElementUnderTheReleaseAndATrailOfTwentyPoints) {
  Mouse m;
  std::vector<Point> path;
  for (int i = 0; i <= 30; ++i) path.push_back({150 + 10.0 * i, 62 + 50.0 * i / 30});
  m.down(m.hit("save"), path.front());
  m.pass(0.75);
  // Released over the combo box named Font, a little past the last dragged point.
  m.up(m.hit("combo"), {450, 115}, path);
  const Lines lines = m.said();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(
      lines[0],
      std::string("{") + SAVE_STEP_KEYS +
          R"(,"do":"drag","ev":"step","label":"버튼 「Save」","ms":750,"n":1,"name":"Save","role":"버튼","t":1750,"to":"고르개 「Font」","window":"Notes"})");
  const Json patch = Json::parse(lines[1]);
  EXPECT_EQ(patch["at"], Json({0.15, 0.124}));
  EXPECT_EQ(patch["toAt"], Json({0.45, 0.23}));
  ASSERT_EQ(patch["trail"].size(), 20u);
  EXPECT_EQ(patch["trail"][0], Json({0.15, 0.124}));
  EXPECT_EQ(patch["trail"][19], Json({0.45, 0.23})) << "the release point ends the path";
  EXPECT_FALSE(Watch::state().lastClick) << "a drag is no click";
}

TEST(WatchMouse, ADragWithoutAPathIsTheStraightLineAndNoNamedElementMeansNoTo) {
  Mouse m;
  m.down(m.hit("save"), {150, 62}, Watch::RIGHT);
  m.pass(0.1);
  m.up(m.hit("blank"), {450, 62});
  const Lines lines = m.said();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].find(R"("to")"), std::string::npos) << lines[0];
  EXPECT_EQ(
      lines[1],
      R"({"at":[0.15,0.124],"ev":"patch","n":1,"toAt":[0.45,0.124],"trail":[[0.15,0.124],[0.45,0.124]]})");
}

// ---- Through the tap ----

// A right press opens a context menu over the point as soon as the application has the press: the
// element under it is asked on the tap thread, before that.
TEST(WatchTap, ARightPressIsHitTestedBeforeItsContextMenuCoversThePoint) {
  const std::string scene = R"({
    "version": 1, "host": "timeline", "osVersion": "12.0", "selfPid": 77, "parentPid": 900,
    "applications": [
      {"pid": 900, "bundleId": "com.example.host", "name": "Host"},
      {"pid": 500, "bundleId": "com.example.notes", "name": "Notes", "active": true,
       "windows": [{"number": 7, "title": "Notes", "frame": [0, 0, 1000, 500], "focused": true, "main": true,
         "tree": {"id": "win", "children": [
           {"id": "photo", "role": "AXButton", "title": "Photo", "frame": [100, 50, 200, 25],
            "reactions": [{"input": "down", "do": [{"add": "menu"}]}]},
           {"id": "menu", "role": "AXMenu", "later": true, "frame": [148, 60, 100, 25], "children": [
             {"role": "AXMenuItem", "title": "Rotate", "frame": [148, 60, 100, 25]}]}]}}]}],
    "timeline": [
      {"at": 1, "click": {"at": [150, 62], "button": "right", "only": "down"}},
      {"at": 1.1, "click": {"at": [146, 62], "button": "right", "only": "up"}},
      {"at": 2, "hostLine": "stop"}]})";
  watchtest::Watching w(scene);
  EXPECT_EQ(w.run(R"({"bundle":"com.example.notes"})"), 0);
  std::vector<std::string> steps;
  for (const std::string& line : w.out.lines) {
    if (Json::parse(line)["ev"] == "step") steps.push_back(line);
  }
  EXPECT_EQ(
      steps,
      (Lines{
          R"({"box":[0.1,0.1,0.2,0.05],"button":"right","do":"click","ev":"step","label":"버튼 「Photo」","n":1,"name":"Photo","role":"버튼","t":1100,"window":"Notes"})"}));
}

// ---- Menu and pop-up choices ----

TEST(WatchMenus, OneChoiceReportedTwiceIsOneStepAndTheSameTitleWaitsOneAndAHalfSeconds) {
  struct Case {
    const char* second;
    double gap;
    bool recorded;
  };
  const Case cases[] = {
      {"copy", 0.1, false}, {"editCopy", 1.4, false}, {"copy", 1.5, true}, {"export", 0.1, true}};
  for (const Case& c : cases) {
    Mouse m;
    m.choose("copy", false, Point{610, 205});
    m.pass(c.gap);
    m.choose(c.second, true);
    EXPECT_EQ(m.steps().size(), c.recorded ? 2u : 1u) << c.second << " after " << c.gap;
  }
}

TEST(WatchMenus, AShortcutKeyStepTakesTheMenuPathInsteadOfAStep) {
  struct Case {
    const char* item;
    bool notice;
    double age;
    bool joined;
  };
  const Case cases[] = {
      {"fileSave", true, 1.4, true},                                    // the same shortcut within 1.5 s
      {"fileSave", false, 1.4, true},                                   // by the mouse-up too
      {"fileSave", true, 1.5, false}, {"editCopy", true, 0.7, true},    // any shortcut by notice within 0.8 s
      {"editCopy", true, 0.8, false}, {"editCopy", false, 0.1, false},  // not by the mouse-up
      {"export", true, 0.1, false},  // an item without a shortcut never joins
  };
  for (const Case& c : cases) {
    Mouse m;
    Watch::State& s = Watch::state();
    s.n = 6;
    s.lastShortcut = Watch::Shortcut{7, "command+s", m.now()};
    m.pass(c.age);
    m.choose(c.item, c.notice);
    const Lines lines = m.said();
    ASSERT_EQ(lines.size(), 1u) << c.item << " " << c.age;
    if (c.joined) {
      const std::string title = c.item == std::string("fileSave")
                                    ? R"("File › Save","n":7,"path":["File","Save"])"
                                    : R"("Edit › Copy","n":7,"path":["Edit","Copy"])";
      EXPECT_EQ(lines[0], std::string(R"({"ev":"patch","menu":)") + title + "}") << c.item << " " << c.age;
      EXPECT_FALSE(s.lastShortcut);
    } else {
      EXPECT_NE(lines[0].find(R"("do":"menu")"), std::string::npos) << lines[0];
      EXPECT_TRUE(s.lastShortcut);
    }
  }
}

TEST(WatchMenus, AnEditShortcutsNoticeWhileTypingIsTheEditsOwnButItsMouseUpIsAStep) {
  Mouse m;
  Watch::state().editing = Watch::Editing{Watch::hitOf(m.sim.el("field"))};
  m.choose("editCopy", true);
  EXPECT_TRUE(m.said().empty());
  m.choose("editCopy", false);
  EXPECT_EQ(
      m.steps(),
      (Lines{
          R"({"do":"menu","ev":"step","key":"command+c","label":"Edit › Copy","n":1,"name":"Copy","path":["Edit","Copy"],"role":"메뉴","t":1000})"}));
}

TEST(WatchMenus, MenuStepsSayWhoseMenuItWas) {
  Mouse m;
  m.choose("fileSave", true);
  m.pass(0.1);
  m.choose("mail", true);
  m.pass(0.1);
  m.choose("copy", true);
  EXPECT_EQ(
      m.said(),
      (Lines{
          R"({"do":"menu","ev":"step","key":"command+s","label":"File › Save","n":1,"name":"Save","path":["File","Save"],"role":"메뉴","t":1000})",
          R"({"box":[0.3,0.35,0.1,0.05],"do":"menu","ev":"step","from":"버튼 「Share」","label":"Mail","n":2,"name":"Mail","path":["Mail"],"role":"메뉴","t":1100,"window":"Notes"})",
          R"({"box":[0.6,0.4,0.15,0.05],"context":true,"do":"menu","ev":"step","key":"command+c","label":"Copy","n":3,"name":"Copy","path":["Copy"],"role":"메뉴","t":1200,"window":"Notes"})",
      }));
  const Watch::State& s = Watch::state();
  ASSERT_TRUE(s.lastMenu);
  EXPECT_EQ(s.lastMenu->n, 3);
  EXPECT_EQ(s.lastMenu->key, "command+c");
  EXPECT_EQ(s.lastMenu->time, m.now());
}

TEST(WatchMenus, APopUpChoiceIsAPickOnTheButtonPressedJustBefore) {
  Mouse m;
  Watch::State& s = Watch::state();
  m.down(m.hit("size"), {150, 162});
  m.up(m.hit("size"), {150, 162});
  m.pass(0.3);
  m.down(m.hit("large"), {150, 185});
  m.up(m.hit("large"), {150, 185});
  EXPECT_EQ(
      m.said(),
      (Lines{
          R"({"box":[0.1,0.3,0.1,0.05],"do":"pick","ev":"step","label":"고르개 「Size」","n":1,"name":"Size","role":"고르개","t":1300,"value":"Large","window":"Notes"})"}))
      << "no picture for a pick";
  EXPECT_FALSE(s.popup);
  EXPECT_FALSE(s.lastMenu);
  // Without a remembered button: the owner's label on the item.
  m.pass(2);
  m.choose("large", true);
  EXPECT_EQ(
      m.said(),
      (Lines{
          R"({"box":[0.1,0.35,0.1,0.05],"do":"pick","ev":"step","label":"고르개 「Size」","n":2,"name":"Large","role":"메뉴","t":3300,"value":"Large","window":"Notes"})"}));
}

TEST(WatchMenus, AMenuChoiceForgetsThePopUp) {
  Mouse m;
  Watch::State& s = Watch::state();
  s.popup = std::pair(m.hit("share"), m.now());
  m.choose("mail", false, Point{350, 187});
  EXPECT_FALSE(s.popup);
}

}  // namespace watch_mouse_test
