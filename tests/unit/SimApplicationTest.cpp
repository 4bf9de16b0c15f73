// What the simulated applications do with the input they receive: typing edits the focused text
// with its selection and character count, arrows move a table's selection, the wheel scrolls,
// a title-bar drag moves the window, a press performs the element's action, clicks focus windows,
// and activation and focus events do what the scene lets them. Declared reactions take the place
// of the built-in ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimFixture.h"
#include "platform/Utf8.h"

namespace sim_application_test {

using namespace simtest;
using platform::input::Event;
namespace input = platform::input;

std::string editor(const std::string& timeline = "", const std::string& reactions = "[]",
                   const std::string& otherReactions = "[]") {
  return R"({"version": 1, "applications": [
    {"pid": 600, "name": "Editor", "active": true, "focus": "field", "windows": [
      {"number": 60, "title": "main", "frame": [100, 100, 600, 400], "focused": true, "main": true, "tree": {"children": [
        {"id": "field", "role": "AXTextField", "frame": [120, 140, 300, 24], "reactions": )" +
         reactions + R"(,
         "attributes": {"AXValue": "abc", "AXSelectedTextRange": {"range": [3, 0]}}},
        {"id": "memo", "role": "AXTextArea", "frame": [120, 180, 300, 100], "attributes": {"AXValue": "x"}},
        {"id": "save", "role": "AXButton", "frame": [450, 140, 80, 24], "actions": {"AXPress": 0, "AXShowMenu": 0},
         "reactions": [{"perform": "AXPress", "do": [{"set": {"element": "status", "attribute": "AXValue", "value": "saved"}}]},
                       {"perform": "AXShowMenu", "do": [{"set": {"element": "status", "attribute": "AXValue", "value": "menu"}}]}],
         "children": [{"id": "save.label", "role": "AXStaticText", "frame": [455, 145, 40, 14]}]},
        {"id": "status", "role": "AXStaticText", "frame": [450, 180, 80, 20], "attributes": {"AXValue": ""}},
        {"id": "table", "role": "AXTable", "frame": [120, 300, 300, 80], "children": [
          {"repeat": {"count": 3, "step": [0, 20], "element":
            {"id": "row{i}", "role": "AXRow", "frame": [120, 300, 300, 20], "attributes": {"AXSelected": false},
             "reactions": [{"set": "AXSelected", "do": [{"set": {"element": "status", "attribute": "AXValue", "value": "row{i}"}}]}]}}}]},
        {"id": "area", "role": "AXScrollArea", "frame": [450, 250, 120, 100], "children": [
          {"repeat": {"count": 5, "from": 0, "step": [0, 40], "element":
            {"id": "item{i}", "role": "AXStaticText", "frame": [450, 250, 120, 40]}}}]}]}},
      {"number": 61, "title": "second", "frame": [800, 100, 300, 200], "tree": {"id": "second"}}]},
    {"pid": 700, "name": "Other", "element": {"id": "other", "reactions": )" +
         otherReactions + R"(},
     "windows": [
      {"number": 71, "title": "one", "frame": [100, 600, 300, 200], "focused": true, "tree": {"id": "one"}},
      {"number": 72, "title": "two", "frame": [500, 600, 300, 200], "tree": {"id": "two"}}]}],
  "timeline": [)" +
         timeline + "]}";
}

std::string text(Sim& sim, const char* id, const char* attribute = "AXValue") {
  auto v = sim.ax().copyAttribute(sim.el(id), attribute);
  return v.value.get<std::string>() ? *v.value.get<std::string>() : "?";
}

// Value, selected range and character count of a text element, read as the program reads them.
std::string field(Sim& sim, const char* id) {
  const auto rangeRead = sim.ax().copyAttribute(sim.el(id), "AXSelectedTextRange");
  const auto countRead = sim.ax().copyAttribute(sim.el(id), "AXNumberOfCharacters");
  const auto* range = rangeRead.value.get<ax::Range>();
  const auto* count = countRead.value.get<int64_t>();
  return text(sim, id) + " [" + (range ? std::to_string(range->location) + "," + std::to_string(range->length) : "?") +
         "] " + (count ? std::to_string(*count) : "?");
}

