// The accessibility access layer on the simulated desktop: what each platform answer means to the
// program, which calls reach the platform, and how they appear in the request's trace.
#include "main/AXAttr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SimFixture.h"
#include "main/Access.h"
#include "main/ControlPolicy.h"
#include "main/InputTrace.h"
#include "main/Reset.h"
#include "main/Text.h"

namespace tavrin {
namespace a_x_attr_test {

using platform::Json;
using platform::ax::Array;
using platform::ax::AttributedText;
using platform::ax::Element;
using platform::ax::Point;
using platform::ax::Rect;
using platform::ax::Size;
using platform::ax::Value;
using simtest::Call;
using simtest::Change;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// "notes" (pid 601) holds every kind of value and every answer the layer tells apart; "gone"
// (pid 602) quits during tests; "stuck" (pid 603) never answers.
constexpr std::string_view kScene = R"({
  "version": 1,
  "applications": [
    {"pid": 601, "bundleId": "com.example.notes", "name": "Notes", "active": true,
     "windows": [{"number": 61, "title": "메모", "frame": [0, 0, 600, 400], "tree": {"id": "win", "children": [
       {"id": "field", "role": "AXTextField", "frame": [10, 20, 200, 30],
        "attributes": {
          "AXValue": "안녕", "AXEnabled": true, "AXFlag": false, "AXCount": 8, "AXZero": 0,
          "AXScale": 1.5, "AXWhole": {"double": 3}, "AXStyled": {"attributed": "굵게"},
          "AXAnchor": {"point": [1, 2]}, "AXTitleUIElement": {"element": "label"},
          "AXKids": {"array": [{"element": "button"}, "button", 1, {"element": "label"}, true]},
          "AXNothing": {"array": []}, "AXEmpty": null},
        "errors": {"AXHelp": -25212, "AXDescription": -25204, "AXBroken": -25200},
        "settable": ["AXValue", "AXSelected"],
        "setErrors": {"AXTitle": -25205, "AXFocused": -25208, "AXSelected": -25204, "AXOdd": -25206,
                      "AXFailing": -25200}},
       {"id": "button", "role": "AXButton", "title": "저장", "frame": [220, 20, 60, 30],
        "actions": {"AXPress": 0, "AXShowMenu": -25206, "AXCancel": -25204, "AXRaise": -25208,
                    "AXPick": -25200, "AXOdd": -25205}},
       {"id": "label", "role": "AXStaticText", "title": "이름"},
       {"id": "box", "role": "AXCheckBox", "title": "굵게",
        "attributes": {"AXValue": 1, "AXEnabled": false, "AXSelected": {"attributed": "no"}}},
       {"id": "norole"},
       {"id": "icon", "role": "AXImage", "frame": [300, 20, 20, 20], "batchError": -25205},
       {"id": "textpos", "role": "AXGroup", "attributes": {"AXPosition": "10, 20", "AXSize": {"size": [1, 1]}}},
       {"id": "halfframe", "role": "AXGroup", "attributes": {"AXPosition": {"point": [1, 2]}}},
       {"id": "roleerror", "role": "AXGroup", "errors": {"AXRole": -25200}},
       {"id": "rolebusy", "role": "AXGroup", "errors": {"AXRole": -25204}},
       {"id": "nan1", "role": "AXGroup", "frame": [1, 1, 1, 1]},
       {"id": "nan2", "role": "AXGroup", "frame": [1, 1, 1, 1]},
       {"id": "nan3", "role": "AXGroup", "frame": [1, 1, 1, 1]},
       {"id": "nan4", "role": "AXGroup", "frame": [1, 1, 1, 1]}]}}]},
    {"pid": 602, "bundleId": "com.example.gone", "name": "Gone",
     "windows": [{"number": 62, "frame": [0, 0, 100, 100], "tree": {"id": "goneWin", "children": [
       {"id": "goneButton", "role": "AXButton", "frame": [0, 0, 10, 10], "actions": {"AXPress": 0}}]}}]},
    {"pid": 603, "bundleId": "com.example.stuck", "name": "Stuck", "hung": true,
     "windows": [{"number": 63, "frame": [0, 0, 100, 100], "tree": {"id": "stuckWin", "children": [
       {"id": "stuckButton", "role": "AXButton", "frame": [0, 0, 10, 10], "actions": {"AXPress": 0}}]}}]}
  ]
})";

