// Keys, typing and focus in watch mode under the virtual clock: the target attached with its tap
// open, the user's keys going through the tap to the application, and each press as the records
// it becomes. Expected records are written out by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "PicturesFixture.h"
#include "WatchFixture.h"
#include "main/Guard.h"
#include "main/Watch.h"
#include "platform/Json.h"

namespace watch_typing_test {

namespace fs = std::filesystem;
namespace Watch = tavrin::Watch;
using platform::Json;
using platform::sim::Change;

// The event flags of the modifiers, as the platform sets them.
constexpr uint64_t kCommand = 0x100000, kControl = 0x40000, kOption = 0x80000, kShift = 0x20000;

// Key codes of the letters and digits typed below.
const std::map<char, uint16_t> kCodes = {{'a', 0},  {'b', 11}, {'c', 8},  {'d', 2},  {'e', 14}, {'g', 5},
                                         {'h', 4},  {'i', 34}, {'l', 37}, {'n', 45}, {'o', 31}, {'r', 15},
                                         {'s', 1},  {'t', 17}, {'u', 32}, {'w', 13}, {'x', 7},  {'y', 16},
                                         {'2', 19}, {'p', 35}, {'k', 40}, {'m', 46}, {'f', 3},  {'v', 9}};

// Notes (500) in front, its window of 300 × 200 points at (100, 100) on one display of 800 × 600
// points: text fields, a search field that empties on Return, a text area, a password field that
// empties on Return, a field whose subrole never answers, a web page, a slider and a button.
std::string scene(std::string_view os = "12.0", std::string_view appExtra = "") {
  return R"({"version": 1, "host": "timeline", "osVersion": ")" + std::string(os) +
         R"(", "selfPid": 77, "parentPid": 900, "recognizer": "drawn",
    "displays": [{"id": 1, "frame": [0, 0, 800, 600], "scale": 1}],
    "applications": [{"pid": 500, "bundleId": "com.example.notes", "name": "Notes", "active": true, )" +
         std::string(appExtra) + R"(
      "windows": [{"number": 7, "title": "Notes", "frame": [100, 100, 300, 200], "focused": true, "main": true,
        "tree": {"id": "win", "children": [
          {"id": "field", "role": "AXTextField", "title": "Name", "frame": [110, 110, 150, 24],
           "settable": ["AXValue"], "attributes": {"AXValue": ""}},
          {"id": "other", "role": "AXTextField", "title": "City", "frame": [110, 140, 150, 24],
           "settable": ["AXValue"], "attributes": {"AXValue": ""}},
          {"id": "search", "role": "AXTextField", "title": "Search", "frame": [270, 110, 120, 24],
           "settable": ["AXValue"], "attributes": {"AXSubrole": "AXSearchField", "AXValue": ""},
           "reactions": [{"input": "key", "code": 36, "do": [{"set": {"element": "search", "attribute": "AXValue", "value": ""}}]}]},
          {"id": "area", "role": "AXTextArea", "title": "Body", "frame": [110, 170, 150, 50],
           "settable": ["AXValue"], "attributes": {"AXValue": ""}},
          {"id": "secret", "role": "AXTextField", "title": "Password", "frame": [270, 140, 120, 24],
           "settable": ["AXValue"], "attributes": {"AXSubrole": "AXSecureTextField", "AXValue": ""},
           "reactions": [{"input": "key", "code": 36, "do": [{"set": {"element": "secret", "attribute": "AXValue", "value": ""}}]}]},
          {"id": "shy", "role": "AXTextField", "title": "Code", "frame": [270, 170, 120, 24],
           "settable": ["AXValue"], "attributes": {"AXValue": "1234"}, "errors": {"AXSubrole": -25204}},
          {"id": "scroller", "role": "AXScrollArea", "frame": [270, 200, 120, 60], "children": [
            {"id": "web", "role": "AXWebArea", "frame": [270, 200, 120, 200]}]},
          {"id": "slider", "role": "AXSlider", "title": "Volume", "frame": [110, 230, 150, 20],
           "settable": ["AXValue"], "attributes": {"AXValue": 50}},
          {"id": "save", "role": "AXButton", "title": "Save", "frame": [300, 270, 80, 24]}]}}]}]})";
}

// The target attached with the tap and the probe queue running, as the mode runs them.
struct Typing : watchtest::Attached {
  explicit Typing(const std::string& text = scene()) : Attached(text) {
    Watch::state().probe = Watch::loopThread("tavrin-watch-probe");
    Watch::openTap();
  }
  // The user moves the keyboard focus to the element (the application tells of it, if it tells).
  void focus(std::string_view id) {
    sim.desktop().apply(Change::set(sim.el(id), "AXFocused", true));
    pass(0.01);
  }
  // The user presses a key: through the tap to the application.
  void press(uint16_t code, std::string text = "", uint64_t modifiers = 0, bool autoRepeat = false) {
    Change c;
    c.kind = Change::Kind::kKey;
    c.user.code = code;
    c.user.text = std::move(text);
    c.user.modifiers = modifiers;
    c.user.autoRepeat = autoRepeat;
    sim.desktop().apply(c);
    pass(0.01);
  }
  void type(std::string_view text) {
    for (char ch : text) press(kCodes.at(ch), std::string(1, ch));
  }
  // A press handled as the tap hands it over, without a frame.
  void key(uint16_t code, uint64_t flags = 0, bool repeat = false) {
    Watch::serial([&] { Watch::key(code, flags, repeat, std::nullopt); });
  }
  void set(std::string_view id, platform::ax::Value value, std::string attribute = "AXValue") {
    sim.desktop().apply(Change::set(sim.el(id), std::move(attribute), std::move(value)));
    pass(0.01);
  }
  // The records of the given kinds, as written.
  std::vector<std::string> only(std::initializer_list<std::string_view> kinds) {
    std::vector<std::string> out;
    for (const std::string& line : this->out.lines) {
      const std::string ev = Json::parse(line)["ev"];
      for (std::string_view k : kinds) {
        if (ev == k) out.push_back(line);
      }
    }
    return out;
  }
  // Milliseconds since the start of the recording, as "t" counts them.
  int64_t t() { return Watch::ms(); }
  Watch::Editing& editing() { return *Watch::state().editing; }
};

