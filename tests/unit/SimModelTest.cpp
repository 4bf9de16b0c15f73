// What scenes add to the simulated desktop beyond windows: the menu bar outside the windows, the
// displays, painted texts, URL values, texts that count and select, the keyboard focus and the
// program's own process ids.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SimFixture.h"

namespace sim_model_test {

using namespace simtest;
using ax::Error;

// An editor (pid 7) with one window and a menu bar: a "파일" menu, closed, holding an item with a
// shortcut, a separator, a disabled item with a mark, and a submenu. The focus starts in "name".
constexpr std::string_view kScene = R"({
  "version": 1,
  "applications": [{"pid": 7, "name": "편집기", "active": true, "focus": "name", "windows": [
    {"number": 3, "frame": [100, 100, 400, 300], "focused": true, "tree": {"id": "win", "children": [
      {"id": "name", "role": "AXTextField", "frame": [110, 130, 200, 24], "settable": ["AXValue", "AXFocused"],
       "attributes": {"AXValue": "a😀b한", "AXSelectedTextRange": {"range": [1, 2]}}},
      {"id": "note", "role": "AXTextArea", "frame": [110, 160, 200, 100], "settable": ["AXFocused"],
       "attributes": {"AXValue": {"attributed": "두 줄\n글"}, "AXNumberOfCharacters": 99}},
      {"id": "count", "role": "AXStaticText", "attributes": {"AXValue": 3}},
      {"id": "site", "role": "AXLink", "attributes": {"AXURL": {"url": "https://예시.kr/문서?q=1"}}},
      {"id": "label", "role": "AXStaticText", "frame": [110, 270, 100, 20], "attributes": {"AXValue": "이름"}}]},
     "paint": [{"text": "그림 속 글자", "frame": [300, 300, 120, 30], "size": 18},
               {"text": "Watermark", "frame": [110, 380, 80, 12]}]}],
   "menuBar": {"id": "bar", "frame": [0, 0, 1440, 24], "children": [
     {"id": "file", "role": "AXMenuBarItem", "title": "파일", "frame": [60, 0, 40, 24], "children": [
       {"id": "fileMenu", "role": "AXMenu", "attributes": {"AXVisible": false}, "children": [
         {"id": "new", "role": "AXMenuItem", "title": "새 문서",
          "attributes": {"AXEnabled": true, "AXMenuItemCmdChar": "N", "AXMenuItemCmdModifiers": 0}},
         {"id": "line", "role": "AXMenuItem", "title": "", "attributes": {"AXEnabled": false}},
         {"id": "ruler", "role": "AXMenuItem", "title": "눈금자 보기",
          "attributes": {"AXEnabled": false, "AXMenuItemMarkChar": "✓", "AXMenuItemCmdChar": "R",
                         "AXMenuItemCmdModifiers": 12}},
         {"id": "recent", "role": "AXMenuItem", "title": "최근 항목", "children": [
           {"id": "recentMenu", "role": "AXMenu", "children": [
             {"id": "recent1", "role": "AXMenuItem", "title": "보고서.txt"}]}]}]}]}]}},
   {"pid": 8, "name": "보기", "windows": [{"frame": [0, 0, 10, 10], "tree": {"id": "other"}}]}]
})";

class SimModel : public ::testing::Test {
 protected:
  Sim sim{kScene};
  ax::Accessibility& ax = sim.ax();
  ax::Result<ax::Value> read(std::string_view id, std::string_view name) {
    return ax.copyAttribute(sim.el(id), name);
  }
  ax::Value value(std::string_view id, std::string_view name) {
    auto r = read(id, name);
    EXPECT_EQ(r.error, Error::kSuccess) << id << " " << name;
    return r.value;
  }
};