class AXAttrTest : public ::testing::Test {
 protected:
  AXAttrTest() { tavrin::resetComponents(); }
  ~AXAttrTest() override { tavrin::resetComponents(); }

  Element el(std::string_view id) { return sim.el(id); }
  int calls(std::string_view id, Call kind, std::string_view name = {}) {
    return sim.desktop().calls(el(id), kind, name);
  }
  std::map<std::string, long> traced() {
    std::map<std::string, long> counts;
    for (const auto& [name, stat] : InputTrace::state().attributes) counts[name] = stat.count;
    return counts;
  }
  // An input attempt on a control with an identifier, so the method memory applies. The memory
  // may outlive a test, so every attempt names a control of its own.
  void announceAttempt() {
    static int controls = 0;
    ControlPolicy::state().attempted = true;
    ControlPolicy::state().methodKey =
        "com.example.notes\n1\nbutton-" + std::to_string(++controls) + "\nclick";
  }

  simtest::Sim sim{kScene};
  platform::Install install{sim.backend.platform()};
};

TEST_F(AXAttrTest, ReadsConvertByKind) {
  struct Case {
    const char* attribute;
    std::optional<Value> raw;
    std::optional<std::string> text;
    std::optional<bool> truth;
  };
  const Case cases[] = {
      {"AXValue", Value("안녕"), "안녕", std::nullopt},
      {"AXEnabled", Value(true), std::nullopt, true},
      {"AXFlag", Value(false), std::nullopt, false},
      {"AXCount", Value(int64_t(8)), "8", true},
      {"AXZero", Value(int64_t(0)), "0", false},
      {"AXScale", Value(1.5), "1.5", true},
      {"AXWhole", Value(3.0), "3", true},
      {"AXStyled", Value(AttributedText{"굵게"}), "굵게", std::nullopt},
      {"AXAnchor", Value(Point{1, 2}), std::nullopt, std::nullopt},
      {"AXTitleUIElement", Value(el("label")), std::nullopt, std::nullopt},
      {"AXEmpty", std::nullopt, std::nullopt, std::nullopt},        // no value
      {"AXHelp", std::nullopt, std::nullopt, std::nullopt},         // -25212
      {"AXDescription", std::nullopt, std::nullopt, std::nullopt},  // -25204
      {"AXBroken", std::nullopt, std::nullopt, std::nullopt},       // -25200
      {"AXMissing", std::nullopt, std::nullopt, std::nullopt},      // unsupported
  };
  const Element field = el("field");
  for (const Case& c : cases) {
    EXPECT_EQ(AXAttr::get(field, c.attribute), c.raw) << c.attribute;
    EXPECT_EQ(AXAttr::string(field, c.attribute), c.text) << c.attribute;
    EXPECT_EQ(AXAttr::boolValue(field, c.attribute), c.truth) << c.attribute;
  }
  // Each of them is one platform read.
  EXPECT_EQ(calls("field", Call::kRead, "AXScale"), 3);
  EXPECT_EQ(calls("field", Call::kRead, "AXHelp"), 3);
}

TEST_F(AXAttrTest, TextOfValuesFromOtherReads) {
  EXPECT_EQ(AXAttr::text(Value(int64_t(-5))), "-5");
  EXPECT_EQ(AXAttr::text(Value(0.1)), "0.1");
  EXPECT_EQ(AXAttr::text(Value(1e20)), "1e+20");
  EXPECT_EQ(AXAttr::text(Value("")), "");
  EXPECT_EQ(AXAttr::text(Value(true)), std::nullopt);
  EXPECT_EQ(AXAttr::text(Value(Array{Value("a")})), std::nullopt);
  EXPECT_EQ(AXAttr::text(Value()), std::nullopt);
}