// A step record as the step writer makes it, its keys in order.
std::string stepOf(std::string_view fields, int64_t n, int64_t t, std::string_view hit) {
  Json record = Json::parse(fields);
  record["ev"] = "step";
  record["n"] = n;
  record["t"] = t;
  const Json keys = Json::parse(hit);
  for (auto it = keys.begin(); it != keys.end(); ++it) record[it.key()] = it.value();
  return record.dump();
}

// The keys each hit adds to a step, from the scene's geometry.
constexpr std::string_view kName =
    R"({"label":"입력칸 「Name」","role":"입력칸","name":"Name","window":"Notes","box":[0.033,0.05,0.5,0.12]})";
constexpr std::string_view kSearch =
    R"({"label":"입력칸 「Search」","role":"입력칸","name":"Search","window":"Notes","box":[0.567,0.05,0.4,0.12]})";
constexpr std::string_view kPassword =
    R"({"label":"입력칸 「Password」","role":"입력칸","name":"Password","window":"Notes","box":[0.567,0.2,0.4,0.12]})";
constexpr std::string_view kCode =
    R"({"label":"입력칸 「Code」","role":"입력칸","name":"Code","window":"Notes","box":[0.567,0.35,0.4,0.12]})";
constexpr std::string_view kBody =
    R"({"label":"입력칸 「Body」","role":"입력칸","name":"Body","window":"Notes","box":[0.033,0.35,0.5,0.25]})";
constexpr std::string_view kSave =
    R"({"label":"버튼 「Save」","role":"버튼","name":"Save","window":"Notes","box":[0.667,0.85,0.267,0.12]})";

TEST(WatchKeysInAField, CaretKeysLeaveKeyedAloneTextChangingKeysAndShortcutsSetIt) {
  struct Case {
    const char* what;
    uint16_t code;
    uint64_t flags;
    bool keyed;
  };
  const Case cases[] = {
      {"left", 123, 0, false},
      {"right", 124, 0, false},
      {"up", 126, 0, false},
      {"down", 125, 0, false},
      {"home", 115, 0, false},
      {"end", 119, 0, false},
      {"pageup", 116, 0, false},
      {"pagedown", 121, 0, false},
      {"shift+left", 123, kShift, false},
      {"command+right", 124, kCommand, false},
      {"delete", 51, 0, true},
      {"forwarddelete", 117, 0, true},
      {"space", 49, 0, true},
      {"option+delete", 51, kOption, true},
      {"command+delete", 51, kCommand, true},
      {"command+a", 0, kCommand, false},
      {"command+c", 8, kCommand, false},
      {"command+v", 9, kCommand, true},
      {"command+x", 7, kCommand, true},
      {"command+z", 6, kCommand, true},
      {"command+shift+z", 6, kCommand | kShift, true},
      {"a", 0, 0, true},
      {"shift+a", 0, kShift, true},
      {"option+e", 14, kOption, true},
      {"a key without a name", 10, 0, true},
  };
  Typing w;
  w.focus("field");
  ASSERT_TRUE(Watch::state().editing);
  for (const Case& c : cases) {
    w.editing().keyed = false;
    w.key(c.code, c.flags);
    ASSERT_TRUE(Watch::state().editing) << c.what;
    EXPECT_EQ(w.editing().keyed, c.keyed) << c.what;
  }
  EXPECT_EQ(w.out.lines, std::vector<std::string>{}) << "no key in a field writes a record";
}

TEST(WatchKeysInAField, TabEndsTheEditWithTheValueAtThePressAndWritesNoKeyStep) {
  // The field changes its text on Tab, after the tap read it.
  std::string text = scene();
  text.insert(text.find(R"("settable": ["AXValue"], "attributes": {"AXValue": ""}},)"),
              R"("reactions": [{"input": "key", "code": 48, "do": [{"set": {"element": "field", "attribute": "AXValue", "value": "abc!"}}]}], )");
  Typing w(text);
  w.focus("field");
  w.type("abc");
  EXPECT_EQ(w.out.lines, std::vector<std::string>{}) << "typing writes nothing";
  ASSERT_TRUE(Watch::state().editing);
  EXPECT_TRUE(w.editing().keyed);
  EXPECT_EQ(w.editing().last, "abc");
  const int64_t t = w.t();
  w.press(48);
  EXPECT_EQ(w.only({"step", "patch"}), (std::vector<std::string>{stepOf(R"({"do":"type","text":"abc"})", 1, t, kName)}));
  // A fresh edit goes on in the same field.
  ASSERT_TRUE(Watch::state().editing);
  EXPECT_EQ(w.editing().hit.el, w.sim.el("field"));
  EXPECT_FALSE(w.editing().keyed);
  EXPECT_FALSE(Watch::state().preKey) << "the flush used it up";
}

TEST(WatchKeysInAField, TheRememberedValueServesItsOwnFieldForLessThanTwoSeconds) {
  struct Case {
    const char* what;
    double age;
    const char* from;
    const char* text;
  };
  const Case cases[] = {
      {"fresh", 1.99, "field", "stale"},
      {"two seconds old", 2.0, "field", "typed"},
      {"read from another field", 0, "other", "typed"},
  };
  for (const Case& c : cases) {
    Typing w;
    w.focus("field");
    w.set("field", std::string("typed"));
    Watch::state().preKey = Watch::PreKey{w.now() - c.age, "stale", w.sim.el(c.from)};
    const int64_t t = w.t();
    w.key(48);
    EXPECT_EQ(w.only({"step"}),
              (std::vector<std::string>{stepOf(R"({"do":"type","text":")" + std::string(c.text) + R"("})", 1, t, kName)}))
        << c.what;
  }
}