TEST_F(SimModel, TheMenuBarHangsFromTheApplicationOutsideItsWindows) {
  const ax::Element app = ax.applicationElement(7), bar = sim.el("bar");
  struct Case {
    const char* id;  // nullptr: the application element
    const char* name;
    ax::Value expected;
  };
  const Case cases[] = {
      {nullptr, "AXMenuBar", bar},
      {nullptr, "AXChildren", ax::Array{sim.el("win"), bar}},
      {nullptr, "AXWindows", ax::Array{sim.el("win")}},
      {"bar", "AXRole", "AXMenuBar"},
      {"bar", "AXParent", app},
      {"bar", "AXChildren", ax::Array{sim.el("file")}},
      {"file", "AXTitle", "파일"},
      {"file", "AXPosition", ax::Point{60, 0}},
      {"fileMenu", "AXParent", sim.el("file")},
      {"fileMenu", "AXVisible", false},
      {"fileMenu", "AXChildren", ax::Array{sim.el("new"), sim.el("line"), sim.el("ruler"), sim.el("recent")}},
      {"new", "AXMenuItemCmdChar", "N"},
      {"new", "AXMenuItemCmdModifiers", int64_t(0)},
      {"line", "AXTitle", ""},
      {"line", "AXEnabled", false},
      {"ruler", "AXMenuItemMarkChar", "✓"},
      {"ruler", "AXMenuItemCmdModifiers", int64_t(12)},
      {"recent", "AXChildren", ax::Array{sim.el("recentMenu")}},
      {"recent1", "AXParent", sim.el("recentMenu")},
  };
  for (const auto& c : cases) {
    auto r = c.id ? read(c.id, c.name) : ax.copyAttribute(app, c.name);
    EXPECT_EQ(r.error, Error::kSuccess) << (c.id ? c.id : "app") << " " << c.name;
    EXPECT_EQ(r.value, c.expected) << (c.id ? c.id : "app") << " " << c.name;
  }
  // No window holds the menu bar's elements.
  EXPECT_EQ(read("new", "AXWindow").error, Error::kAttributeUnsupported);
  EXPECT_EQ(read("new", "AXTopLevelUIElement").error, Error::kAttributeUnsupported);
  EXPECT_EQ(ax.windowNumber(sim.el("new")).error, Error::kFailure);
  // The menu bar is numbered after the windows' trees.
  EXPECT_EQ(bar, (ax::Element{7, 7}));
  EXPECT_EQ(ax.copyAttribute(ax.applicationElement(8), "AXMenuBar").error, Error::kAttributeUnsupported);

  sim.desktop().apply(Change::remove(sim.el("fileMenu")));
  EXPECT_EQ(value("file", "AXChildren"), ax::Value(ax::Array{}));
  EXPECT_EQ(read("recent1", "AXRole").error, Error::kInvalidUIElement);
  sim.desktop().apply(Change::remove(bar));
  EXPECT_EQ(ax.copyAttribute(app, "AXChildren").value, ax::Value(ax::Array{sim.el("win")}));
  EXPECT_EQ(ax.copyAttribute(app, "AXMenuBar").error, Error::kAttributeUnsupported);
}

TEST_F(SimModel, OneElementPerApplicationHasTheFocusAndWritesMoveIt) {
  const ax::Element app = ax.applicationElement(7);
  auto focusIs = [&](const char* id) {
    auto focused = ax.copyAttribute(app, "AXFocusedUIElement");
    if (!id) {
      EXPECT_EQ(focused.error, Error::kNoValue);
    } else {
      EXPECT_EQ(focused.value, ax::Value(sim.el(id)));
    }
    for (const char* each : {"name", "note", "label", "new"})
      EXPECT_EQ(value(each, "AXFocused"), ax::Value(id && std::string(id) == each))
          << each << " with " << (id ? id : "none");
  };
  focusIs("name");
  // The window keeps its own focus flag, apart from the element's.
  EXPECT_EQ(value("win", "AXFocused"), ax::Value(true));

  ASSERT_EQ(ax.setAttribute(sim.el("note"), "AXFocused", true), Error::kSuccess);
  focusIs("note");
  // Not settable on the label: refused, and the focus stays.
  EXPECT_EQ(ax.setAttribute(sim.el("label"), "AXFocused", true), Error::kAttributeUnsupported);
  focusIs("note");
  // Unfocusing another element leaves the focus where it is; unfocusing the focused one clears it.
  ASSERT_EQ(ax.setAttribute(sim.el("name"), "AXFocused", false), Error::kSuccess);
  focusIs("note");
  ASSERT_EQ(ax.setAttribute(sim.el("note"), "AXFocused", false), Error::kSuccess);
  focusIs(nullptr);
  // A change may focus any element, and a removed focus is no focus.
  sim.desktop().apply(Change::set(sim.el("label"), "AXFocused", true));
  focusIs("label");
  sim.desktop().apply(Change::remove(sim.el("label")));
  EXPECT_EQ(ax.copyAttribute(app, "AXFocusedUIElement").error, Error::kNoValue);
  EXPECT_EQ(ax.copyAttribute(ax.applicationElement(8), "AXFocusedUIElement").error, Error::kNoValue);
}

TEST_F(SimModel, CountAndSelectionFollowTheValueInCodeUnits) {
  EXPECT_EQ(value("name", "AXNumberOfCharacters"), ax::Value(int64_t(5)));
  EXPECT_EQ(value("name", "AXSelectedText"), ax::Value("😀"));
  ASSERT_EQ(ax.setAttribute(sim.el("name"), "AXValue", "xy한"), Error::kSuccess);
  EXPECT_EQ(value("name", "AXNumberOfCharacters"), ax::Value(int64_t(3)));
  EXPECT_EQ(value("name", "AXSelectedText"), ax::Value("y한"));
  sim.desktop().apply(Change::set(sim.el("name"), "AXSelectedTextRange", ax::Range{0, 1}));
  EXPECT_EQ(value("name", "AXSelectedText"), ax::Value("x"));
  sim.desktop().apply(Change::set(sim.el("name"), "AXValue", ax::AttributedText{"굵은 글"}));
  EXPECT_EQ(value("name", "AXNumberOfCharacters"), ax::Value(int64_t(4)));
  EXPECT_EQ(value("name", "AXSelectedText"), ax::Value("굵"));
  // A count the scene gives wins; without a selection there is no selected text; a number is no text.
  EXPECT_EQ(value("note", "AXNumberOfCharacters"), ax::Value(int64_t(99)));
  EXPECT_EQ(read("note", "AXSelectedText").error, Error::kAttributeUnsupported);
  EXPECT_EQ(read("count", "AXNumberOfCharacters").error, Error::kAttributeUnsupported);
  EXPECT_EQ(read("win", "AXNumberOfCharacters").error, Error::kAttributeUnsupported);
}

