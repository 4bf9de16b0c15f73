// What clicks set off in the simulated desktop: the effects of presses, some late, context menus,
// refused presses, another application coming forward, the screen locking and double clicks.
#include <gtest/gtest.h>

#include <string>

#include "SimFixture.h"

namespace simtest {
namespace sim_click_effects_test {

namespace input = platform::input;

// The editor (501, in front): the window 문서 with a button per effect, and a second window of the
// same title; the dialog 저장 and the context menu, declared later. Mail (502) behind.
const char* const SCENE = R"({"version": 1, "applications": [
  {"pid": 502, "bundleId": "com.example.mail", "windows": [
    {"number": 21, "title": "받은 편지함", "frame": [700, 0, 400, 300], "tree": {"id": "inbox"}}]},
  {"pid": 501, "bundleId": "com.example.editor", "active": true, "windows": [
    {"number": 11, "title": "문서", "frame": [0, 0, 600, 400], "focused": true, "tree": {"id": "doc", "children": [
      {"id": "toggle", "role": "AXCheckBox", "attributes": {"AXValue": 0}, "actions": {"AXPress": 0},
       "reactions": [{"perform": "AXPress", "do": [{"set": {"element": "toggle", "attribute": "AXValue", "value": 1}}]}]},
      {"id": "rename", "role": "AXButton", "actions": {"AXPress": 0},
       "reactions": [{"perform": "AXPress", "do": [{"set": {"element": "doc", "attribute": "AXTitle", "value": "보고서"}}]}]},
      {"id": "open", "role": "AXButton", "actions": {"AXPress": 0}, "reactions": [{"perform": "AXPress", "do": [{"add": "dialog"}]}]},
      {"id": "close", "role": "AXButton", "actions": {"AXPress": 0}, "reactions": [{"perform": "AXPress", "do": [{"remove": "twin"}]}]},
      {"id": "shrink", "role": "AXButton", "actions": {"AXPress": 0},
       "reactions": [{"perform": "AXPress", "do": [{"set": {"element": "twin", "attribute": "AXMinimized", "value": true}}]}]},
      {"id": "next", "role": "AXButton", "actions": {"AXPress": 0},
       "reactions": [{"perform": "AXPress", "do": [{"set": {"element": "field", "attribute": "AXFocused", "value": true}}]}]},
      {"id": "field", "role": "AXTextField", "settable": ["AXFocused"]},
      {"id": "slow", "role": "AXButton", "actions": {"AXPress": 0}},
      {"id": "status", "role": "AXStaticText", "attributes": {"AXValue": ""}},
      {"id": "refused", "role": "AXButton", "actions": {"AXPress": -25206},
       "reactions": [{"perform": "AXPress", "do": [{"add": "dialog"}]}]},
      {"id": "stuck", "role": "AXButton", "actions": {"AXPress": -25204},
       "reactions": [{"perform": "AXPress", "do": [{"add": "dialog"}]}]},
      {"id": "summon", "role": "AXButton", "actions": {"AXPress": 0}, "reactions": [{"perform": "AXPress", "do": [{"activate": 502}]}]},
      {"id": "lock", "role": "AXButton", "actions": {"AXPress": 0}},
      {"id": "item", "role": "AXStaticText", "frame": [20, 300, 200, 20], "actions": {"AXShowMenu": 0},
       "reactions": [{"perform": "AXShowMenu", "do": [{"add": "context"}]}]},
      {"id": "context", "role": "AXMenu", "later": true, "children": [{"role": "AXMenuItem", "title": "복사"}]},
      {"id": "row", "role": "AXRow", "frame": [20, 340, 200, 20], "reactions": [{"input": "double", "do": [{"add": "dialog"}]}]}]}},
    {"number": 12, "title": "문서", "frame": [0, 500, 300, 200], "tree": {"id": "twin"}},
    {"number": 13, "title": "저장", "frame": [100, 100, 200, 100], "later": true, "tree": {"id": "dialog"}}]}],
  "timeline": [
    {"on": {"perform": {"element": "slow", "action": "AXPress"}}, "after": 1,
     "set": {"element": "status", "attribute": "AXValue", "value": "1초 뒤"}},
    {"on": {"perform": {"element": "slow", "action": "AXPress"}}, "after": 6,
     "set": {"element": "status", "attribute": "AXValue", "value": "6초 뒤"}},
    {"on": {"perform": {"element": "lock", "action": "AXPress"}}, "after": 0.5, "session": "lock"}]})";

class SimClickEffects : public ::testing::Test {
 protected:
  SimClickEffects() { sim.desktop().startTimeline(nullptr); }
  ax::Error press(std::string_view id, std::string_view action = "AXPress") {
    return sim.ax().performAction(sim.el(id), action);
  }
  ax::Result<ax::Value> read(std::string_view id, std::string_view attribute) {
    return sim.ax().copyAttribute(sim.el(id), attribute);
  }
  std::string text(std::string_view id, std::string_view attribute) {
    const ax::Result<ax::Value> v = read(id, attribute);
    const std::string* s = v.ok() ? v.value.get<std::string>() : nullptr;
    return s ? *s : "";
  }
  bool alive(std::string_view id) { return read(id, "AXRole").error != ax::Error::kInvalidUIElement; }
  void click(ax::Point at, uint32_t down, uint32_t up, int64_t state) {
    for (uint32_t type : {down, up}) {
      std::optional<input::Event> e = sim.events().mouseEvent(nullptr, type, at, 0);
      e->setInteger(input::kMouseClickState, state);
      sim.events().postHid(*e);
    }
  }