TEST(WatchKeysInAField, ControlTabWritesTheTypeStepThenItsKeyStep) {
  Typing w;
  w.focus("field");
  w.set("field", std::string("x"));
  const int64_t t = w.t();
  w.key(48, kControl);
  EXPECT_EQ(w.only({"step"}), (std::vector<std::string>{stepOf(R"({"do":"type","text":"x"})", 1, t, kName),
                                                        stepOf(R"({"do":"key","key":"control+tab"})", 2, t, kName)}));
  EXPECT_EQ(Watch::state().lastShortcut->n, 2);
}

// With an edit open a key step names the edited field, though the focus went elsewhere unannounced,
// and a second press within 1.2 s is a step of its own, never counted as a repeat.
TEST(WatchKeysInAField, AKeyStepNamesTheEditedFieldAndIsNeverCountedAsARepeat) {
  Typing w(scene("12.0", R"("focusNotices": false,)"));
  w.focus("field");
  w.type("a");
  ASSERT_TRUE(Watch::state().editing);
  w.focus("other");
  const int64_t t = w.t();
  w.key(53);
  w.pass(0.5);
  const int64_t t2 = w.t();
  w.key(53);
  EXPECT_EQ(w.only({"step", "patch"}), (std::vector<std::string>{
                                           stepOf(R"({"do":"type","text":"a"})", 1, t, kName),
                                           stepOf(R"({"do":"key","key":"escape"})", 2, t, kName),
                                           stepOf(R"({"do":"key","key":"escape"})", 3, t2, kName),
                                       }));
}

TEST(WatchKeysOutside, RepeatsWithinOnePointTwoSecondsCountOnTheStepAndAutoRepeatOnlyCounts) {
  Typing w;
  const int64_t t = w.t();
  w.key(53);
  w.pass(0.5);
  w.key(53);
  w.pass(1.19);
  w.key(53);
  w.pass(1.2);
  const int64_t t2 = w.t();
  w.key(53);
  // The held down arrow: the first press a step, each repeat within 1.2 s a count.
  w.pass(2);
  const int64_t t3 = w.t();
  w.key(125);
  w.pass(0.1);
  w.key(125, 0, true);
  w.pass(0.1);
  w.key(125, 0, true);
  // An auto-repeat of another key, or 1.2 s later, counts nothing and is no step.
  w.pass(0.1);
  w.key(126, 0, true);
  w.pass(1.3);
  w.key(125, 0, true);
  EXPECT_EQ(w.only({"step", "patch"}), (std::vector<std::string>{
                                           stepOf(R"({"do":"key","key":"escape"})", 1, t, "{}"),
                                           R"({"ev":"patch","n":1,"times":2})",
                                           R"({"ev":"patch","n":1,"times":3})",
                                           stepOf(R"({"do":"key","key":"escape"})", 2, t2, "{}"),
                                           stepOf(R"({"do":"key","key":"down"})", 3, t3, "{}"),
                                           R"({"ev":"patch","n":3,"times":2})",
                                           R"({"ev":"patch","n":3,"times":3})",
                                       }));
  // The second press settled the first step: its after record comes before the count.
  EXPECT_EQ(Json::parse(w.out.lines.at(1))["ev"], "after");
}

TEST(WatchKeysOutside, AHeldKeyThroughTheTapIsOneStepAndItsRepeatsCount) {
  Typing w;
  const int64_t t = w.t();
  w.press(125, "", kShift);
  for (int i = 0; i < 2; ++i) {
    w.pass(0.08);
    w.press(125, "", kShift, true);
  }
  EXPECT_EQ(w.only({"step", "patch"}), (std::vector<std::string>{
                                           stepOf(R"({"do":"key","key":"shift+down"})", 1, t, "{}"),
                                           R"({"ev":"patch","n":1,"times":2})",
                                           R"({"ev":"patch","n":1,"times":3})",
                                       }));
  // A repeat with nothing to count: dropped.
  w.pass(1.3);
  w.out.lines.clear();
  w.press(53, "", 0, true);
  EXPECT_EQ(w.out.lines, std::vector<std::string>{});
}

TEST(WatchKeysInAField, AnAutoRepeatedKeyWritesNothing) {
  Typing w;
  w.focus("field");
  w.key(53, 0, true);
  w.key(125, 0, true);
  w.key(0, 0, true);
  EXPECT_EQ(w.out.lines, std::vector<std::string>{});
}

TEST(WatchKeysOutside, ASpaceOnAWebPageIsNothingUnlessControlIsHeld) {
  Typing w;
  w.focus("web");
  EXPECT_FALSE(Watch::state().editing);
  w.key(49);
  w.key(49, kOption);
  w.key(49, kShift);
  EXPECT_EQ(w.out.lines, std::vector<std::string>{});
  const int64_t t = w.t();
  w.key(49, kControl);
  EXPECT_EQ(w.only({"step"}), (std::vector<std::string>{stepOf(
                                  R"({"do":"key","key":"control+space"})", 1, t,
                                  R"({"label":"문서","role":"문서","window":"Notes","box":[0.567,0.5,0.4,0.5]})")}));
}

