// The simulated accessibility interface: typed values, derived attributes, the platform's error
// codes where the model produces them, batched reads, waits on the virtual clock, hit tests and the
// counts of served calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "SimFixture.h"
#include "platform/sim/World.h"

namespace sim_accessibility_test {

using namespace simtest;
using ax::Error;

// Two applications. "editor" (pid 501, active, so its windows lie in front) has a front window
// with a small tree, a second window behind it, a window on another desktop and one without a
// number; "viewer" (pid 502) has one window partly under the editor's front window.
constexpr std::string_view kScene = R"({
  "version": 1,
  "desktop": 1,
  "applications": [
    {"pid": 501, "bundleId": "com.example.editor", "name": "Editor", "active": true,
     "element": {"id": "editor", "attributes": {"AXFocusedUIElement": {"element": "field"}}},
     "windows": [
       {"number": 11, "title": "문서 1", "frame": [100, 100, 400, 300], "main": true, "focused": true,
        "tree": {"id": "win", "settable": ["AXTitle", "AXMinimized"], "actions": {"AXRaise": 0},
          "children": [
            {"id": "toolbar", "role": "AXToolbar", "frame": [100, 120, 400, 40], "children": [
              {"id": "save", "role": "AXButton", "title": "Save", "frame": [110, 125, 60, 30],
               "actions": {"AXShowMenu": -25206, "AXPress": 0, "AXCancel": -25204}},
              {"id": "icon", "role": "AXImage", "frame": [180, 125, 30, 30], "batchError": -25205}]},
            {"id": "group", "children": [
              {"id": "field", "role": "AXTextField", "frame": [110, 200, 200, 30],
               "attributes": {
                 "AXValue": "안녕 hello", "AXEnabled": true, "AXNumberOfCharacters": 8,
                 "AXInsertionPointLineNumber": 0, "AXScale": 1.5, "AXZoom": 1e2, "AXWeight": {"double": 2},
                 "AXCount": {"int": 3}, "AXFlag": {"bool": false}, "AXText": {"text": "txt"},
                 "AXStyled": {"attributed": "굵게"}, "AXAnchor": {"point": [1.5, 2]}, "AXExtent": {"size": [3, 4]},
                 "AXBounds": {"rect": [1, 2, 3, 4]}, "AXSelectedTextRange": {"range": [2, 5]},
                 "AXTitleUIElement": {"element": "save"},
                 "AXMixed": {"array": [true, 1, 1.0, "1", {"element": "win"}, null]},
                 "AXPlaceholderValue": null, "AXTitle": "overridden"},
               "settable": ["AXValue", "AXFocused"],
               "errors": {"AXDescription": -25204, "AXHelp": -25212},
               "setErrors": {"AXFocused": -25208}},
              {"id": "over", "role": "AXStaticText", "frame": [150, 210, 40, 10]}]}]}},
       {"number": 12, "title": "문서 2", "frame": [0, 0, 300, 250],
        "tree": {"id": "back"}},
       {"number": 13, "title": "Elsewhere", "frame": [0, 0, 800, 600], "desktop": 2, "tree": {"id": "away"}},
       {"title": "Palette", "frame": [900, 0, 100, 100], "tree": {"id": "palette"}}]},
    {"pid": 502, "bundleId": "com.example.viewer", "name": "Viewer",
     "element": {"id": "viewer"},
     "windows": [{"number": 21, "title": "Picture", "frame": [400, 350, 300, 200],
                  "tree": {"id": "picture", "children": [{"id": "pic", "role": "AXImage", "frame": [410, 360, 50, 50]}]}}]}
  ]
})";

class SimAccessibility : public ::testing::Test {
 protected:
  Sim sim{kScene};
  ax::Accessibility& ax = sim.ax();
  ax::Value read(std::string_view id, std::string_view name) {
    auto r = ax.copyAttribute(sim.el(id), name);
    EXPECT_EQ(r.error, Error::kSuccess) << id << " " << name;
    return r.value;
  }
  Error readError(const ax::Element& e, std::string_view name) { return ax.copyAttribute(e, name).error; }
};