// One key press posted to the editor's process, as the program posts typed characters.
void press(Sim& sim, uint16_t code, const std::string& characters = "", uint64_t flags = 0, pid_t pid = 600) {
  for (bool down : {true, false}) {
    auto e = sim.events().keyEvent(nullptr, code, down);
    e->text = platform::toUtf16(characters);
    e->flags = flags;
    sim.events().postToProcess(pid, *e);
  }
}

void start(Sim& sim, const std::string& value, int64_t location, int64_t length) {
  sim.desktop().apply(Change::set(sim.el("field"), "AXValue", value));
  sim.desktop().apply(Change::set(sim.el("field"), "AXSelectedTextRange", ax::Range{location, length}));
}

const std::string kSmile = "\xF0\x9F\x98\x80";  // beyond U+FFFF: two UTF-16 units

TEST(SimTyping, KeysEditTheFocusedFieldWithItsSelectionAndCount) {
  struct Key {
    uint16_t code;
    std::string characters;
    uint64_t flags = 0;
  };
  struct Case {
    std::string value;
    int64_t location, length;
    std::vector<Key> keys;
    std::string expected;
  } cases[] = {
      {"abc", 3, 0, {{0, "d"}}, "abcd [4,0] 4"},
      {"abc", 1, 1, {{0, "한"}}, "a한c [2,0] 3"},  // replaces the selection
      {"", 0, 0, {{0, kSmile}, {0, "b"}}, kSmile + "b [3,0] 3"},
      {"a" + kSmile + "b", 3, 0, {{51, ""}}, "ab [1,0] 2"},  // delete takes the whole character
      {"a" + kSmile + "b", 1, 0, {{117, ""}}, "ab [1,0] 2"},  // so does forward delete
      {"abc", 0, 0, {{51, ""}}, "abc [0,0] 3"},              // nothing before the caret
      {"abc", 3, 0, {{117, ""}}, "abc [3,0] 3"},             // nor after it
      {"abcd", 1, 2, {{51, ""}}, "ad [1,0] 2"},              // a selection goes whole
      {"abc", 3, 0, {{0, "a", input::kCommand}, {0, "x"}}, "x [1,0] 1"},
      {"abc", 1, 2, {{123, ""}}, "abc [1,0] 3"},   // left collapses to the start
      {"abc", 1, 2, {{124, ""}}, "abc [3,0] 3"},   // right to the end
      {"a" + kSmile + "b", 1, 0, {{124, ""}}, "a" + kSmile + "b [3,0] 4"},
      {"a" + kSmile + "b", 3, 0, {{123, ""}, {123, ""}}, "a" + kSmile + "b [0,0] 4"},
      {"abc", 1, 0, {{126, ""}}, "abc [0,0] 3"},
      {"abc", 1, 0, {{125, ""}}, "abc [3,0] 3"},
      {"abc", 2, 0, {{11, "b", input::kCommand}}, "abc [2,0] 3"},  // other shortcuts are not text
      {"abc", 3, 0, {{36, "\r"}}, "abc [3,0] 3"},                  // Return does not enter a field
  };
  for (const Case& c : cases) {
    Sim sim(editor());
    start(sim, c.value, c.location, c.length);
    for (const Key& k : c.keys) press(sim, k.code, k.characters, k.flags);
    EXPECT_EQ(field(sim, "field"), c.expected) << c.value << " " << c.location << "," << c.length;
    EXPECT_EQ(text(sim, "memo"), "x");  // only the focused element types
  }
}