TEST(WatchKeysOutside, ReturnAndKeypadEnterOutsideAFieldAreKeySteps) {
  Typing w;
  w.focus("save");
  const int64_t t = w.t();
  w.press(36);
  w.pass(1.3);
  const int64_t t2 = w.t();
  w.press(76);
  EXPECT_EQ(w.only({"step"}), (std::vector<std::string>{stepOf(R"({"do":"key","key":"return"})", 1, t, kSave),
                                                        stepOf(R"({"do":"key","key":"return"})", 2, t2, kSave)}));
}

TEST(WatchKeysOutside, CommandSIsAShortcutStepAndAMenuStepOfItJoinsWithinOnePointFiveSeconds) {
  Typing w;
  Watch::State& s = Watch::state();
  const int64_t t = w.t();
  w.key(1, kCommand);
  EXPECT_EQ(w.only({"step"}), (std::vector<std::string>{stepOf(R"({"do":"key","key":"command+s"})", 1, t, "{}")}));
  ASSERT_TRUE(s.lastShortcut);
  EXPECT_EQ(s.lastShortcut->n, 1);
  EXPECT_EQ(s.lastShortcut->key, "command+s");
  EXPECT_EQ(s.lastShortcut->time, w.now());
  // Option with a letter types a character; Escape is no shortcut.
  w.pass(1.3);
  w.key(1, kOption);
  w.key(53);
  EXPECT_EQ(s.lastShortcut->n, 1);
  w.pass(1.3);
  w.key(7, kControl | kShift);
  EXPECT_EQ(s.lastShortcut->key, "control+shift+x");

  // A menu step of the same shortcut just before: the key joins it as a patch.
  w.pass(1.3);
  w.out.lines.clear();
  s.lastMenu = Watch::MenuStep{7, "command+s", w.now()};
  w.pass(1.49);
  w.key(1, kCommand);
  EXPECT_EQ(w.out.lines, (std::vector<std::string>{R"({"ev":"patch","key":"command+s","n":7})"}));
  EXPECT_FALSE(s.lastMenu);
  // At 1.5 s, or with another shortcut, or an item without one: a step.
  for (const Watch::MenuStep& menu : {Watch::MenuStep{8, "command+s", 0}, Watch::MenuStep{8, "command+o", 0},
                                      Watch::MenuStep{8, std::nullopt, 0}}) {
    w.pass(1.3);
    w.out.lines.clear();
    s.lastMenu = menu;
    s.lastMenu->time = w.now();
    w.pass(menu.key == "command+s" ? 1.5 : 0.1);
    w.key(1, kCommand);
    ASSERT_EQ(w.only({"step"}).size(), 1u) << menu.key.value_or("none");
  }
}

TEST(WatchReturn, InATextAreaThatOnlyAddsALineTheTypingGoesOn) {
  Typing w;
  w.focus("area");
  w.type("hi");
  w.press(36);
  w.pass(0.3);
  EXPECT_EQ(w.out.lines, std::vector<std::string>{});
  ASSERT_TRUE(Watch::state().editing);
  EXPECT_EQ(w.editing().last, "hi\n");
  EXPECT_TRUE(w.editing().keyed);
  EXPECT_FALSE(Watch::state().pendingReturn);
}

TEST(WatchReturn, ASearchFieldThatEmptiesGivesTheTextBeforeReturnThenTheKeyAfterTwoTenths) {
  Typing w;
  w.focus("search");
  w.type("cat");
  const int64_t t = w.t();
  w.press(36);
  w.pass(0.18);
  EXPECT_EQ(w.out.lines, std::vector<std::string>{}) << "nothing before the decision";
  w.pass(0.02);
  EXPECT_EQ(w.only({"step"}), (std::vector<std::string>{stepOf(R"({"do":"type","text":"cat"})", 1, t + 200, kSearch),
                                                        stepOf(R"({"do":"key","key":"return"})", 2, t + 200, kSearch)}));
  // No picture patch for either: there is none in this recording, and the key step asks for none.
  EXPECT_EQ(w.only({"patch"}), std::vector<std::string>{});
  // The new edit starts from the emptied field, without a picture.
  ASSERT_TRUE(Watch::state().editing);
  EXPECT_EQ(w.editing().start, "");
  EXPECT_FALSE(w.editing().pre);
  EXPECT_EQ(Watch::state().lastKey->key, "return");
  EXPECT_EQ(Watch::state().lastKey->n, 2);
}

TEST(WatchReturn, TwoReturnsWithinTwoTenthsMakeOneDecision) {
  Typing w;
  w.focus("field");
  w.set("field", std::string("hello"));
  const int64_t t = w.t();
  w.key(36);
  w.pass(0.1);
  w.key(36);
  w.pass(0.3);
  EXPECT_EQ(w.only({"step"}), (std::vector<std::string>{stepOf(R"({"do":"type","text":"hello"})", 1, t + 200, kName),
                                                        stepOf(R"({"do":"key","key":"return"})", 2, t + 200, kName)}));
}

TEST(WatchReturn, TheNextKeyDecidesItFromTheFieldAsItWasBeforeThatKey) {
  // "a", Return and "b" a tenth of a second later, well within the wait; then Tab ends the edit.
  struct Case {
    const char* what;
    const char* field;
    std::string_view hit;
    std::vector<std::string> atB;    // steps the "b" press writes, before anything of its own
    std::vector<std::string> atTab;  // steps of the Tab
  };
  const Case cases[] = {
      {"a text area that only added a line: the typing goes on",
       "area",
       kBody,
       {},
       {R"({"do":"type","text":"a\nb"})"}},
      {"a chat field that emptied: the message, its Return, then the next one",
       "search",
       kSearch,
       {R"({"do":"type","text":"a"})", R"({"do":"key","key":"return"})"},
       {R"({"do":"type","text":"b"})"}},
  };
  for (const Case& c : cases) {
    Typing w;
    w.focus(c.field);
    w.type("a");
    w.press(36);
    w.pass(0.1);
    const int64_t atB = w.t();
    w.type("b");
    EXPECT_FALSE(Watch::state().pendingReturn) << c.what;
    std::vector<std::string> expected;
    for (const std::string& fields : c.atB)
      expected.push_back(stepOf(fields, int64_t(expected.size()) + 1, atB, c.hit));
    EXPECT_EQ(w.only({"step"}), expected) << c.what;
    w.pass(0.3);
    EXPECT_EQ(w.only({"step"}), expected) << c.what << ": the wait's end finds nothing left";
    const int64_t atTab = w.t();
    w.press(48);
    for (const std::string& fields : c.atTab)
      expected.push_back(stepOf(fields, int64_t(expected.size()) + 1, atTab, c.hit));
    EXPECT_EQ(w.only({"step"}), expected) << c.what;
  }
}