TEST_F(SimAccessibility, TypedValuesKeepTheirKinds) {
  const ax::Element win = sim.el("win"), save = sim.el("save");
  const std::pair<const char*, ax::Value> cases[] = {
      {"AXValue", ax::Value(std::string("안녕 hello"))},
      {"AXEnabled", ax::Value(true)},
      {"AXNumberOfCharacters", ax::Value(int64_t(8))},
      {"AXInsertionPointLineNumber", ax::Value(int64_t(0))},
      {"AXScale", ax::Value(1.5)},
      {"AXZoom", ax::Value(100.0)},
      {"AXWeight", ax::Value(2.0)},
      {"AXCount", ax::Value(int64_t(3))},
      {"AXFlag", ax::Value(false)},
      {"AXText", ax::Value(std::string("txt"))},
      {"AXStyled", ax::Value(ax::AttributedText{"굵게"})},
      {"AXAnchor", ax::Value(ax::Point{1.5, 2})},
      {"AXExtent", ax::Value(ax::Size{3, 4})},
      {"AXBounds", ax::Value(ax::Rect{{1, 2}, {3, 4}})},
      {"AXSelectedTextRange", ax::Value(ax::Range{2, 5})},
      {"AXTitleUIElement", ax::Value(save)},
      {"AXMixed", ax::Value(ax::Array{true, int64_t(1), 1.0, "1", win, ax::Value()})},
      {"AXTitle", ax::Value(std::string("overridden"))},
  };
  for (const auto& [name, expected] : cases) {
    ax::Value got = read("field", name);
    // Value equality compares the kind first, so 1, 1.0 and true stay apart.
    EXPECT_EQ(got, expected) << name;
    EXPECT_EQ(got.variant().index(), expected.variant().index()) << name;
  }
  EXPECT_NE(ax::Value(true), ax::Value(int64_t(1)));
  EXPECT_NE(ax::Value(int64_t(1)), ax::Value(1.0));
}

TEST_F(SimAccessibility, DerivedAttributesOfElementsWindowsApplicationsAndTheSystem) {
  const ax::Element editor = ax.applicationElement(501), win = sim.el("win"), back = sim.el("back");
  const ax::Element toolbar = sim.el("toolbar"), save = sim.el("save"), group = sim.el("group");
  struct Case {
    ax::Element element;
    const char* name;
    ax::Value expected;
  };
  const Case cases[] = {
      {save, "AXRole", "AXButton"},
      {save, "AXTitle", "Save"},
      {save, "AXPosition", ax::Point{110, 125}},
      {save, "AXSize", ax::Size{60, 30}},
      {save, "AXParent", toolbar},
      {save, "AXChildren", ax::Array{}},
      {save, "AXWindow", win},
      {save, "AXTopLevelUIElement", win},
      {toolbar, "AXChildren", ax::Array{save, sim.el("icon")}},
      {win, "AXRole", "AXWindow"},
      {win, "AXTitle", "문서 1"},
      {win, "AXPosition", ax::Point{100, 100}},
      {win, "AXSize", ax::Size{400, 300}},
      {win, "AXMinimized", false},
      {win, "AXMain", true},
      {win, "AXFocused", true},
      {back, "AXMain", false},
      {win, "AXParent", editor},
      {win, "AXChildren", ax::Array{toolbar, group}},
      {editor, "AXRole", "AXApplication"},
      {editor, "AXTitle", "Editor"},
      // Front to back; the window on desktop 2 is out of reach.
      {editor, "AXWindows", ax::Array{win, back, sim.el("palette")}},
      {editor, "AXFocusedWindow", win},
      {editor, "AXMainWindow", win},
      {editor, "AXFrontmost", true},
      {editor, "AXHidden", false},
      {editor, "AXFocusedUIElement", sim.el("field")},
      {ax.applicationElement(502), "AXFrontmost", false},
      {ax.systemWideElement(), "AXFocusedApplication", editor},
  };
  for (const auto& c : cases) {
    auto r = ax.copyAttribute(c.element, c.name);
    EXPECT_EQ(r.error, Error::kSuccess) << c.element.pid << "/" << c.element.node << " " << c.name;
    EXPECT_EQ(r.value, c.expected) << c.element.pid << "/" << c.element.node << " " << c.name;
  }
  // Derived only from what the scene gives: a container without role, title or frame has none.
  for (const char* name : {"AXRole", "AXTitle", "AXPosition", "AXSize"}) {
    EXPECT_EQ(readError(group, name), Error::kAttributeUnsupported) << name;
  }
  EXPECT_EQ(readError(ax.applicationElement(502), "AXFocusedWindow"), Error::kNoValue);
}

TEST_F(SimAccessibility, ReadErrorsWhereTheModelProducesThem) {
  const ax::Element field = sim.el("field");
  EXPECT_EQ(readError(field, "AXDescription"), Error::kCannotComplete);  // forced
  EXPECT_EQ(readError(field, "AXHelp"), Error::kNoValue);                // forced
  EXPECT_EQ(readError(field, "AXPlaceholderValue"), Error::kNoValue);    // supported, no value
  EXPECT_EQ(readError(field, "AXNoSuchThing"), Error::kAttributeUnsupported);
  EXPECT_EQ(readError(ax::Element{501, 999}, "AXRole"), Error::kInvalidUIElement);
  EXPECT_EQ(readError(ax.applicationElement(4242), "AXRole"), Error::kInvalidUIElement);
}