TEST(SimTyping, TheUserClicksIntoATextAreaAndTypesLinesThere) {
  Sim sim(editor(R"({"at": 1, "click": {"at": [200, 200]}},
                    {"at": 2, "key": {"code": 0, "text": "y"}},
                    {"at": 3, "key": {"code": 36, "text": "\r"}},
                    {"at": 4, "key": {"code": 0, "text": "z", "modifiers": ["shift"]}})"));
  sim.sleep(5);
  EXPECT_EQ(field(sim, "memo"), "xy\nz [4,0] 4");
  EXPECT_EQ(field(sim, "field"), "abc [3,0] 3");
  auto focused = sim.ax().copyAttribute(sim.ax().applicationElement(600), "AXFocusedUIElement");
  EXPECT_EQ(focused.value, ax::Value(sim.el("memo")));
}

// A row's reaction to being selected (a pane that shows it) follows the arrows as it follows a write.
TEST(SimTyping, ArrowsMoveTheSelectedRowOfTheFocusedTable) {
  Sim sim(editor());
  sim.desktop().apply(Change::set(sim.el("table"), "AXFocused", true));
  // Which rows say they are selected, and which one the table lists.
  auto selected = [&] {
    std::string out;
    for (const char* row : {"row1", "row2", "row3"}) {
      out += sim.ax().copyAttribute(sim.el(row), "AXSelected").value == ax::Value(true) ? "1" : "0";
    }
    const auto rows = sim.ax().copyAttribute(sim.el("table"), "AXSelectedRows");
    const auto* listed = rows.value.get<ax::Array>();
    for (const char* row : {"row1", "row2", "row3"}) {
      if (listed && *listed == ax::Array{sim.el(row)}) out += std::string(" ") + row;
    }
    return out;
  };
  press(sim, 125);
  EXPECT_EQ(selected(), "100 row1");
  EXPECT_EQ(text(sim, "status"), "row1");
  press(sim, 125);
  press(sim, 125);
  press(sim, 125);  // stops at the last row
  EXPECT_EQ(selected(), "001 row3");
  EXPECT_EQ(text(sim, "status"), "row3");
  press(sim, 126);
  EXPECT_EQ(selected(), "010 row2");
  EXPECT_EQ(text(sim, "status"), "row2");
  sim.desktop().apply(Change::set(sim.el("status"), "AXValue", std::string("")));
  press(sim, 0, "q");  // not an arrow: nothing moves
  EXPECT_EQ(selected(), "010 row2");
  EXPECT_EQ(text(sim, "status"), "");
  EXPECT_EQ(field(sim, "field"), "abc [3,0] 3");
}

TEST(SimScrolling, TheWheelScrollsTheAreaUnderThePointerWithinItsContent) {
  // Five items of 40 points in an area 100 points high: the offset runs from 0 to 100.
  Sim sim(editor(R"({"at": 1, "scroll": {"at": [500, 300], "vertical": -3}},
                    {"at": 2, "scroll": {"at": [500, 300], "vertical": -100}},
                    {"at": 3, "scroll": {"at": [500, 300], "vertical": 2}},
                    {"at": 4, "scroll": {"at": [500, 300], "vertical": 100}},
                    {"at": 5, "scroll": {"at": [300, 300], "vertical": -3}})"));
  auto top = [&] { return sim.ax().copyAttribute(sim.el("item0"), "AXPosition").value.get<ax::Point>()->y; };
  std::vector<double> seen;
  sim.sleep(0.5);
  for (int i = 0; i < 6; ++i) {
    seen.push_back(top());
    sim.sleep(1);
  }
  // The last turn was outside the area.
  EXPECT_EQ(seen, (std::vector<double>{250, 220, 150, 170, 250, 250}));
}

TEST(SimWindows, DraggingTheTitleBarMovesTheWindowAndWhatItHolds) {
  struct Case {
    double fromY;
    ax::Point window, field;
  } cases[] = {
      {110, {150, 140}, {170, 180}},  // in the title bar
      {127, {150, 140}, {170, 180}},  // its last point
      {128, {100, 100}, {120, 140}},  // below it
  };
  for (const Case& c : cases) {
    Sim sim(editor("{\"at\": 1, \"drag\": {\"from\": [300, " + std::to_string(c.fromY) + "], \"to\": [350, " +
                   std::to_string(c.fromY + 40) + "], \"steps\": 4}}"));
    sim.sleep(2);
    auto window = sim.ax().copyAttribute({600, 1}, "AXPosition");
    EXPECT_EQ(*window.value.get<ax::Point>(), c.window) << c.fromY;
    EXPECT_EQ(*sim.ax().copyAttribute(sim.el("field"), "AXPosition").value.get<ax::Point>(), c.field) << c.fromY;
  }
}

TEST(SimPresses, AClickPerformsTheActionOfTheElementItWentDownAndUpOn) {
  // The label inside the button is what lies under (460, 150): the press goes up to the button.
  struct Case {
    std::string timeline, status;
  } cases[] = {
      {R"({"at": 1, "click": {"at": [460, 150]}})", "saved"},
      {R"({"at": 1, "click": {"at": [520, 160]}})", "saved"},  // beside the label, on the button
      {R"({"at": 1, "click": {"at": [460, 150], "button": "right"}})", "menu"},
      {R"({"at": 1, "drag": {"from": [460, 150], "to": [300, 150]}})", ""},  // released elsewhere
      {R"({"at": 1, "click": {"at": [460, 150], "button": "other"}})", ""},
      {R"({"at": 1, "click": {"at": [460, 150], "only": "down"}})", ""},
      {R"({"at": 1, "click": {"at": [460, 185]}})", ""},  // on the status text: no action there
  };
  for (const Case& c : cases) {
    Sim sim(editor(c.timeline));
    sim.sleep(3);
    EXPECT_EQ(text(sim, "status"), c.status) << c.timeline;
  }
  // Each click of a double click presses.
  Sim sim(editor(R"({"at": 1, "click": {"at": [460, 150], "count": 2}})"));
  sim.sleep(2);
  int presses = 0;
  for (const auto& entry : sim.desktop().journal()) presses += entry.contains("set") && entry["by"] == "reaction";
  EXPECT_EQ(presses, 2);
}

std::string focusedWindow(Sim& sim, pid_t pid) {
  const auto window = sim.ax().copyAttribute(sim.ax().applicationElement(pid), "AXFocusedWindow");
  const auto* w = window.value.get<ax::Element>();
  if (!w) return "none";
  const auto title = sim.ax().copyAttribute(*w, "AXTitle");
  return title.value.get<std::string>() ? *title.value.get<std::string>() : "?";
}

TEST(SimWindows, AClickFocusesItsWindowAndTheUsersAlsoBringsTheApplicationForward) {
  struct Case {
    bool posted;  // to the process, else by the user
    std::string front, editorWindow, otherWindow;
  } cases[] = {
      {false, "Other", "main", "two"},
      {true, "Editor", "main", "two"},
  };
  for (const Case& c : cases) {
    Sim sim(editor(c.posted ? "" : R"({"at": 1, "click": {"at": [600, 700]}})"));
    if (c.posted) {
      for (uint32_t type : {input::kLeftMouseDown, input::kLeftMouseUp}) {
        auto e = sim.events().windowMouseEvent(type, {600, 700}, 0, 0, 72, 1, 1, 1);
        e->setInteger(input::kWindowUnderPointer, 72);
        sim.events().postToProcess(700, *e);
      }
    }
    sim.sleep(2);
    EXPECT_EQ(*sim.workspace().frontmostApplication()->name, c.front) << c.posted;
    EXPECT_EQ(focusedWindow(sim, 600), c.editorWindow) << c.posted;
    EXPECT_EQ(focusedWindow(sim, 700), c.otherWindow) << c.posted;
  }
  // Within the front application a click moves the focus to its other window.
  Sim sim(editor(R"({"at": 1, "click": {"at": [900, 200]}})"));
  sim.sleep(2);
  EXPECT_EQ(focusedWindow(sim, 600), "second");
}

// Two windows of one application, the second under the first: a post to the process lands in the
// window its field 91 names; at the HID tap the topmost window takes it.
TEST(SimWindows, APostToTheProcessLandsInTheWindowItNamesWhateverLiesAbove) {
  for (bool toProcess : {true, false}) {
    Sim sim(R"({"version": 1, "applications": [{"pid": 5, "active": true, "windows": [
      {"number": 1, "title": "top", "frame": [0, 0, 200, 200], "focused": true, "tree": {"children": [
        {"id": "top.b", "role": "AXButton", "frame": [10, 10, 50, 50], "actions": {"AXPress": 0},
         "reactions": [{"perform": "AXPress", "do": [{"set": {"element": "said", "attribute": "AXValue", "value": "top"}}]}]}]}},
      {"number": 2, "title": "under", "frame": [0, 0, 200, 200], "tree": {"children": [
        {"id": "under.b", "role": "AXButton", "frame": [10, 10, 50, 50], "actions": {"AXPress": 0},
         "reactions": [{"perform": "AXPress", "do": [{"set": {"element": "said", "attribute": "AXValue", "value": "under"}}]}]},
        {"id": "said", "role": "AXStaticText", "attributes": {"AXValue": ""}}]}}]}]})");
    for (uint32_t type : {input::kLeftMouseDown, input::kLeftMouseUp}) {
      auto e = sim.events().windowMouseEvent(type, {20, 20}, 0, 0, 2, 1, 1, 1);
      e->setInteger(input::kWindowUnderPointer, 2);
      if (toProcess) {
        sim.events().postToProcess(5, *e);
      } else {
        sim.events().postHid(*e);
      }
    }
    EXPECT_EQ(text(sim, "said"), toProcess ? "under" : "top") << toProcess;
    EXPECT_EQ(focusedWindow(sim, 5), toProcess ? "under" : "top") << toProcess;
  }
}

