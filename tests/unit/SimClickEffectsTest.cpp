// What clicks set off in the simulated desktop: the effects of presses, some late, context menus,
// refused presses, another application coming forward, the screen locking, double clicks and
// windows opened from a window declared for later.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "SimFixture.h"

namespace simtest {
namespace sim_click_effects_test {

namespace input = platform::input;

// The editor (501, in front): the window 문서 with a button per effect, and a second window of the
// same title; the dialog 저장 and the context menu, declared later. Mail (502) behind, whose button
// opens a new letter from the window 새 편지 declared later. An installed viewer's window would take
// the number 22.
const char* const SCENE = R"({"version": 1,
  "installed": [{"bundleId": "com.example.viewer", "path": "/Applications/Viewer.app",
                 "launch": {"window": {"number": 22, "frame": [0, 0, 10, 10]}}}],
  "applications": [
  {"pid": 502, "bundleId": "com.example.mail", "windows": [
    {"number": 21, "title": "받은 편지함", "frame": [700, 0, 400, 300], "tree": {"id": "inbox", "children": [
      {"id": "compose", "role": "AXButton", "actions": {"AXPress": 0}, "reactions": [{"perform": "AXPress", "do": [{"open": "letter"}]}]}]}},
    {"title": "새 편지", "frame": [720, 40, 300, 200], "later": true, "paint": [{"text": "서명", "frame": [730, 200, 60, 16], "on": "letter.to"}],
     "tree": {"id": "letter", "children": [
      {"id": "letter.close", "role": "AXButton", "actions": {"AXPress": 0}, "reactions": [{"perform": "AXPress", "do": [{"remove": "letter"}]}]},
      {"id": "letter.shrink", "role": "AXButton", "actions": {"AXPress": 0},
       "reactions": [{"perform": "AXPress", "do": [{"set": {"element": "letter", "attribute": "AXMinimized", "value": true}}]}]},
      {"id": "letter.again", "role": "AXButton", "actions": {"AXPress": 0}, "reactions": [{"perform": "AXPress", "do": [{"open": "letter"}]}]},
      {"id": "letter.label", "role": "AXStaticText", "attributes": {"AXValue": "받는 사람:"}},
      {"id": "letter.to", "role": "AXTextField", "frame": [730, 80, 200, 20],
       "attributes": {"AXValue": "", "AXTitleUIElement": {"element": "letter.label"}, "AXLinkedUIElements": {"array": [{"element": "letter.label"}, {"element": "inbox"}]}},
       "settable": ["AXValue"]}]}}]},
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
  std::vector<ax::Element> elements(const ax::Element& e, std::string_view attribute) {
    std::vector<ax::Element> out;
    const ax::Result<ax::Value> v = sim.ax().copyAttribute(e, attribute);
    if (const ax::Array* list = v.ok() ? v.value.get<ax::Array>() : nullptr) {
      for (const ax::Value& m : *list) out.push_back(*m.get<ax::Element>());
    }
    return out;
  }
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
  const std::vector<platform::WindowInfo> list =
      sim.windows().windowList(platform::kWindowListOnScreenOnly, 0);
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

// Each press opens one more window made from the declaration: numbered anew, titled apart from the
// others, in front of its application's windows but behind the application in front, focused,
// its fields its own, and its buttons and references naming its own elements. The declaration
// itself never opens.
TEST_F(SimClickEffects, APressOpensAFreshWindowFromTheWindowDeclaredLater) {
  const ax::Element mail = sim.ax().applicationElement(502);
  const size_t start = sim.desktop().held(502);
  ASSERT_EQ(press("compose"), ax::Error::kSuccess);
  const size_t once = sim.desktop().held(502) - start;
  ASSERT_EQ(press("compose"), ax::Error::kSuccess);
  // A new window counts towards what the application keeps: its six elements, and its title, two
  // bytes longer the second time (" 2").
  EXPECT_GT(once, 6 * platform::sim::World::kElementCost);
  EXPECT_EQ(sim.desktop().held(502) - start, 2 * once + 2);
  const std::vector<ax::Element> windows = elements(mail, "AXWindows");
  ASSERT_EQ(windows.size(), 3u);
  const ax::Element second = windows[0], first = windows[1];
  EXPECT_EQ(windows[2], sim.el("inbox"));
  EXPECT_FALSE(alive("letter"));
  EXPECT_NE(first, sim.el("letter"));
  // A title no other window of the application has, as documents are named.
  EXPECT_EQ(sim.ax().copyAttribute(first, "AXTitle").value, ax::Value("새 편지"));
  EXPECT_EQ(sim.ax().copyAttribute(second, "AXTitle").value, ax::Value("새 편지 2"));
  EXPECT_EQ(sim.ax().copyAttribute(mail, "AXFocusedWindow").value, ax::Value(second));
  std::vector<uint32_t> numbers;
  for (const auto& w : sim.windows().windowList(platform::kWindowListOnScreenOnly, 0))
    numbers.push_back(*w.number);
  EXPECT_EQ(numbers, (std::vector<uint32_t>{11, 12, 24, 23, 21}));

  // Children in their declared order: close, shrink, again, label, field.
  const std::vector<ax::Element> one = elements(first, "AXChildren"), two = elements(second, "AXChildren");
  ASSERT_EQ(one.size(), 5u);
  ASSERT_EQ(two.size(), 5u);
  EXPECT_EQ(sim.ax().copyAttribute(one[3], "AXValue").value, ax::Value("받는 사람:"));
  EXPECT_EQ(sim.ax().copyAttribute(one[4], "AXTitleUIElement").value, ax::Value(one[3]));
  EXPECT_EQ(sim.ax().copyAttribute(one[4], "AXLinkedUIElements").value,
            ax::Value(ax::Array{one[3], sim.el("inbox")}));
  EXPECT_EQ(sim.ax().copyAttribute(one[4], "AXWindow").value, ax::Value(first));
  EXPECT_EQ(sim.ax().setAttribute(one[4], "AXValue", "서연"), ax::Error::kSuccess);
  EXPECT_EQ(sim.ax().copyAttribute(two[4], "AXValue").value, ax::Value(""));
  EXPECT_EQ(sim.ax().elementAtPosition(sim.ax().systemWideElement(), 740, 90).value, two[4]);
  // Its painted text is drawn on its own field.
  ASSERT_EQ(sim.desktop().painted(first).size(), 1u);
  EXPECT_EQ(sim.desktop().painted(first)[0].on, std::optional(one[4]));
  EXPECT_EQ(sim.ax().performAction(two[1], "AXPress"), ax::Error::kSuccess);
  EXPECT_EQ(sim.ax().copyAttribute(second, "AXMinimized").value, ax::Value(true));
  EXPECT_EQ(sim.ax().copyAttribute(first, "AXMinimized").value, ax::Value(false));
  EXPECT_EQ(sim.ax().performAction(one[0], "AXPress"), ax::Error::kSuccess);
  EXPECT_EQ(sim.ax().copyAttribute(first, "AXRole").error, ax::Error::kInvalidUIElement);
  EXPECT_EQ(elements(mail, "AXWindows"), (std::vector<ax::Element>{second, sim.el("inbox")}));
  // A copy's own button opens a window as declared, not a copy of itself.
  EXPECT_EQ(sim.ax().performAction(two[2], "AXPress"), ax::Error::kSuccess);
  const ax::Element third = elements(mail, "AXWindows").at(0);
  EXPECT_EQ(sim.ax().copyAttribute(elements(third, "AXChildren").at(4), "AXValue").value, ax::Value(""));
  EXPECT_EQ(sim.ax().copyAttribute(third, "AXMinimized").value, ax::Value(false));
  EXPECT_EQ(sim.ax().copyAttribute(third, "AXTitle").value, ax::Value("새 편지"))
      << "the first one's is free again";
  EXPECT_EQ(sim.ax().windowNumber(third).value, 25u);
  // Nor is a number the window server handed out meanwhile.
  Change renumber;
  renumber.kind = Change::Kind::kRenumber;
  renumber.element = sim.el("inbox");
  renumber.number = 30;
  sim.desktop().apply(renumber);
  ASSERT_EQ(press("compose"), ax::Error::kSuccess);
  EXPECT_EQ(sim.ax().windowNumber(elements(mail, "AXWindows").at(0)).value, 31u);
}

// Each opened window's elements keep their own state: scrolling one copy's area or retitling one
// copy's label leaves the other copy as it was.
TEST(SimOpenedCopies, KeepTheirOwnScrollAndTitle) {
  Sim sim(R"({"version": 1, "applications": [{"pid": 600, "windows": [
    {"frame": [0, 0, 100, 100], "tree": {"id": "opener", "actions": {"AXRaise": 0}, "reactions": [{"perform": "AXRaise", "do": [{"open": "sheet"}]}]}},
    {"frame": [0, 0, 200, 200], "later": true, "tree": {"id": "sheet", "children": [
      {"id": "label", "role": "AXStaticText", "title": "원본"},
      {"id": "area", "role": "AXScrollArea", "frame": [0, 0, 100, 50], "scroll": [0, 5],
       "children": [{"frame": [0, 0, 100, 500]}]}]}}]}]})");
  sim.desktop().startTimeline(nullptr);
  const ax::Element opener = sim.el("opener");
  // Calls on the declaration are its own: a copy counts only the calls made on it.
  EXPECT_EQ(sim.ax().copyAttribute(sim.el("label"), "AXTitle").error, ax::Error::kInvalidUIElement);
  ASSERT_EQ(sim.desktop().calls(sim.el("label"), Call::kRead, "AXTitle"), 1);
  ASSERT_EQ(sim.ax().performAction(opener, "AXRaise"), ax::Error::kSuccess);
  ASSERT_EQ(sim.ax().performAction(opener, "AXRaise"), ax::Error::kSuccess);
  const ax::Result<ax::Value> windows = sim.ax().copyAttribute(sim.ax().applicationElement(600), "AXWindows");
  const ax::Array& list = *windows.value.get<ax::Array>();
  ASSERT_EQ(list.size(), 3u);
  auto children = [&](const ax::Value& window) {
    return *sim.ax().copyAttribute(*window.get<ax::Element>(), "AXChildren").value.get<ax::Array>();
  };
  // The opener's raise brings it in front before each copy opens: the copies are first and last.
  ASSERT_EQ(list[1], ax::Value(opener));
  const ax::Array second = children(list[0]), first = children(list[2]);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  sim.desktop().apply(Change::set(*first[1].get<ax::Element>(), "scroll", ax::Point{0, 40}));
  sim.desktop().apply(Change::set(*first[0].get<ax::Element>(), "AXTitle", std::string("바뀜")));
  auto read = [&](const ax::Value& e, std::string_view name) {
    return sim.ax().copyAttribute(*e.get<ax::Element>(), name).value;
  };
  EXPECT_EQ(read(first[1], "scroll"), ax::Value(ax::Point{0, 40}));
  EXPECT_EQ(read(second[1], "scroll"), ax::Value(ax::Point{0, 5}));
  EXPECT_EQ(read(first[0], "AXTitle"), ax::Value("바뀜"));
  EXPECT_EQ(read(second[0], "AXTitle"), ax::Value("원본"));
  EXPECT_EQ(sim.desktop().calls(*first[0].get<ax::Element>(), Call::kRead, "AXTitle"), 1);
  EXPECT_EQ(sim.desktop().calls(*second[0].get<ax::Element>(), Call::kRead, "AXTitle"), 1);
}

}  // namespace sim_click_effects_test
}  // namespace simtest