TEST(WatchReturn, AKeyInAFieldTheFocusMovedToLeavesTheDecisionToTheFieldThatHadTheReturn) {
  // The application tells nobody that the focus moved, so the key that decides reaches the other
  // field while the edit is still the text area's, where Return only added a line.
  Typing w(scene("12.0", R"("focusNotices": false,)"));
  w.focus("area");
  w.type("a");
  w.press(36);
  w.pass(0.1);
  w.set("field", std::string("kim"));
  w.focus("field");
  w.type("b");
  EXPECT_FALSE(Watch::state().pendingReturn);
  EXPECT_EQ(w.only({"step"}), std::vector<std::string>{});
  ASSERT_TRUE(Watch::state().editing);
  EXPECT_EQ(w.editing().hit.el, w.sim.el("area"));
  EXPECT_EQ(w.editing().last, "a\n");
}

TEST(WatchReturn, OptionOrShiftReturnDecidesItAsAnyOtherKeyFromTheFieldBeforeThatKey) {
  // An application that takes Option- or Shift-Return as a line break in a one-line field: the tap
  // sees "cat", the field then reads "cat\n". Return had submitted "cat": its type and key steps
  // come first, then the line break typed into the fresh edit, then the key itself.
  for (const uint64_t modifier : {kOption, kShift}) {
    Typing w;
    w.focus("field");
    w.type("cat");
    w.press(36);
    w.pass(0.1);
    const int64_t t = w.t();
    platform::input::Event e;
    e.type = platform::input::kKeyDown;
    e.flags = modifier;
    e.setInteger(platform::input::kKeyboardKeyCode, 36);
    Watch::input(platform::input::kKeyDown, e);
    w.set("field", std::string("cat\n"));
    const std::string combo = modifier == kOption ? "option+return" : "shift+return";
    EXPECT_EQ(w.only({"step"}),
              (std::vector<std::string>{stepOf(R"({"do":"type","text":"cat"})", 1, t, kName),
                                        stepOf(R"({"do":"key","key":"return"})", 2, t, kName),
                                        stepOf(R"({"do":"type","text":"cat\n"})", 3, t, kName),
                                        stepOf(R"({"do":"key","key":")" + combo + "\"}", 4, t, kName)}))
        << combo;
  }
}

TEST(WatchReturn, AnEndOfTheEditWithinTwoTenthsDecidesTheReturnFirst) {
  Typing w;
  w.focus("search");
  w.type("cat");
  const int64_t t = w.t();
  w.press(36);
  w.pass(0.1);
  // What a press elsewhere does before anything else.
  Watch::serial([] { Watch::flush(false, true); });
  EXPECT_EQ(w.only({"step"}), (std::vector<std::string>{stepOf(R"({"do":"type","text":"cat"})", 1, t + 110, kSearch),
                                                        stepOf(R"({"do":"key","key":"return"})", 2, t + 110, kSearch)}));
  w.pass(0.3);
  EXPECT_EQ(w.only({"step"}).size(), 2u) << "the timer finds nothing left";
}

TEST(WatchReturn, ReturnInAPasswordFieldIsTheSecretStepAndTheKeyAtOnce) {
  Typing w;
  w.focus("secret");
  w.type("hunter2");
  const int64_t t = w.t();
  w.press(36);
  EXPECT_EQ(w.only({"step"}), (std::vector<std::string>{stepOf(R"({"do":"secret"})", 1, t, kPassword),
                                                        stepOf(R"({"do":"key","key":"return"})", 2, t, kPassword)}));
  for (const std::string& line : w.out.lines) EXPECT_EQ(line.find("hunter"), std::string::npos) << line;
  EXPECT_FALSE(Watch::state().preKey) << "nothing remembered of a password field";
}

TEST(WatchTapSide, TheValueIsRememberedOnlyWhenTheSubroleAnsweredAndTheFieldIsNoPasswordField) {
  struct Case {
    const char* field;
    std::optional<std::string> remembered;
  };
  const Case cases[] = {{"field", "typed"}, {"search", "typed"}, {"secret", std::nullopt}, {"shy", std::nullopt}};
  for (const Case& c : cases) {
    Typing w;
    w.set(c.field, std::string("typed"));
    w.focus(c.field);
    Watch::State& s = Watch::state();
    platform::input::Event e;
    e.type = platform::input::kKeyDown;
    e.setInteger(platform::input::kKeyboardKeyCode, 48);
    Watch::input(platform::input::kKeyDown, e);
    // The value is in place on the main queue before the key is handled.
    ASSERT_FALSE(s.preKey) << c.field;
    w.sim.runtime().mainLoop().runOnce({.seconds = 0, .returnAfterSourceHandled = true});
    if (!c.remembered) {
      EXPECT_FALSE(s.preKey) << c.field;
    } else {
      ASSERT_TRUE(s.preKey) << c.field;
      EXPECT_EQ(s.preKey->value, *c.remembered);
      EXPECT_EQ(s.preKey->el, w.sim.el(c.field));
      EXPECT_EQ(s.preKey->at, w.now());
    }
    // Other keys remember nothing.
    s.preKey.reset();
    e.setInteger(platform::input::kKeyboardKeyCode, 53);
    Watch::input(platform::input::kKeyDown, e);
    w.pass(0.05);
    EXPECT_FALSE(s.preKey) << c.field;
  }
}