TEST_F(AXAttrTest, ElementsKeepsOnlyElementMembers) {
  const Element field = el("field");
  // The array mixes elements with a text, a number and a boolean that must not pass as elements.
  EXPECT_EQ(AXAttr::elements(field, "AXKids"), (std::vector<Element>{el("button"), el("label")}));
  EXPECT_EQ(AXAttr::elements(el("win"), "AXChildren").size(), 14u);
  EXPECT_TRUE(AXAttr::elements(field, "AXNothing").empty());
  EXPECT_TRUE(AXAttr::elements(field, "AXTitleUIElement").empty());  // a single element
  EXPECT_TRUE(AXAttr::elements(field, "AXValue").empty());
  EXPECT_TRUE(AXAttr::elements(field, "AXMissing").empty());

  EXPECT_EQ(AXAttr::element(field, "AXTitleUIElement"), el("label"));
  EXPECT_EQ(AXAttr::element(el("button"), "AXWindow"), el("win"));
  EXPECT_EQ(AXAttr::element(field, "AXKids"), std::nullopt);  // an array
  EXPECT_EQ(AXAttr::element(field, "AXValue"), std::nullopt);
  EXPECT_EQ(AXAttr::element(field, "AXMissing"), std::nullopt);
}

TEST_F(AXAttrTest, ManyGivesTheValuesByPosition) {
  static constexpr std::string_view NAMES[] = {"AXRole",        "AXHelp",  "AXValue",   "AXMissing",
                                               "AXDescription", "AXCount", "AXEnabled", "AXEmpty"};
  const AXAttr::Values values = AXAttr::many(el("field"), NAMES);
  // Raw values: the integer stays an integer, the boolean a boolean. Only the time-out of
  // AXDescription is a failure; no value and no such attribute are answers.
  struct Slot {
    std::optional<Value> value;
    bool failed;
  };
  const Slot expected[] = {{Value("AXTextField"), false}, {std::nullopt, false}, {Value("안녕"), false},
                           {std::nullopt, false},         {std::nullopt, true},  {Value(int64_t(8)), false},
                           {Value(true), false},          {std::nullopt, false}};
  for (size_t i = 0; i < std::size(NAMES); ++i) {
    const Value* value = values[i];
    EXPECT_EQ(value ? std::optional<Value>(*value) : std::nullopt, expected[i].value) << NAMES[i];
    EXPECT_EQ(values.failed(i), expected[i].failed) << NAMES[i];
  }
  EXPECT_EQ(values[std::size(NAMES)], nullptr);
  EXPECT_FALSE(values.empty());
  EXPECT_EQ(calls("field", Call::kBatchedRead), 1);
  EXPECT_EQ(calls("field", Call::kRead), 0);
}

TEST_F(AXAttrTest, ManyOfARefusingOrDeadElementIsEmpty) {
  const AXAttr::Values refused = AXAttr::many(el("icon"), BASIC);
  EXPECT_TRUE(refused.empty());
  // The call as a whole failed, so every name did.
  EXPECT_TRUE(refused.failed(0));
  EXPECT_TRUE(refused.failed(std::size(BASIC) - 1));
  EXPECT_EQ(calls("icon", Call::kBatchedRead), 1);
  const Element goneButton = el("goneButton");
  sim.desktop().apply(Change::quit(602));
  EXPECT_TRUE(AXAttr::many(goneButton, BASIC).empty());
  EXPECT_TRUE(AXAttr::many(el("field"), {}).empty());
}

TEST_F(AXAttrTest, ManyOfBasicFeedsTheStateWords) {
  // AXSelected holds a text here, which counts as absent.
  const AXAttr::Values values = AXAttr::many(el("box"), BASIC);
  std::vector<std::string_view> read;
  for (size_t i = 0; i < std::size(BASIC); ++i) {
    if (values[i]) read.push_back(BASIC[i]);
  }
  EXPECT_EQ(read, (std::vector<std::string_view>{"AXRole", "AXTitle", "AXValue", "AXEnabled", "AXFocused",
                                                 "AXSelected"}));
  EXPECT_EQ(stateOf(values, "AXCheckBox"), "사용 불가 · 켜짐");
}

TEST_F(AXAttrTest, SettableAndActionNames) {
  EXPECT_TRUE(AXAttr::settable(el("field"), "AXValue"));
  EXPECT_FALSE(AXAttr::settable(el("field"), "AXTitle"));
  EXPECT_EQ(AXAttr::actions(el("button")),
            (std::vector<std::string>{"AXPress", "AXShowMenu", "AXCancel", "AXRaise", "AXPick", "AXOdd"}));
  EXPECT_TRUE(AXAttr::actions(el("field")).empty());
  const Element goneButton = el("goneButton");
  sim.desktop().apply(Change::quit(602));
  EXPECT_FALSE(AXAttr::settable(goneButton, "AXValue"));
  EXPECT_TRUE(AXAttr::actions(goneButton).empty());
}