TEST_F(SimModel, UrlsAreAKindOfTheirOwn) {
  ax::Value url = value("site", "AXURL");
  ASSERT_TRUE(url.get<ax::Url>());
  EXPECT_EQ(url.get<ax::Url>()->text, "https://예시.kr/문서?q=1");
  EXPECT_NE(url, ax::Value("https://예시.kr/문서?q=1"));
}

TEST_F(SimModel, PaintedTextsLieOutsideTheTreeAndMoveWithTheWindow) {
  const ax::Element win = sim.el("win");
  auto painted = sim.desktop().painted(win);
  ASSERT_EQ(painted.size(), 2u);
  EXPECT_EQ(painted[0].text, "그림 속 글자");
  EXPECT_EQ(painted[0].frame, (ax::Rect{{300, 300}, {120, 30}}));
  EXPECT_EQ(painted[0].size, 18);
  EXPECT_EQ(painted[1].text, "Watermark");
  EXPECT_EQ(painted[1].size, 13);
  // Nothing of the tree is there.
  EXPECT_EQ(ax.elementAtPosition(ax.applicationElement(7), 310, 310).value, win);
  sim.desktop().apply(Change::set(win, "AXPosition", ax::Point{0, 50}));
  painted = sim.desktop().painted(win);
  ASSERT_EQ(painted.size(), 2u);
  EXPECT_EQ(painted[0].frame, (ax::Rect{{200, 250}, {120, 30}}));
  EXPECT_EQ(painted[1].frame, (ax::Rect{{10, 330}, {80, 12}}));
  EXPECT_TRUE(sim.desktop().painted(sim.el("name")).empty());
  EXPECT_TRUE(sim.desktop().painted(sim.el("other")).empty());
}

TEST(SimDisplays, TheSceneNamesThemAndADesktopWithoutThemHasOne) {
  {
    Sim plain(R"({"version": 1})");
    auto one = plain.windows().displays();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].id, 1u);
    EXPECT_EQ(one[0].x, 0);
    EXPECT_EQ(one[0].width, 1920);
    EXPECT_EQ(one[0].height, 1080);
    EXPECT_EQ(one[0].scale, 2);
  }
  Sim two(R"({"version": 1, "displays": [
    {"id": 69734208, "frame": [0, 0, 1512, 982]},
    {"id": 5, "frame": [-1920, -98, 1920, 1080], "scale": 1}]})");
  auto list = two.windows().displays();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, 69734208u);
  EXPECT_EQ(list[0].width, 1512);
  EXPECT_EQ(list[0].scale, 2);
  EXPECT_EQ(list[1].id, 5u);
  EXPECT_EQ(list[1].x, -1920);
  EXPECT_EQ(list[1].y, -98);
  EXPECT_EQ(list[1].height, 1080);
  EXPECT_EQ(list[1].scale, 1);
}

// The program's own id is the scene's under the virtual clock only; the host's under either clock,
// since the host's windows live on the simulated desktop.
TEST(SimProcess, TheSceneFixesTheProgramsIdUnderTheVirtualClockAndTheHostsUnderBoth) {
  constexpr std::string_view scene = R"({"version": 1, "selfPid": 4242, "parentPid": 77})";
  // One desktop at a time: a thread runs under one scheduler.
  {
    Sim fixed(scene);
    EXPECT_EQ(fixed.backend.platform().process.pid(), 4242);
    EXPECT_EQ(fixed.backend.platform().process.parentPid(), 77);
  }
  {
    Sim plain(R"({"version": 1})");
    EXPECT_EQ(plain.backend.platform().process.pid(), ::getpid());
    EXPECT_EQ(plain.backend.platform().process.parentPid(), ::getppid());
  }
  {
    platform::sim::Backend real(platform::sim::parseScene(scene),
                                {platform::sim::ClockKind::kReal, -1, 1, 2});
    EXPECT_EQ(real.platform().process.pid(), ::getpid());
    EXPECT_EQ(real.platform().process.parentPid(), 77);
  }
  platform::sim::Backend real(platform::sim::parseScene(R"({"version": 1})"),
                              {platform::sim::ClockKind::kReal, -1, 1, 2});
  EXPECT_EQ(real.platform().process.parentPid(), ::getppid());
}

}  // namespace sim_model_test