// The background path's way into a window: activation events, a click, and a focus event when the
// click did not focus the window.
TEST(SimWindows, ActivationAndFocusEventsDoWhatTheApplicationLets) {
  struct Case {
    std::string reactions;
    bool fakeActive;
    std::string afterClick, afterFocusEvent;
  } cases[] = {
      {"[]", true, "two", "two"},
      {R"([{"input": "down", "do": []}])", true, "one", "two"},
      {R"([{"input": "down", "do": []}, {"input": "focus", "do": []}])", true, "one", "one"},
      {R"([{"input": "activate", "do": []}])", false, "two", "two"},
  };
  for (const Case& c : cases) {
    Sim sim(editor("", "[]", c.reactions));
    auto& ev = sim.events();
    ev.postToProcess(700, *ev.applicationEvent(input::kApplicationKitDefined, {}, 0xc0000, 0, 72, input::kActivated, 0, 0));
    EXPECT_EQ(sim.desktop().fakeActive(700), c.fakeActive) << c.reactions;
    for (uint32_t type : {input::kMouseMoved, input::kLeftMouseDown, input::kLeftMouseUp}) {
      auto e = ev.windowMouseEvent(type, {650, 610}, 0, 0, 72, 1, 1, 1);
      e->setInteger(input::kWindowUnderPointer, 72);
      ev.postToProcess(700, *e);
    }
    EXPECT_EQ(focusedWindow(sim, 700), c.afterClick) << c.reactions;
    ev.postToProcess(700, *ev.applicationEvent(input::kWindowFocus, {}, 0, 0, 0, input::kFocus, 0, 0));
    EXPECT_EQ(focusedWindow(sim, 700), c.afterFocusEvent) << c.reactions;
    // A focus reset and a deactivation take the fake activation back; neither moves the front.
    ev.postToProcess(700, *ev.applicationEvent(input::kWindowFocus, {}, 0, 0, 0, input::kFocusReset, 0, 0));
    ev.postToProcess(700, *ev.applicationEvent(input::kApplicationKitDefined, {}, 0, 0, 0, input::kDeactivated, 0, 0));
    EXPECT_FALSE(sim.desktop().fakeActive(700)) << c.reactions;
    EXPECT_EQ(sim.workspace().frontmostApplication()->pid, 600) << c.reactions;
  }
}