// What each answer to an action or a write means for its result and for the delivery state.
TEST_F(AXAttrTest, PerformAndSetResults) {
  struct Case {
    bool isSet;
    const char* name;
    bool attempted;
    bool result;
    std::string_view delivery;
  };
  const Case cases[] = {
      {false, "AXPress", false, true, ControlPolicy::NOT_SENT},
      {false, "AXPress", true, true, ControlPolicy::NOT_SENT},
      {false, "AXCancel", false, false, ControlPolicy::NOT_SENT},  // cannot complete, nothing announced
      {false, "AXCancel", true, false, ControlPolicy::MAYBE_SENT},
      {false, "AXPick", true, false, ControlPolicy::NOT_SENT},  // a plain failure
      {false, "AXShowMenu", false, false, ControlPolicy::NOT_SENT},
      {false, "AXMissing", false, false, ControlPolicy::NOT_SENT},
      {true, "AXValue", false, true, ControlPolicy::NOT_SENT},
      {true, "AXSelected", false, false, ControlPolicy::NOT_SENT},
      {true, "AXSelected", true, false, ControlPolicy::MAYBE_SENT},
      {true, "AXFailing", true, false, ControlPolicy::NOT_SENT},
      {true, "AXTitle", false, false, ControlPolicy::NOT_SENT},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.isSet ? "set " : "perform ") + c.name +
                             (c.attempted ? " after an attempt" : " before an attempt");
    ControlPolicy::state() = ControlPolicy::State{};
    ControlPolicy::state().attempted = c.attempted;
    const int before = c.isSet ? calls("field", Call::kSet, c.name) : calls("button", Call::kPerform, c.name);
    const bool result =
        c.isSet ? AXAttr::set(el("field"), c.name, Value("새 값")) : AXAttr::perform(el("button"), c.name);
    const int after = c.isSet ? calls("field", Call::kSet, c.name) : calls("button", Call::kPerform, c.name);
    EXPECT_EQ(result, c.result) << what;
    EXPECT_EQ(ControlPolicy::state().delivery, c.delivery) << what;
    EXPECT_EQ(after - before, 1) << what;
  }
  EXPECT_EQ(AXAttr::string(el("field"), "AXValue"), "새 값");
}

TEST_F(AXAttrTest, CannotCompleteNeverUndoesSent) {
  ControlPolicy::state().attempted = true;
  ControlPolicy::state().delivery = ControlPolicy::SENT;
  EXPECT_FALSE(AXAttr::perform(el("button"), "AXCancel"));
  EXPECT_EQ(ControlPolicy::state().delivery, ControlPolicy::SENT);
}

TEST_F(AXAttrTest, RefusedMethodMakesNoPlatformCallAndNoTraceEntry) {
  InputTrace::begin(Json{{"profile", true}});
  announceAttempt();
  ControlPolicy::reject("ax:AXPress");
  ControlPolicy::reject("ax:AXValue");
  ASSERT_FALSE(ControlPolicy::supports("ax:AXPress"));
  ASSERT_FALSE(ControlPolicy::supports("ax:AXValue"));

  EXPECT_FALSE(AXAttr::perform(el("button"), "AXPress"));
  EXPECT_FALSE(AXAttr::set(el("field"), "AXValue", Value("x")));

  EXPECT_EQ(calls("button", Call::kPerform), 0);
  EXPECT_EQ(calls("field", Call::kSet), 0);
  EXPECT_TRUE(traced().empty());
  EXPECT_EQ(ControlPolicy::state().delivery, ControlPolicy::NOT_SENT);
  EXPECT_EQ(AXAttr::string(el("field"), "AXValue"), "안녕");
}