TEST_F(SimAccessibility, BatchedReadPutsErrorMarkersInTheSlotsThatFail) {
  auto r = readMany(ax, sim.el("field"),
                    {"AXRole", "AXDescription", "AXValue", "AXMissing", "AXPlaceholderValue", "AXRole"});
  ASSERT_EQ(r.error, Error::kSuccess);
  EXPECT_EQ(r.value, ax::Value(ax::Array{"AXTextField", ax::ErrorMarker{Error::kCannotComplete}, "안녕 hello",
                                         ax::ErrorMarker{Error::kAttributeUnsupported},
                                         ax::ErrorMarker{Error::kNoValue}, "AXTextField"}));
  // An element that refuses batched reads fails the whole call, but answers single reads.
  EXPECT_EQ(readMany(ax, sim.el("icon"), {"AXRole"}).error, Error::kAttributeUnsupported);
  EXPECT_EQ(read("icon", "AXRole"), ax::Value("AXImage"));
  sim.desktop().apply(Change::remove(sim.el("field")));
  EXPECT_EQ(readMany(ax, sim.el("field"), {"AXRole"}).error, Error::kInvalidUIElement);
}

TEST_F(SimAccessibility, RemovedElementsAndQuitApplicationsAnswerInvalidToEveryCall) {
  const ax::Element toolbar = sim.el("toolbar"), save = sim.el("save"), win = sim.el("win");
  sim.desktop().apply(Change::remove(toolbar));
  auto everyCall = [&](const ax::Element& e) {
    return std::vector<Error>{ax.copyAttribute(e, "AXRole").error,
                              readMany(ax, e, {"AXRole"}).error,
                              ax.isAttributeSettable(e, "AXValue").error,
                              ax.copyActionNames(e).error,
                              ax.performAction(e, "AXPress"),
                              ax.setAttribute(e, "AXValue", "x"),
                              ax.elementAtPosition(e, 120, 130).error,
                              ax.pidOf(e).error,
                              ax.windowNumber(e).error};
  };
  const std::vector<Error> invalid(9, Error::kInvalidUIElement);
  EXPECT_EQ(everyCall(toolbar), invalid);
  EXPECT_EQ(everyCall(save), invalid);  // the subtree goes with it
  EXPECT_EQ(read("win", "AXChildren"), ax::Value(ax::Array{sim.el("group")}));
  EXPECT_EQ(ax.copyAttribute(sim.el("field"), "AXRole").error, Error::kSuccess);

  sim.desktop().apply(Change::quit(501));
  EXPECT_EQ(everyCall(ax.applicationElement(501)), invalid);
  EXPECT_EQ(everyCall(win), invalid);
  EXPECT_EQ(everyCall(sim.el("field")), invalid);
  EXPECT_EQ(readError(ax.systemWideElement(), "AXFocusedApplication"), Error::kNoValue);
  EXPECT_EQ(read("viewer", "AXRole"), ax::Value("AXApplication"));
}

TEST_F(SimAccessibility, SettableAndSet) {
  const ax::Element field = sim.el("field"), save = sim.el("save");
  EXPECT_EQ(ax.isAttributeSettable(field, "AXValue").value, true);
  EXPECT_EQ(ax.isAttributeSettable(field, "AXRole").value, false);
  EXPECT_EQ(ax.isAttributeSettable(field, "AXRole").error, Error::kSuccess);

  EXPECT_EQ(ax.setAttribute(field, "AXValue", int64_t(5)), Error::kSuccess);
  EXPECT_EQ(read("field", "AXValue"), ax::Value(int64_t(5)));
  EXPECT_EQ(ax.setAttribute(field, "AXValue", "다시"), Error::kSuccess);
  EXPECT_EQ(read("field", "AXValue"), ax::Value("다시"));
  // A forced write error wins over the settable flag; an attribute that is not settable is refused.
  EXPECT_EQ(ax.setAttribute(field, "AXFocused", true), Error::kNotImplemented);
  EXPECT_EQ(ax.copyAttribute(field, "AXFocused").value, ax::Value(false));  // the refused write moved nothing
  EXPECT_EQ(ax.setAttribute(field, "AXRole", "AXButton"), Error::kAttributeUnsupported);
  EXPECT_EQ(read("field", "AXRole"), ax::Value("AXTextField"));
  EXPECT_EQ(ax.setAttribute(save, "AXTitle", "Keep"), Error::kAttributeUnsupported);

  // Writes to a window's own state change the window, so the window server follows.
  EXPECT_EQ(ax.setAttribute(sim.el("win"), "AXTitle", "새 이름"), Error::kSuccess);
  EXPECT_EQ(read("win", "AXTitle"), ax::Value("새 이름"));
  EXPECT_EQ(sim.windows().windowList(platform::kWindowListIncludingWindow, 11).at(0).name, "새 이름");
  EXPECT_EQ(ax.setAttribute(sim.el("win"), "AXMinimized", true), Error::kSuccess);
  EXPECT_FALSE(sim.windows().windowList(platform::kWindowListIncludingWindow, 11).at(0).onScreen);
}