TEST(SimReactions, ADeclaredKeyReactionCommitsAFieldWhereOtherKeysStillType) {
  Sim sim(editor("", R"([{"input": "key", "code": 36, "do": [
                       {"set": {"element": "field", "attribute": "AXValue", "value": ""}},
                       {"set": {"element": "status", "attribute": "AXValue", "value": "sent"}}]}])"));
  press(sim, 0, "d");
  EXPECT_EQ(field(sim, "field"), "abcd [4,0] 4");
  press(sim, 36, "\r");
  EXPECT_EQ(text(sim, "field"), "");
  EXPECT_EQ(text(sim, "status"), "sent");
}

TEST(SimReactions, APressDeclaredAboveAButtonTakesThePlaceOfItsAction) {
  Sim replaced(R"({"version": 1, "applications": [{"pid": 9, "active": true, "windows": [
    {"number": 1, "frame": [0, 0, 100, 100], "tree": {"reactions": [{"input": "press", "do": [
      {"set": {"element": "label", "attribute": "AXValue", "value": "window"}}]}], "children": [
      {"id": "b", "role": "AXButton", "frame": [10, 10, 20, 20], "actions": {"AXPress": 0},
       "reactions": [{"perform": "AXPress", "do": [{"set": {"element": "label", "attribute": "AXValue", "value": "button"}}]}]},
      {"id": "label", "role": "AXStaticText", "attributes": {"AXValue": ""}}]}}]}],
    "timeline": [{"at": 1, "click": {"at": [15, 15]}}]})");
  replaced.sleep(2);
  EXPECT_EQ(text(replaced, "label"), "window");
  // A served AXPress still performs the button's own action.
  EXPECT_EQ(replaced.ax().performAction(replaced.el("b"), "AXPress"), ax::Error::kSuccess);
  EXPECT_EQ(text(replaced, "label"), "button");
}

}  // namespace sim_application_test