TEST(WatchTapSide, AKeyTheProgramPostedWithItsMarkRecordsNothing) {
  Typing w;
  w.focus("save");
  platform::input::Event e;
  e.type = platform::input::kKeyDown;
  e.setInteger(platform::input::kKeyboardKeyCode, 53);
  e.setInteger(platform::input::kSourceUserData, tavrin::Guard::MARK);
  w.sim.events().postHid(e);
  w.pass(0.5);
  EXPECT_EQ(w.out.lines, std::vector<std::string>{});
  EXPECT_EQ(Watch::state().lastInput, Watch::DISTANT_PAST);
  e.setInteger(platform::input::kSourceUserData, 0);
  const int64_t t = w.t();
  w.sim.events().postHid(e);
  w.pass(0.01);
  EXPECT_EQ(w.only({"step"}), (std::vector<std::string>{stepOf(R"({"do":"key","key":"escape"})", 1, t, kSave)}));
}

TEST(WatchTyping, TheFirstCharacterOpensTheEditWhenFocusWasNotReported) {
  Typing w(scene("12.0", R"("focusNotices": false,)"));
  w.focus("field");
  EXPECT_FALSE(Watch::state().editing) << "the application did not tell";
  w.type("a");
  ASSERT_TRUE(Watch::state().editing);
  EXPECT_EQ(w.editing().hit.el, w.sim.el("field"));
  EXPECT_TRUE(w.editing().keyed);
}

TEST(WatchFocus, AMoveFromOneFieldToAnotherEndsTheFirstAndOpensTheSecondOnce) {
  Typing w;
  Watch::State& s = Watch::state();
  w.focus("field");
  w.set("field", std::string("x"));
  const int64_t t = w.t();
  w.focus("other");
  w.set("other", std::string("y"));
  ASSERT_TRUE(s.editing);
  EXPECT_EQ(w.editing().hit.el, w.sim.el("other"));
  // The poll sees the same move: the edit of the second field stays as it is.
  Watch::pollFocus();
  w.pass(0.05);
  EXPECT_EQ(w.only({"step"}), (std::vector<std::string>{stepOf(R"({"do":"type","text":"x"})", 1, t, kName)}));
  EXPECT_EQ(w.editing().last, "y");
  EXPECT_TRUE(w.editing().diverged);
}

TEST(WatchFocus, ThePollOpensTheEditForAnApplicationThatDoesNotTell) {
  Typing w(scene("12.0", R"("focusNotices": false,)"));
  Watch::State& s = Watch::state();
  w.set("field", std::string("start"));
  w.focus("field");
  EXPECT_FALSE(s.editing);
  Watch::pollFocus();
  w.pass(0.01);
  ASSERT_TRUE(s.editing);
  EXPECT_EQ(w.editing().start, "start");
  // A password field: its value is not read.
  w.set("secret", std::string("hunter2"));
  w.focus("secret");
  Watch::pollFocus();
  w.pass(0.01);
  ASSERT_TRUE(s.editing);
  EXPECT_EQ(w.editing().hit.el, w.sim.el("secret"));
  EXPECT_EQ(w.editing().start, "");
  EXPECT_EQ(w.editing().count, 7);
  // Nothing moved: the poll does nothing more.
  s.editing.reset();
  Watch::pollFocus();
  w.pass(0.01);
  EXPECT_FALSE(s.editing);
}

TEST(WatchEdit, TheTextIsCutAt4000UserPerceivedCharacters) {
  // "é" written as e and a combining accent: one character of two code points.
  const std::string accent = "e\xCC\x81";
  auto times = [&](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += accent;
    return text;
  };
  for (int length : {4000, 4001}) {
    Typing w;
    w.focus("field");
    w.set("field", times(length));
    w.key(48);
    ASSERT_EQ(w.only({"step"}).size(), 1u);
    const Json step = Json::parse(w.only({"step"})[0]);
    EXPECT_EQ(step["text"], times(4000)) << length;
    EXPECT_EQ(step.contains("cut"), length == 4001) << length;
    if (length == 4001) {
      EXPECT_EQ(step["cut"], true);
    }
  }
}

TEST(WatchEdit, WhatMakesATypeStepAndWhatDoesNot) {
  struct Case {
    const char* what;
    std::vector<std::string> values;  // reported by the field in turn
    bool keyed;
    std::vector<std::string> expected;  // texts of type steps
  };
  const std::vector<Case> cases = {
      {"focused and left", {}, false, {}},
      {"typed back to the start", {"a", ""}, false, {""}},
      {"delete in an empty field", {}, true, {""}},
      {"typed", {"abc"}, false, {"abc"}},
  };
  for (const Case& c : cases) {
    Typing w;
    w.focus("field");
    for (const std::string& v : c.values) w.set("field", v);
    if (c.keyed) w.key(51);
    w.focus("save");
    std::vector<std::string> texts;
    for (const std::string& line : w.only({"step"})) texts.push_back(Json::parse(line)["text"]);
    EXPECT_EQ(texts, c.expected) << c.what;
  }
}

TEST(WatchEdit, AFieldThatEmptiedItselfGivesTheLastValueSeen) {
  Typing w;
  w.focus("field");
  w.set("field", std::string("sent"));
  // The application empties the field, and the edit ends before its notice is handled.
  w.sim.desktop().apply(Change::set(w.sim.el("field"), "AXValue", std::string("")));
  Watch::serial([] { Watch::flush(false, true); });
  ASSERT_EQ(w.only({"step"}).size(), 1u);
  EXPECT_EQ(Json::parse(w.only({"step"})[0])["text"], "sent");
}