  Sim sim{SCENE};
};

TEST_F(SimClickEffects, PressesToggleRetitleOpenCloseMinimiseAndMoveTheFocus) {
  const ax::Element app = sim.ax().applicationElement(501);
  ASSERT_EQ(press("toggle"), ax::Error::kSuccess);
  EXPECT_EQ(*read("toggle", "AXValue").value.get<int64_t>(), 1);
  press("rename");
  EXPECT_EQ(text("doc", "AXTitle"), "보고서");
  EXPECT_FALSE(alive("dialog"));
  press("open");
  EXPECT_TRUE(alive("dialog"));
  EXPECT_EQ(*sim.ax().copyAttribute(app, "AXFocusedWindow").value.get<ax::Element>(), sim.el("dialog"));
  press("shrink");
  EXPECT_EQ(*read("twin", "AXMinimized").value.get<bool>(), true);
  press("close");
  EXPECT_FALSE(alive("twin"));
  press("next");
  EXPECT_EQ(*sim.ax().copyAttribute(app, "AXFocusedUIElement").value.get<ax::Element>(), sim.el("field"));
}

TEST_F(SimClickEffects, LateEffectsComeInsideTheWaitAndBeyondIt) {
  press("slow");
  sim.sleep(0.999);
  EXPECT_EQ(text("status", "AXValue"), "");
  sim.sleep(0.001);
  EXPECT_EQ(text("status", "AXValue"), "1초 뒤");
  sim.sleep(4.999);
  EXPECT_EQ(text("status", "AXValue"), "1초 뒤");
  sim.sleep(0.001);
  EXPECT_EQ(text("status", "AXValue"), "6초 뒤");
}

TEST_F(SimClickEffects, ShowMenuOpensAContextMenu) {
  EXPECT_FALSE(alive("context"));
  ASSERT_EQ(press("item", "AXShowMenu"), ax::Error::kSuccess);
  EXPECT_TRUE(alive("context"));
  EXPECT_EQ(text("context", "AXRole"), "AXMenu");
}

TEST_F(SimClickEffects, ARightClickOpensTheContextMenuToo) {
  click({50, 310}, input::kLeftMouseDown, input::kLeftMouseUp, 1);
  EXPECT_FALSE(alive("context")) << "the left button";
  click({50, 310}, input::kRightMouseDown, input::kRightMouseUp, 1);
  EXPECT_TRUE(alive("context"));
}

TEST_F(SimClickEffects, ARefusedOrUnfinishedPressDoesNothing) {
  EXPECT_EQ(press("refused"), ax::Error::kActionUnsupported);
  EXPECT_EQ(press("stuck"), ax::Error::kCannotComplete);
  EXPECT_FALSE(alive("dialog"));
}

TEST_F(SimClickEffects, APressCanBringAnotherApplicationForward) {
  EXPECT_EQ(sim.workspace().frontmostApplication()->pid, 501);
  press("summon");
  EXPECT_EQ(sim.workspace().frontmostApplication()->pid, 502);
  const std::vector<platform::WindowInfo> list = sim.windows().windowList(platform::kWindowListOnScreenOnly, 0);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().number, 21u);
}

TEST_F(SimClickEffects, TwoWindowsShareOneTitle) {
  const ax::Result<ax::Value> windows = sim.ax().copyAttribute(sim.ax().applicationElement(501), "AXWindows");
  const ax::Array& list = *windows.value.get<ax::Array>();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NE(*list[0].get<ax::Element>(), *list[1].get<ax::Element>());
  EXPECT_EQ(text("doc", "AXTitle"), text("twin", "AXTitle"));
}

TEST_F(SimClickEffects, TheScreenLocksWhileTheClickerWaits) {
  press("lock");
  sim.sleep(0.499);
  EXPECT_EQ(sim.windows().session()->screenIsLocked, false);
  sim.sleep(0.001);
  EXPECT_EQ(sim.windows().session()->screenIsLocked, true);
}

TEST_F(SimClickEffects, ClickStatesOneAndTwoMakeADoubleClick) {
  click({50, 350}, input::kLeftMouseDown, input::kLeftMouseUp, 1);
  click({50, 350}, input::kLeftMouseDown, input::kLeftMouseUp, 1);
  EXPECT_FALSE(alive("dialog")) << "two single clicks";
  click({50, 350}, input::kRightMouseDown, input::kRightMouseUp, 2);
  EXPECT_FALSE(alive("dialog")) << "the right button";
  click({50, 350}, input::kLeftMouseDown, input::kLeftMouseUp, 2);
  EXPECT_TRUE(alive("dialog"));
}

}  // namespace sim_click_effects_test
}  // namespace simtest