TEST_F(SimAccessibility, ActionsInSceneOrderWithTheirResults) {
  const ax::Element save = sim.el("save");
  auto names = ax.copyActionNames(save);
  ASSERT_EQ(names.error, Error::kSuccess);
  EXPECT_EQ(names.value, (std::vector<std::string>{"AXShowMenu", "AXPress", "AXCancel"}));
  EXPECT_EQ(ax.performAction(save, "AXPress"), Error::kSuccess);
  EXPECT_EQ(ax.performAction(save, "AXShowMenu"), Error::kActionUnsupported);
  EXPECT_EQ(ax.performAction(save, "AXCancel"), Error::kCannotComplete);
  EXPECT_EQ(ax.performAction(save, "AXIncrement"), Error::kActionUnsupported);
  EXPECT_EQ(ax.copyActionNames(sim.el("field")).value, std::vector<std::string>{});
}

TEST_F(SimAccessibility, ElementAtPositionFindsTheDeepestElementOfTheFrontmostWindow) {
  const ax::Element editor = ax.applicationElement(501), system = ax.systemWideElement();
  struct Case {
    ax::Element asked;
    float x, y;
    const char* expected;  // a scene id, or nullptr for no element
  };
  const Case cases[] = {
      {editor, 115, 130, "save"},
      {editor, 105, 130, "toolbar"},
      {editor, 105, 105, "win"},
      {editor, 120, 205, "field"},  // inside a frameless group
      {editor, 160, 215, "over"},   // the later sibling lies above
      {editor, 50, 50, "back"},     // behind the front window, outside it
      {editor, 450, 380, "win"},
      {editor, 950, 50, "palette"},
      {editor, 2000, 50, nullptr},
      {ax.applicationElement(502), 420, 370, "pic"},
      {ax.applicationElement(502), 120, 130, nullptr},
      {system, 115, 130, "save"},
      {system, 450, 380, "win"},
      {system, 600, 500, "picture"},
  };
  for (const auto& c : cases) {
    auto r = ax.elementAtPosition(c.asked, c.x, c.y);
    if (c.expected) {
      EXPECT_EQ(r.error, Error::kSuccess) << c.x << "," << c.y;
      EXPECT_EQ(r.value, sim.el(c.expected)) << c.x << "," << c.y << " expected " << c.expected;
    } else {
      EXPECT_EQ(r.error, Error::kNoValue) << c.x << "," << c.y;
    }
  }
  EXPECT_EQ(ax.elementAtPosition(editor, std::numeric_limits<float>::quiet_NaN(), 1).error,
            Error::kIllegalArgument);
  // A minimised window is not on screen, so what lay behind it answers.
  sim.desktop().apply(Change::set(sim.el("win"), "AXMinimized", true));
  EXPECT_EQ(ax.elementAtPosition(system, 450, 380).value, sim.el("pic"));
  EXPECT_EQ(ax.elementAtPosition(editor, 115, 130).value, sim.el("back"));
  // Activation brings the viewer's window to the front; an application still answers for its own.
  sim.desktop().apply(Change::set(sim.el("win"), "AXMinimized", false));
  sim.desktop().apply(Change::activate(502));
  EXPECT_EQ(ax.elementAtPosition(system, 450, 380).value, sim.el("pic"));
  EXPECT_EQ(ax.elementAtPosition(editor, 450, 380).value, sim.el("win"));
}

TEST_F(SimAccessibility, WindowNumbersOfWindowElementsOnly) {
  auto n = ax.windowNumber(sim.el("win"));
  EXPECT_EQ(n.error, Error::kSuccess);
  EXPECT_EQ(n.value, 11u);
  EXPECT_EQ(ax.windowNumber(sim.el("away")).value, 13u);
  EXPECT_EQ(ax.windowNumber(sim.el("palette")).error, Error::kFailure);  // has no number
  EXPECT_EQ(ax.windowNumber(sim.el("save")).error, Error::kFailure);
  EXPECT_EQ(ax.windowNumber(ax.applicationElement(501)).error, Error::kFailure);
  EXPECT_EQ(ax.windowNumber(ax.systemWideElement()).error, Error::kFailure);
  auto pid = ax.pidOf(sim.el("pic"));
  EXPECT_EQ(pid.error, Error::kSuccess);
  EXPECT_EQ(pid.value, 502);
  EXPECT_EQ(ax.pidOf(ax.systemWideElement()).error, Error::kIllegalArgument);
}