TEST(WatchEdit, AFieldThatVanishedGivesItsLastValueAndNoNewEdit) {
  Typing v;
  v.focus("other");
  v.set("other", std::string("gone"));
  v.sim.desktop().apply(Change::remove(v.sim.el("other")));
  Watch::serial([] { Watch::flush(false, true); });
  ASSERT_EQ(v.only({"step"}).size(), 1u);
  EXPECT_EQ(Json::parse(v.only({"step"})[0])["text"], "gone");
  EXPECT_FALSE(Watch::state().editing) << "no edit on a field that is gone";
}

TEST(WatchEdit, APasswordFieldGivesASecretStepWhenTypedInOrItsCountChanged) {
  struct Case {
    const char* what;
    std::string before, after;
    bool keyed;
    bool secret;
  };
  const Case cases[] = {
      {"typed in", "", "", true, true},
      {"count changed without keys", "abc", "abcd", false, true},
      {"same count, no keys", "abc", "xyz", false, false},
  };
  for (const Case& c : cases) {
    Typing w;
    w.set("secret", c.before);
    w.focus("secret");
    ASSERT_TRUE(Watch::state().editing);
    EXPECT_EQ(w.editing().count, int64_t(c.before.size())) << c.what;
    EXPECT_EQ(w.editing().start, "") << c.what;
    w.set("secret", c.after);
    EXPECT_EQ(w.editing().last, "") << "a password field's value is never kept";
    if (c.keyed) w.key(0);
    const int64_t t = w.t();
    w.key(48);
    const std::vector<std::string> expected =
        c.secret ? std::vector<std::string>{stepOf(R"({"do":"secret"})", 1, t, kPassword)} : std::vector<std::string>{};
    EXPECT_EQ(w.only({"step", "patch"}), expected) << c.what;
  }
}

TEST(WatchEdit, AFieldWhoseSubroleDidNotAnswerIsTreatedAsAPasswordField) {
  Typing w;
  w.focus("shy");
  ASSERT_TRUE(Watch::state().editing);
  EXPECT_EQ(w.editing().start, "") << "its value is not read";
  EXPECT_EQ(w.editing().count, 4);
  w.type("ab");
  const int64_t t = w.t();
  w.key(48);
  EXPECT_EQ(w.only({"step"}), (std::vector<std::string>{stepOf(R"({"do":"secret"})", 1, t, kCode)}));
  for (const std::string& line : w.out.lines) EXPECT_EQ(line.find("1234"), std::string::npos) << line;
}

TEST(WatchEdit, AFieldThatBecameAPasswordFieldWhileEditedIsASecretStep) {
  Typing w;
  w.focus("field");
  w.type("pw");
  w.set("field", std::string("AXSecureTextField"), "AXSubrole");
  const int64_t t = w.t();
  w.key(48);
  EXPECT_EQ(w.only({"step"}), (std::vector<std::string>{stepOf(R"({"do":"secret"})", 1, t, kName)}));
  ASSERT_TRUE(Watch::state().editing);
  EXPECT_EQ(w.editing().start, "");
  EXPECT_EQ(w.editing().last, "");
  // From now on it is one.
  w.type("x");
  w.key(48);
  EXPECT_EQ(Json::parse(w.only({"step"}).back())["do"], "secret");
}

// Switching to another application ends the typing there: its step is written at the switch, and
// what is typed after coming back is a step of its own.
TEST(WatchEdit, SwitchingToAnotherApplicationEndsTheTyping) {
  Typing w;
  w.focus("field");
  w.type("ab");
  const int64_t t = w.t();
  Watch::serial([] {
    Watch::activated(platform::RunningApp{.pid = 600, .bundleId = "com.example.mail", .name = "Mail"});
  });
  Watch::serial([] {
    Watch::activated(platform::RunningApp{.pid = 500, .bundleId = "com.example.notes", .name = "Notes"});
  });
  w.type("c");
  const int64_t t2 = w.t();
  w.press(48);
  EXPECT_EQ(w.only({"step", "front"}), (std::vector<std::string>{
                                           stepOf(R"({"do":"type","text":"ab"})", 1, t, kName),
                                           R"({"app":"Mail","ev":"front","on":false})",
                                           R"({"ev":"front","on":true})",
                                           stepOf(R"({"do":"type","text":"abc"})", 2, t2, kName),
                                       }));
}

// The finish writes the typing still open as its step, and that step's after record before the end.
TEST(WatchEdit, TheFinishSettlesTheStepItsOwnFlushWrote) {
  Typing w;
  w.focus("field");
  w.type("ab");
  const int64_t t = w.t();
  EXPECT_EQ(w.finish(), 0);
  ASSERT_EQ(w.out.lines.size(), 3u) << ::testing::PrintToString(w.out.lines);
  EXPECT_EQ(w.out.lines[0], stepOf(R"({"do":"type","text":"ab"})", 1, t, kName));
  EXPECT_EQ(w.record(1)["ev"], "after");
  EXPECT_EQ(w.record(1)["n"], 1);
  EXPECT_EQ(w.out.lines[2], R"({"ev":"end","steps":1})");
}

// Detaching drops the typing in progress: nothing of it is written later.
TEST(WatchEdit, DetachingDropsTheOpenEdit) {
  Typing w;
  w.focus("field");
  w.type("ab");
  Watch::serial([] { Watch::detach(); });
  EXPECT_FALSE(Watch::state().editing);
  EXPECT_EQ(w.finish(), 0);
  EXPECT_EQ(w.out.lines, std::vector<std::string>{R"({"ev":"end","steps":0})"});
}