// Unsupported and not implemented are remembered for the control; other failures are not, and
// each operation remembers only its own kind of "unsupported".
TEST_F(AXAttrTest, UnsupportedMethodsAreRemembered) {
  announceAttempt();
  // A memory that refused every method of a control after an attempt would pass the rest vacuously.
  ASSERT_TRUE(ControlPolicy::supports("ax:AXShowMenu"));
  struct Case {
    bool isSet;
    const char* name;
    bool remembered;
  };
  const Case cases[] = {
      {false, "AXShowMenu", true},  // action unsupported
      {false, "AXRaise", true},     // not implemented
      {false, "AXOdd", false},      // attribute unsupported means nothing to an action
      {false, "AXPick", false},     // failure
      {true, "AXTitle", true},      // attribute unsupported
      {true, "AXFocused", true},    // not implemented
      {true, "AXOdd", false},       // action unsupported means nothing to a write
      {true, "AXFailing", false},
  };
  for (const Case& c : cases) {
    auto run = [&] {
      return c.isSet ? AXAttr::set(el("field"), c.name, Value(true)) : AXAttr::perform(el("button"), c.name);
    };
    auto served = [&] {
      return c.isSet ? calls("field", Call::kSet, c.name) : calls("button", Call::kPerform, c.name);
    };
    EXPECT_FALSE(run()) << c.name;
    EXPECT_EQ(served(), 1) << c.name;
    EXPECT_EQ(ControlPolicy::supports(std::string("ax:") + c.name), !c.remembered) << c.name;
    EXPECT_FALSE(run()) << c.name;
    EXPECT_EQ(served(), c.remembered ? 1 : 2) << c.name;
  }
}

TEST_F(AXAttrTest, FrameOfPositionAndSize) {
  EXPECT_EQ(AXAttr::frame(el("button")), (Rect{{220, 20}, {60, 30}}));
  EXPECT_EQ(AXAttr::frame(el("textpos")), std::nullopt);    // a position that is text
  EXPECT_EQ(AXAttr::frame(el("halfframe")), std::nullopt);  // no size
  // Without a position the size is not asked for.
  EXPECT_EQ(AXAttr::frame(el("label")), std::nullopt);
  EXPECT_EQ(calls("label", Call::kRead, "AXPosition"), 1);
  EXPECT_EQ(calls("label", Call::kRead, "AXSize"), 0);
}

TEST_F(AXAttrTest, FrameWithNumbersThatAreNotFiniteIsAbsent) {
  struct Case {
    const char* id;
    const char* attribute;
    Value value;
  };
  const Case cases[] = {
      {"nan1", "AXPosition", Point{kNaN, 20}},
      {"nan2", "AXPosition", Point{10, -kInf}},
      {"nan3", "AXSize", Size{kInf, 30}},
      {"nan4", "AXSize", Size{60, kNaN}},
  };
  for (const Case& c : cases) {
    const Element element = el(c.id);
    ASSERT_TRUE(AXAttr::frame(element)) << c.id;
    sim.desktop().apply(Change::set(element, c.attribute, c.value));
    // The platform hands the number over as it is.
    const std::optional<Value> raw = AXAttr::get(element, c.attribute);
    ASSERT_TRUE(raw) << c.id;
    EXPECT_EQ(raw->variant().index(), c.value.variant().index()) << c.id;
    EXPECT_EQ(AXAttr::frame(element), std::nullopt) << c.id;
    // The raw frame keeps what the platform gave, for rules that must tell the two apart.
    const std::optional<Rect> kept = AXAttr::rawFrame(element);
    ASSERT_TRUE(kept) << c.id;
    const double numbers[] = {kept->origin.x, kept->origin.y, kept->size.width, kept->size.height};
    EXPECT_EQ(
        std::count_if(std::begin(numbers), std::end(numbers), [](double x) { return std::isfinite(x); }), 3)
        << c.id;
  }
  EXPECT_EQ(AXAttr::rawFrame(el("button")), (Rect{{220, 20}, {60, 30}}));
  EXPECT_EQ(AXAttr::rawFrame(el("textpos")), std::nullopt);
  EXPECT_EQ(AXAttr::rawFrame(el("halfframe")), std::nullopt);
}

TEST_F(AXAttrTest, PidComesFromTheHandleWithoutWaiting) {
  EXPECT_EQ(AXAttr::pid(el("field")), 601);
  EXPECT_EQ(AXAttr::pid(sim.ax().applicationElement(602)), 602);
  // A hung application still has its process.
  EXPECT_EQ(AXAttr::pid(el("stuckButton")), 603);
  EXPECT_EQ(sim.now(), 0);
  EXPECT_EQ(AXAttr::pid(sim.ax().systemWideElement()), std::nullopt);
  const Element goneButton = el("goneButton");
  sim.desktop().apply(Change::quit(602));
  EXPECT_EQ(AXAttr::pid(goneButton), std::nullopt);
}