TEST_F(SimAccessibility, CountsEveryServedCallPerElementKindAndName) {
  const ax::Element field = sim.el("field"), save = sim.el("save");
  ax.copyAttribute(field, "AXValue");
  ax.copyAttribute(field, "AXValue");
  ax.copyAttribute(field, "AXDescription");  // fails, still counted
  readMany(ax, field, {"AXRole", "AXValue"});
  ax.isAttributeSettable(field, "AXValue");
  ax.setAttribute(field, "AXValue", "x");
  ax.performAction(save, "AXPress");
  ax.copyActionNames(save);
  ax.elementAtPosition(ax.applicationElement(501), 1, 1);
  ax.pidOf(save);
  ax.windowNumber(save);
  // Handles that name no element count as well: the system-wide element and a stranger.
  const ax::Element stranger{501, 999};
  ax.copyAttribute(ax.systemWideElement(), "AXFocusedApplication");
  ax.copyAttribute(stranger, "AXRole");
  ax.copyAttribute(stranger, "AXRole");
  auto& d = sim.desktop();
  EXPECT_EQ(d.calls(ax.systemWideElement(), Call::kRead, "AXFocusedApplication"), 1);
  EXPECT_EQ(d.calls(stranger, Call::kRead, "AXRole"), 2);
  EXPECT_EQ(d.calls(ax::Element{502, 999}, Call::kRead, "AXRole"), 0);
  EXPECT_EQ(d.calls(field, Call::kRead, "AXValue"), 2);
  EXPECT_EQ(d.calls(field, Call::kRead, "AXDescription"), 1);
  EXPECT_EQ(d.calls(field, Call::kRead), 3);
  EXPECT_EQ(d.calls(field, Call::kBatchedRead), 1);
  EXPECT_EQ(d.calls(field, Call::kBatchedRead, "AXRole"), 1);
  EXPECT_EQ(d.calls(field, Call::kSettable, "AXValue"), 1);
  EXPECT_EQ(d.calls(field, Call::kSet, "AXValue"), 1);
  EXPECT_EQ(d.calls(save, Call::kPerform, "AXPress"), 1);
  EXPECT_EQ(d.calls(save, Call::kActionNames), 1);
  EXPECT_EQ(d.calls(ax.applicationElement(501), Call::kElementAt), 1);
  EXPECT_EQ(d.calls(save, Call::kPid), 1);
  EXPECT_EQ(d.calls(save, Call::kWindowNumber), 1);
  EXPECT_EQ(d.calls(Call::kRead), 6);
  // Never asked: zero, per name, per element and per kind.
  EXPECT_EQ(d.calls(field, Call::kRead, "AXRole"), 0);
  EXPECT_EQ(d.calls(save, Call::kRead), 0);
  EXPECT_EQ(d.calls(field, Call::kPerform), 0);
  EXPECT_EQ(d.calls(save, Call::kPerform, "AXShowMenu"), 0);
}

// A batched read counts once for its list of names, and each name as often as the lists asked
// held it, whatever lists came between; a name asked where another of its length was asked before
// answers its own value.
TEST_F(SimAccessibility, BatchedReadsCountEveryNameOfTheListsTheyAsked) {
  const ax::Element field = sim.el("field"), save = sim.el("save");
  EXPECT_EQ(readMany(ax, field, {"AXRole", "AXTitle"}).value,
            ax::Value(ax::Array{"AXTextField", "overridden"}));
  EXPECT_EQ(readMany(ax, field, {"AXRole", "AXValue"}).value,
            ax::Value(ax::Array{"AXTextField", "안녕 hello"}));
  EXPECT_EQ(readMany(ax, save, {"AXRole", "AXTitle"}).value, ax::Value(ax::Array{"AXButton", "Save"}));
  EXPECT_EQ(readMany(ax, field, {"AXRole", "AXTitle", "AXValue"}).value,
            ax::Value(ax::Array{"AXTextField", "overridden", "안녕 hello"}));
  EXPECT_EQ(readMany(ax, field, {"AXRole", "AXTitle"}).value,
            ax::Value(ax::Array{"AXTextField", "overridden"}));
  EXPECT_EQ(readMany(ax, field, {"AXValue", "AXValue"}).value,
            ax::Value(ax::Array{"안녕 hello", "안녕 hello"}));
  ax.copyAttribute(field, "AXValue");
  auto& d = sim.desktop();
  EXPECT_EQ(d.calls(field, Call::kBatchedRead), 5);
  EXPECT_EQ(d.calls(field, Call::kBatchedRead, "AXRole"), 4);
  EXPECT_EQ(d.calls(field, Call::kBatchedRead, "AXTitle"), 3);
  EXPECT_EQ(d.calls(field, Call::kBatchedRead, "AXValue"), 4);
  EXPECT_EQ(d.calls(field, Call::kBatchedRead, "AXHelp"), 0);
  EXPECT_EQ(d.calls(field, Call::kRead, "AXValue"), 1);
  EXPECT_EQ(d.calls(field, Call::kRead, "AXRole"), 0);
  EXPECT_EQ(d.calls(save, Call::kBatchedRead, "AXTitle"), 1);
  EXPECT_EQ(d.calls(save, Call::kBatchedRead, "AXValue"), 0);
  EXPECT_EQ(d.calls(Call::kBatchedRead), 6);
  EXPECT_EQ(d.calls(Call::kRead), 1);
}

