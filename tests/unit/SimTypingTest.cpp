// The simulated desktop's pieces for a user who types under watch: a held key's auto-repeated
// presses, an application that moves its focus without telling observers, and a key combination
// that the application itself answers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SimFixture.h"

namespace sim_typing_test {

using namespace simtest;

std::string scene(std::string_view editor, std::string_view timeline = "[]") {
  return R"({"version": 1, "applications": [
    {"pid": 501, "bundleId": "com.example.editor", "active": true, )" +
         std::string(editor) + R"(
     "windows": [{"number": 11, "frame": [100, 100, 400, 300], "focused": true, "tree": {"children": [
       {"id": "field", "role": "AXTextField", "frame": [110, 200, 200, 30], "attributes": {"AXValue": ""}},
       {"id": "other", "role": "AXTextField", "frame": [110, 240, 200, 30], "attributes": {"AXValue": ""}}]}}]}],
    "timeline": )" + std::string(timeline) + "}";
}

std::string errorOf(const std::string& text) {
  try {
    platform::sim::parseScene(text);
  } catch (const platform::sim::SceneError& e) {
    return e.what();
  }
  return "(loaded)";
}

TEST(SimTyping, AnAutoRepeatedPressCarriesFieldEightAndTypesAgain) {
  Sim sim(scene(R"("focus": "field",)", R"([
    {"at": 0.1, "key": {"code": 0, "text": "a"}},
    {"at": 0.2, "key": {"code": 0, "text": "a", "autoRepeat": true}},
    {"at": 0.3, "key": {"code": 0, "text": "a", "autoRepeat": false}}])"));
  sim.sleep(0.5);
  std::vector<int64_t> repeats;
  for (const platform::sim::Delivered& d : sim.desktop().delivered(501)) {
    if (d.event.type == platform::input::kKeyDown) repeats.push_back(d.event.integer(platform::input::kKeyboardAutorepeat));
  }
  EXPECT_EQ(repeats, (std::vector<int64_t>{0, 1, 0}));
  const auto value = sim.ax().copyAttribute(sim.el("field"), "AXValue");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value.value.get<std::string>(), "aaa");
  // The journal names the repeat, and only where it was one.
  int named = 0;
  for (const auto& entry : sim.desktop().journal()) {
    if (entry.contains("key")) named += entry["key"].contains("autoRepeat");
  }
  EXPECT_EQ(named, 1);
  EXPECT_NE(errorOf(scene("", R"([{"at": 1, "key": {"code": 0, "autoRepeat": 1}}])")).find("autoRepeat"),
            std::string::npos);
}

TEST(SimTyping, AWebPageScrollsOnSpaceByItsReactionAndATextAreaBreaksALineOnKeypadEnter) {
  Sim sim(R"({"version": 1, "applications": [{"pid": 501, "bundleId": "com.example.browser", "active": true,
     "focus": "web", "windows": [{"number": 11, "frame": [100, 100, 400, 300], "focused": true, "tree": {"children": [
       {"id": "area", "role": "AXScrollArea", "frame": [100, 100, 400, 200], "children": [
         {"id": "web", "role": "AXWebArea", "frame": [100, 100, 400, 900],
          "reactions": [{"input": "key", "code": 49, "do": [{"set": {"element": "area", "attribute": "scroll", "value": {"point": [0, 180]}}}]}]}]},
       {"id": "notes", "role": "AXTextArea", "frame": [100, 320, 400, 60], "attributes": {"AXValue": "a"}}]}}]}],
    "timeline": [{"at": 0.1, "key": {"code": 49, "text": " "}},
                 {"at": 0.2, "set": {"element": "notes", "attribute": "AXFocused", "value": true}},
                 {"at": 0.3, "key": {"code": 76}}]})");
  sim.sleep(0.5);
  const auto offset = sim.ax().copyAttribute(sim.el("area"), "scroll");
  ASSERT_TRUE(offset.ok());
  EXPECT_EQ(offset.value.get<ax::Point>()->y, 180);
  const auto web = sim.ax().copyAttribute(sim.el("web"), "AXPosition");
  ASSERT_TRUE(web.ok());
  EXPECT_EQ(web.value.get<ax::Point>()->y, 100 - 180) << "the page moved up by the offset";
  const auto text = sim.ax().copyAttribute(sim.el("notes"), "AXValue");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text.value.get<std::string>(), "a\n");
}

// Command-N of the application's own reaction answers that combination only; the letter alone
// types, a combination with one modifier more does nothing; and with no focused element the
// combination still reaches the application.
TEST(SimTyping, AKeyReactionWithModifiersAnswersOnlyItsCombinationFocusedOrNot) {
  Sim sim(scene(
      R"("focus": "field", "element": {"reactions": [{"input": "key", "code": 45, "modifiers": ["command"],
      "do": [{"set": {"element": "other", "attribute": "AXValue", "value": "새 창"}}]}]},)",
      R"([{"at": 0.1, "key": {"code": 45, "text": "n"}},
                    {"at": 0.2, "key": {"code": 45, "text": "n", "modifiers": ["command", "shift"]}},
                    {"at": 0.3, "set": {"element": "field", "attribute": "AXFocused", "value": false}},
                    {"at": 0.4, "key": {"code": 45, "text": "n", "modifiers": ["command"]}}])"));
  auto value = [&](std::string_view id) {
    const auto v = sim.ax().copyAttribute(sim.el(id), "AXValue");
    return v.ok() && v.value.get<std::string>() ? *v.value.get<std::string>() : std::string("?");
  };
  sim.sleep(0.35);
  EXPECT_EQ(value("field"), "n");
  EXPECT_EQ(value("other"), "");
  sim.sleep(0.1);
  EXPECT_EQ(value("other"), "새 창");
  EXPECT_EQ(value("field"), "n");
}

TEST(SimTyping, AnApplicationWithoutFocusNoticesMovesItsFocusSilently) {
  for (const bool notices : {true, false}) {
    Sim sim(scene(notices ? "" : R"("focusNotices": false,)"));
    std::vector<std::string> told;
    auto made = sim.ax().createObserver(501, [&](const ax::Element&, std::string_view n) { told.emplace_back(n); });
    ASSERT_TRUE(made.ok());
    const ax::Element app = sim.ax().applicationElement(501);
    made.value->addNotification(app, "AXFocusedUIElementChanged");
    made.value->addNotification(app, "AXValueChanged");
    made.value->addSource(sim.runtime().mainLoop());
    sim.desktop().apply(Change::set(sim.el("other"), "AXFocused", true));
    sim.desktop().apply(Change::set(sim.el("other"), "AXValue", std::string("x")));
    sim.runtime().mainLoop().runOnce({.seconds = 0.1, .returnAfterSourceHandled = false});
    const auto focus = sim.ax().copyAttribute(app, "AXFocusedUIElement");
    ASSERT_TRUE(focus.ok());
    EXPECT_EQ(*focus.value.get<ax::Element>(), sim.el("other")) << "the focus moved either way";
    EXPECT_EQ(told, notices ? (std::vector<std::string>{"AXFocusedUIElementChanged", "AXValueChanged"})
                            : std::vector<std::string>{"AXValueChanged"});
  }
  EXPECT_NE(errorOf(scene(R"("focusNotices": "no",)")).find("focusNotices"), std::string::npos);
}

}  // namespace sim_typing_test