TEST_F(AXAttrTest, AliveTellsDeadAndSilentElementsApart) {
  // An element without a role answers, so it lives.
  ASSERT_EQ(AXAttr::get(el("norole"), "AXRole"), std::nullopt);
  EXPECT_TRUE(AXAttr::alive(el("norole")));
  EXPECT_TRUE(AXAttr::alive(el("button")));
  EXPECT_TRUE(AXAttr::alive(el("roleerror")));     // a plain failure
  EXPECT_FALSE(AXAttr::alive(el("rolebusy")));     // cannot complete
  EXPECT_FALSE(AXAttr::alive(el("stuckButton")));  // hung: the call times out

  const Element label = el("label"), goneButton = el("goneButton");
  sim.desktop().apply(Change::remove(label));
  sim.desktop().apply(Change::quit(602));
  EXPECT_FALSE(AXAttr::alive(label));
  EXPECT_FALSE(AXAttr::alive(goneButton));
  EXPECT_FALSE(AXAttr::perform(goneButton, "AXPress"));
  EXPECT_EQ(AXAttr::string(goneButton, "AXRole"), std::nullopt);
}

TEST_F(AXAttrTest, TraceLabelsAndCounts) {
  InputTrace::begin(Json{{"profile", true}});
  const Element field = el("field"), button = el("button");
  AXAttr::string(field, "AXValue");
  AXAttr::string(field, "AXValue");
  AXAttr::string(field, "AXHelp");  // failed reads count too
  AXAttr::boolValue(field, "AXEnabled");
  AXAttr::get(field, "AXCount");
  AXAttr::elements(field, "AXKids");
  AXAttr::element(field, "AXTitleUIElement");
  static constexpr std::string_view MANY[] = {"AXRole", "AXValue", "AXTitle"};
  AXAttr::many(field, MANY);
  AXAttr::perform(button, "AXPress");
  AXAttr::perform(button, "AXShowMenu");
  AXAttr::set(field, "AXValue", Value("x"));
  AXAttr::frame(button);
  // Not traced.
  AXAttr::settable(field, "AXValue");
  AXAttr::actions(button);
  AXAttr::alive(button);

  const std::map<std::string, long> expected = {
      {"AXValue", 2},
      {"AXHelp", 1},
      {"AXEnabled", 1},
      {"AXCount", 1},
      {"AXKids", 1},
      {"AXTitleUIElement", 1},
      {"many:AXRole,AXValue,AXTitle", 1},
      {"perform:AXPress", 1},
      {"perform:AXShowMenu", 1},
      {"set:AXValue", 1},
      {"AXPosition", 1},
      {"AXSize", 1},
  };
  EXPECT_EQ(traced(), expected);
}

TEST_F(AXAttrTest, NothingIsTracedWithoutProfile) {
  InputTrace::begin(Json::object());
  ASSERT_FALSE(InputTrace::enabled());
  AXAttr::string(el("field"), "AXValue");
  AXAttr::many(el("field"), BASIC);
  AXAttr::perform(el("button"), "AXPress");
  EXPECT_TRUE(traced().empty());
}

}  // namespace a_x_attr_test
}  // namespace tavrin

namespace a_x_attr_test {

// The conversions behind state words and the listing: booleans are numbers, text is not.
TEST(AXAttrValues, NumberIntegerAndTruthOfEachKindOfValue) {
  using platform::ax::Value;
  struct Case {
    Value value;
    std::optional<double> number;
    std::optional<int64_t> integer;
    std::optional<bool> truth;
  } cases[] = {
      {Value(true), 1.0, 1, true},
      {Value(false), 0.0, 0, false},
      {Value(int64_t{-7}), -7.0, -7, true},
      {Value(int64_t{0}), 0.0, 0, false},
      {Value(2.9), 2.9, 2, true},
      {Value(-0.5), -0.5, 0, true},
      {Value(1e300), 1e300, std::nullopt, true},
      {Value("1"), std::nullopt, std::nullopt, std::nullopt},
      {Value(platform::ax::Array{}), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tavrin::AXAttr::number(c.value), c.number);
    EXPECT_EQ(tavrin::AXAttr::integer(c.value), c.integer);
    EXPECT_EQ(tavrin::AXAttr::truth(c.value), c.truth);
  }
}

}  // namespace a_x_attr_test