TEST(WatchSlider, TwoChangesHalfASecondApartGiveOneStepWithTheSecondValue) {
  Typing w;
  w.set("slider", int64_t(60));
  w.pass(0.49);
  const int64_t t = w.t();
  w.set("slider", int64_t(70));
  w.pass(0.84);
  EXPECT_EQ(w.only({"step"}), std::vector<std::string>{});
  w.pass(0.1);
  EXPECT_EQ(w.only({"step"}),
            (std::vector<std::string>{stepOf(
                R"({"do":"type","text":"70"})", 1, t + 900,
                R"({"label":"슬라이더 「Volume」","role":"슬라이더","name":"Volume","window":"Notes","box":[0.033,0.65,0.5,0.1]})")}));
}

TEST(WatchSlider, AnInputCommitsAWaitingChangeAtOnce) {
  Typing w;
  w.set("slider", int64_t(60));
  const int64_t t = w.t();
  w.key(53);
  EXPECT_EQ(w.only({"step"}).size(), 2u);
  EXPECT_EQ(w.only({"step"})[0],
            stepOf(R"({"do":"type","text":"60"})", 1, t,
                   R"({"label":"슬라이더 「Volume」","role":"슬라이더","name":"Volume","window":"Notes","box":[0.033,0.65,0.5,0.1]})"));
  w.pass(1);
  EXPECT_EQ(w.only({"step"}).size(), 2u) << "the check finds nothing waiting";
}

// ---- Pictures: the stream running and a folder to write in ----

struct Pictured : Typing {
  Pictured() : Typing(scene("14.0")) {}
  std::optional<platform::Bitmap> picture(const std::string& name) { return pictures.read(name); }
  watchtest::PictureFolder pictures{*this, "watch-typing"};
};

// Red pixels of a mark within the box of picture pixels [x0, x1] × [y0, y1].
int reddish(const platform::Bitmap& picture, int x0, int y0, int x1, int y1) {
  int found = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const picturetest::Rgba c = picturetest::colourAt(picture, x, y);
      found += c.r > 170 && c.g < 110 && c.b < 110;
    }
  }
  return found;
}

TEST(WatchKeyPicture, TheCaptionSitsSixPointsInsideTheElementsCornerElseTheWindows) {
  struct Case {
    const char* focus;
    int x, y;  // the caption's corner in picture pixels: 2 a point from the window's (100, 100)
  };
  const Case cases[] = {{"save", (300 + 6 - 100) * 2, (270 + 6 - 100) * 2}, {"web", (270 + 6 - 100) * 2, (200 + 6 - 100) * 2}};
  for (const Case& c : cases) {
    Pictured w;
    w.focus(c.focus);
    // The press reaches the handler with the frame the tap took.
    Watch::serial([] { Watch::key(53, 0, false, Watch::latestFrame()); });
    EXPECT_EQ(w.only({"patch"}), (std::vector<std::string>{R"({"before":"1b.jpg","ev":"patch","n":1})"})) << c.focus;
    std::optional<platform::Bitmap> picture = w.picture("1b.jpg");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 600) << "the window at 2 pixels a point";
    // The capsule from its corner to the right and down; nothing above or left of it.
    EXPECT_GT(reddish(*picture, c.x, c.y, c.x + 30, c.y + 18), 150) << c.focus;
    EXPECT_EQ(reddish(*picture, c.x - 12, c.y - 12, c.x - 3, c.y + 30), 0) << c.focus;
    EXPECT_EQ(reddish(*picture, c.x, c.y - 12, c.x + 40, c.y - 3), 0) << c.focus;
    EXPECT_EQ(reddish(*picture, c.x, c.y + 22, c.x + 40, c.y + 34), 0) << c.focus;
  }
  // Without an element the front window's corner: (106, 106).
  Pictured w;
  Watch::serial([] { Watch::key(53, 0, false, Watch::latestFrame()); });
  std::optional<platform::Bitmap> picture = w.picture("1b.jpg");
  ASSERT_TRUE(picture);
  EXPECT_GT(reddish(*picture, 12, 12, 12 + 30, 12 + 18), 150);
  EXPECT_EQ(reddish(*picture, 0, 0, 9, 40), 0);
}

TEST(WatchFieldPicture, AFieldsPictureIsTakenWhenItsEditOpensButNeverAPasswordFields) {
  Pictured w;
  w.focus("field");
  ASSERT_TRUE(Watch::state().editing);
  EXPECT_TRUE(w.editing().pre);
  w.type("abc");
  w.focus("secret");
  ASSERT_TRUE(Watch::state().editing);
  EXPECT_FALSE(w.editing().pre);
  // The type step of the first field came with its picture as the before file.
  EXPECT_EQ(w.only({"patch"}), (std::vector<std::string>{R"({"before":"1b.jpg","ev":"patch","n":1})"}));
  EXPECT_TRUE(fs::exists(w.pictures.path / "1b.jpg"));
  // The poll's route: no picture of a password field either, nor of one whose subrole did not answer.
  for (const char* id : {"secret", "shy"}) {
    Watch::State& s = Watch::state();
    s.editing.reset();
    const Watch::Hit hit = Watch::hitOf(w.sim.el(id));
    Watch::serial([&] { Watch::adopt(hit, ""); });
    ASSERT_TRUE(s.editing) << id;
    EXPECT_FALSE(w.editing().pre) << id;
  }
  Watch::State& s = Watch::state();
  s.editing.reset();
  const Watch::Hit hit = Watch::hitOf(w.sim.el("other"));
  Watch::serial([&] { Watch::adopt(hit, ""); });
  EXPECT_TRUE(w.editing().pre);
}

}  // namespace watch_typing_test