// Every call numbers the names it asks for; the numbering must hold as the table grows and for
// names that differ in one byte or by one byte of length.
TEST(SimNames, EveryNameKeepsItsOwnNumberAsTheTableGrows) {
  using platform::sim::Names;
  Names names;
  std::vector<std::string> made{"AXRow", "AXRowsX", "AXSelectedTextRangeX", "AXSelectedTextRangf"};
  for (int i = 0; i < 300; ++i) made.push_back("AXCustom" + std::to_string(i) + "Attribute");
  std::vector<uint32_t> ids;
  for (const std::string& name : made) ids.push_back(names.intern(name));
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(ids[i], Names::kKnownCount + i) << made[i];
    EXPECT_EQ(names.intern(made[i]), ids[i]) << made[i];
    EXPECT_EQ(names.find(made[i]), ids[i]) << made[i];
    EXPECT_EQ(names.text(ids[i]), made[i]);
  }
  // The names the world knows keep their own numbers, the empty name included.
  EXPECT_EQ(names.find(""), Names::kNone);
  EXPECT_EQ(names.find("AXRows"), Names::kAXRows);
  EXPECT_EQ(names.intern("AXSelectedTextRange"), Names::kAXSelectedTextRange);
  EXPECT_EQ(names.find("AXVisibleRows"), Names::kAXVisibleRows);
  EXPECT_EQ(names.text(Names::kAXValue), "AXValue");
  EXPECT_EQ(names.find("AXCustom300Attribute"), std::nullopt);
  EXPECT_EQ(names.find("AXRo"), std::nullopt);
  // A list is first matched against the last list of its length: names that share their length and
  // their last eight bytes must still be told apart, wherever the first difference lies.
  for (const auto& [asked, other] : {std::pair{"AXCustom7Attribute", "AXCustom8Attribute"},
                                     std::pair{"AXAAAAAA-rest-of-it", "AXBBBBBB-rest-of-it"}}) {
    std::vector<uint32_t> numbers;
    const std::string_view first[] = {"AXRole", asked}, second[] = {"AXRole", other};
    names.intern(first, numbers);
    EXPECT_EQ(numbers, (std::vector<uint32_t>{Names::kAXRole, *names.find(asked)})) << asked;
    names.intern(second, numbers);
    EXPECT_EQ(numbers, (std::vector<uint32_t>{Names::kAXRole, *names.find(other)})) << other;
  }
}

TEST_F(SimAccessibility, TrustPromptsAreCountedOnlyWhileNotTrusted) {
  EXPECT_TRUE(ax.isProcessTrustedWithPrompt());
  EXPECT_EQ(sim.desktop().trustPrompts(), 0);
  sim.desktop().apply(Change::revoke(platform::sim::Permission::kAccessibility));
  EXPECT_FALSE(ax.isProcessTrusted());
  EXPECT_EQ(sim.desktop().trustPrompts(), 0);
  EXPECT_FALSE(ax.isProcessTrustedWithPrompt());
  EXPECT_FALSE(ax.isProcessTrustedWithPrompt());
  EXPECT_EQ(sim.desktop().trustPrompts(), 2);
}

// Waits happen on the virtual clock: a hung application costs exactly its time-out and no real time.
constexpr std::string_view kTimingScene = R"({
  "version": 1,
  "applications": [
    {"pid": 7, "hung": true, "windows": [{"frame": [0, 0, 100, 100], "tree": {"id": "w", "children": [
      {"id": "button", "role": "AXButton", "frame": [10, 10, 20, 20], "actions": {"AXPress": 0}}]}}]},
    {"pid": 8, "latency": 0.25, "windows": [{"number": 3, "frame": [200, 0, 100, 100], "tree": {"id": "slow"}}]}
  ],
  "timeline": [{"at": 2, "unhang": 7}, {"at": 20, "hang": 7}, {"at": 30, "quit": 7}]
})";

TEST(SimWaits, HungApplicationFailsAfterTheMessagingTimeoutThatApplies) {
  struct Case {
    const char* setOn;  // which element gets its own time-out
    double expectedWait;
  };
  const Case cases[] = {
      {"nothing", 6.0}, {"system", 1.0}, {"application", 3.0}, {"element", 0.5}, {"all", 0.5}};
  for (const auto& c : cases) {
    Sim sim(R"({"version": 1, "applications": [{"pid": 7, "hung": true, "windows": [
      {"frame": [0, 0, 1, 1], "tree": {"id": "w"}}]}]})");
    auto& ax = sim.ax();
    std::string on = c.setOn;
    if (on == "system" || on == "all") ax.setMessagingTimeout(ax.systemWideElement(), 1.0f);
    if (on == "application" || on == "all") ax.setMessagingTimeout(ax.applicationElement(7), 3.0f);
    if (on == "element" || on == "all") ax.setMessagingTimeout(sim.el("w"), 0.5f);
    double before = sim.now();
    EXPECT_EQ(ax.copyAttribute(sim.el("w"), "AXRole").error, Error::kCannotComplete) << on;
    EXPECT_EQ(sim.now() - before, c.expectedWait) << on;
  }
}

TEST(SimWaits, ZeroRestoresTheDefaultAndNegativeTimeOutsAreRefused) {
  Sim sim(R"({"version": 1, "applications": [{"pid": 7, "hung": true}]})");
  auto& ax = sim.ax();
  const ax::Element app = ax.applicationElement(7);
  EXPECT_EQ(ax.setMessagingTimeout(app, -1.0f), Error::kIllegalArgument);
  EXPECT_EQ(ax.setMessagingTimeout(app, 2.0f), Error::kSuccess);
  EXPECT_EQ(ax.setMessagingTimeout(app, 0.0f), Error::kSuccess);
  double before = sim.now();
  EXPECT_EQ(readMany(ax, app, {"AXRole"}).error, Error::kCannotComplete);
  EXPECT_EQ(sim.now() - before, 6.0);
}

TEST(SimWaits, AnApplicationThatAnswersAgainEndsTheWaitAndAQuitEndsItWithInvalid) {
  Sim sim(kTimingScene);
  auto& ax = sim.ax();
  const ax::Element button = sim.el("button");
  // Hung until 2 s: the call waits until then, not for its whole time-out.
  EXPECT_EQ(ax.performAction(button, "AXPress"), Error::kSuccess);
  EXPECT_EQ(sim.now(), 2.0);
  // Hung again from 20 s and quit at 30 s.
  sim.sleep(18.5);
  EXPECT_EQ(ax.copyAttribute(sim.el("w"), "AXChildren").error, Error::kCannotComplete);
  EXPECT_EQ(sim.now(), 26.5);
  ax.setMessagingTimeout(button, 60.0f);
  EXPECT_EQ(ax.copyAttribute(button, "AXRole").error, Error::kInvalidUIElement);
  EXPECT_EQ(sim.now(), 30.0);
  EXPECT_EQ(ax.copyAttribute(button, "AXRole").error, Error::kInvalidUIElement);
  EXPECT_EQ(sim.now(), 30.0);
}

TEST(SimWaits, CallsFromSeveralThreadsWaitForTheSameHungApplication) {
  Sim sim(kTimingScene);  // pid 7 answers again at 2 s
  auto& ax = sim.ax();
  auto& rt = sim.backend.runtime();
  const ax::Element button = sim.el("button"), w = sim.el("w");
  ax.setMessagingTimeout(w, 1.0f);
  std::vector<std::string> log;
  auto record = [&](const char* who, Error e) {
    log.push_back(std::string(who) + " " + std::to_string(int(e)) + " at " + std::to_string(sim.now()));
  };
  auto first = rt.spawn("first", [&] { record("first", ax.performAction(button, "AXPress")); });
  auto second = rt.spawn("second", [&] { record("second", ax.copyAttribute(w, "AXRole").error); });
  record("main", readMany(ax, button, {"AXRole"}).error);
  first->join();
  second->join();
  EXPECT_EQ(log, (std::vector<std::string>{"second -25204 at 1.000000", "main 0 at 2.000000",
                                           "first 0 at 2.000000"}));
}

TEST(SimWaits, LatencyDelaysEveryCallOfItsApplicationAndCannotOutlastTheTimeOut) {
  Sim sim(kTimingScene);
  auto& ax = sim.ax();
  const ax::Element slow = sim.el("slow");
  double before = sim.now();
  EXPECT_EQ(ax.copyAttribute(slow, "AXRole").error, Error::kSuccess);
  EXPECT_EQ(readMany(ax, slow, {"AXRole", "AXTitle"}).error, Error::kSuccess);
  EXPECT_EQ(ax.windowNumber(slow).value, 3u);
  EXPECT_EQ(sim.now() - before, 0.75);
  // The process id comes from the handle and needs no answer.
  EXPECT_EQ(ax.pidOf(slow).value, 8);
  EXPECT_EQ(sim.now() - before, 0.75);
  ax.setMessagingTimeout(slow, 0.125f);
  EXPECT_EQ(ax.copyAttribute(slow, "AXRole").error, Error::kCannotComplete);
  EXPECT_EQ(sim.now() - before, 0.875);
}

TEST(SimWaits, SystemWideHitTestWaitsForTheApplicationUnderThePoint) {
  Sim sim(kTimingScene);
  auto& ax = sim.ax();
  ax.setMessagingTimeout(ax.systemWideElement(), 0.5f);
  auto r = ax.elementAtPosition(ax.systemWideElement(), 15, 15);  // pid 7 is hung until 2 s
  EXPECT_EQ(r.error, Error::kCannotComplete);
  EXPECT_EQ(sim.now(), 0.5);
  r = ax.elementAtPosition(ax.systemWideElement(), 250, 50);
  EXPECT_EQ(r.value, sim.el("slow"));
  EXPECT_EQ(sim.now(), 0.75);
  EXPECT_EQ(ax.elementAtPosition(ax.systemWideElement(), 500, 500).error, Error::kNoValue);
}

// Text lies in fixed-width characters of 7 points from 4 points inside the frame, lines 16 points
// high: centred in a field, from 2 points below the top in a text area.
TEST(SimTextBounds, FollowTheCharactersOfTheRange) {
  Sim sim(R"({"version": 1, "applications": [{"pid": 3, "windows": [{"number": 1, "frame": [0, 0, 800, 600],
    "tree": {"children": [
      {"id": "field", "role": "AXTextField", "frame": [100, 200, 300, 24], "attributes": {"AXValue": "abcdef"}},
      {"id": "smile", "role": "AXTextField", "frame": [100, 200, 300, 24], "attributes": {"AXValue": "a\uD83D\uDE00b"}},
      {"id": "area", "role": "AXTextArea", "frame": [100, 300, 200, 100], "attributes": {"AXValue": {"attributed": "ab\ncdef"}}},
      {"id": "fixed", "role": "AXTextField", "frame": [0, 0, 10, 10],
       "attributes": {"AXValue": "x", "AXBoundsForRange": {"rect": [1, 2, 30, 4]}}},
      {"id": "slow", "role": "AXTextField", "frame": [0, 0, 10, 10], "attributes": {"AXValue": "x"},
       "errors": {"AXBoundsForRange": -25204}},
      {"id": "button", "role": "AXButton", "frame": [0, 0, 10, 10]},
      {"id": "frameless", "role": "AXTextField", "attributes": {"AXValue": "x"}}]}}]}]})");
  struct Case {
    const char* id;
    ax::Range range;
    ax::Rect bounds;
  } cases[] = {
      {"field", {2, 0}, {{118, 204}, {0, 16}}},    // a bare caret has no width
      {"field", {1, 3}, {{111, 204}, {21, 16}}},
      {"field", {4, 10}, {{132, 204}, {14, 16}}},  // cut to the text
      {"field", {-3, 2}, {{104, 204}, {0, 16}}},
      {"smile", {3, 1}, {{125, 204}, {7, 16}}},    // the character beyond U+FFFF counts two
      {"area", {4, 0}, {{111, 318}, {0, 16}}},     // on the second line
      {"area", {1, 4}, {{104, 302}, {192, 32}}},   // across lines: their whole width
      {"fixed", {0, 1}, {{1, 2}, {30, 4}}},        // what the scene declares answers every range
      {"fixed", {7, 7}, {{1, 2}, {30, 4}}},
  };
  for (const Case& c : cases) {
    auto r = sim.ax().copyParameterizedAttribute(sim.el(c.id), "AXBoundsForRange", c.range);
    EXPECT_EQ(r.error, Error::kSuccess) << c.id << " " << c.range.location;
    EXPECT_EQ(r.value, ax::Value(c.bounds)) << c.id << " " << c.range.location;
  }
  struct Refusal {
    const char* id;
    const char* attribute;
    ax::Value parameter;
    Error error;
  } refusals[] = {
      {"field", "AXBoundsForRange", ax::Value(int64_t(2)), Error::kIllegalArgument},
      {"field", "AXStringForRange", ax::Range{0, 1}, Error::kParameterizedAttributeUnsupported},
      {"button", "AXBoundsForRange", ax::Range{0, 1}, Error::kParameterizedAttributeUnsupported},
      {"slow", "AXBoundsForRange", ax::Range{0, 1}, Error::kCannotComplete},
      {"frameless", "AXBoundsForRange", ax::Range{0, 1}, Error::kNoValue},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(sim.ax().copyParameterizedAttribute(sim.el(r.id), r.attribute, r.parameter).error, r.error)
        << r.id << " " << r.attribute;
  }
  EXPECT_EQ(sim.ax().copyParameterizedAttribute(sim.ax().systemWideElement(), "AXBoundsForRange", ax::Range{}).error,
            Error::kParameterizedAttributeUnsupported);
  EXPECT_EQ(sim.ax().copyParameterizedAttribute({3, 999}, "AXBoundsForRange", ax::Range{}).error,
            Error::kInvalidUIElement);
  // Counted like every call, by name; reads of plain attributes do not count here.
  EXPECT_EQ(sim.desktop().calls(sim.el("field"), Call::kParameterizedRead, "AXBoundsForRange"), 5);
  EXPECT_EQ(sim.desktop().calls(sim.el("field"), Call::kParameterizedRead, "AXStringForRange"), 1);
  EXPECT_EQ(sim.desktop().calls(sim.el("field"), Call::kRead, "AXValue"), 0);
}

}  // namespace sim_accessibility_test
