// What the user can really see of an element: its frame clipped by its window and by the scroll
// areas and clip views above it, and the test of a usable rectangle.
#include "main/Pointer.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "ProgramFixture.h"
#include "platform/sim/Scene.h"

namespace tavrin {
namespace pointer_test {

using platform::ax::Element;
using platform::ax::Rect;
using platform::ax::Size;
using platform::ax::Value;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PointerValid, FiniteWithPositiveWidthAndHeight) {
  struct Case {
    Rect rect;
    bool valid;
  };
  const Case cases[] = {
      {{{0, 0}, {1, 1}}, true},       {{{-50, -20}, {0.5, 1e9}}, true}, {{{0, 0}, {0, 10}}, false},
      {{{0, 0}, {10, 0}}, false},     {{{0, 0}, {-1, 10}}, false},      {{{0, 0}, {10, -1}}, false},
      {{{kNaN, 0}, {10, 10}}, false}, {{{0, -kInf}, {10, 10}}, false},  {{{0, 0}, {kInf, 10}}, false},
      {{{0, 0}, {10, kNaN}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pointer::valid(c.rect), c.valid)
        << c.rect.origin.x << " " << c.rect.origin.y << " " << c.rect.size.width << " " << c.rect.size.height;
  }
}

// One window at [0, 0, 500, 400] holding elements inside and outside scroll areas, clip views and
// groups; "deep24" and "deep25" lie 24 and 25 levels below the scroll areas that would clip them.
std::string scene() {
  auto chain = [](const std::string& name, int groups) {
    std::string open, close;
    for (int i = 0; i < groups; ++i) {
      open += R"({"role": "AXGroup", "children": [)";
      close += "]}";
    }
    return R"({"id": ")" + name +
           R"(Area", "role": "AXScrollArea", "frame": [0, 0, 100, 100], "children": [)" + open +
           R"({"id": ")" + name + R"(", "role": "AXButton", "frame": [50, 50, 100, 100]})" + close + "]}";
  };
  return R"({"version": 1, "applications": [{"pid": 901, "windows": [
    {"number": 1, "frame": [0, 0, 500, 400], "tree": {"id": "win", "children": [
      {"id": "inside", "role": "AXButton", "frame": [10, 10, 100, 20]},
      {"id": "straddle", "role": "AXButton", "frame": [450, 380, 100, 50]},
      {"id": "outside", "role": "AXButton", "frame": [600, 10, 10, 10]},
      {"id": "edge", "role": "AXButton", "frame": [500, 10, 10, 10]},
      {"id": "zero", "role": "AXButton", "frame": [10, 10, 0, 20]},
      {"id": "frameless", "role": "AXButton"},
      {"id": "scroll", "role": "AXScrollArea", "frame": [0, 100, 300, 200], "children": [
        {"id": "shown", "role": "AXButton", "frame": [10, 150, 50, 20]},
        {"id": "cut", "role": "AXButton", "frame": [10, 280, 50, 40]},
        {"id": "scrolledOut", "role": "AXButton", "frame": [10, 350, 50, 20]},
        {"id": "clip", "role": "AXClipView", "frame": [0, 100, 100, 200], "children": [
          {"id": "narrow", "role": "AXButton", "frame": [50, 150, 100, 20]},
          {"id": "low", "role": "AXGroup", "frame": [0, 250, 100, 100], "children": [
            {"id": "clipped", "role": "AXButton", "frame": [0, 280, 60, 40]}]}]}]},
      {"id": "flat", "role": "AXScrollArea", "frame": [0, 0, 0, 400], "children": [
        {"id": "flatChild", "role": "AXButton", "frame": [10, 10, 10, 10]}]},
      {"id": "broken", "role": "AXScrollArea", "frame": [0, 0, 100, 100], "children": [
        {"id": "brokenChild", "role": "AXButton", "frame": [10, 10, 10, 10]}]},
      {"id": "unframed", "role": "AXScrollArea", "children": [
        {"id": "free", "role": "AXButton", "frame": [10, 10, 600, 10]}]},
      {"id": "group", "role": "AXGroup", "frame": [0, 0, 10, 10], "children": [
        {"id": "wide", "role": "AXButton", "frame": [0, 0, 100, 100]}]},
      )" +
         chain("deep24", 23) + ",\n      " + chain("deep25", 24) + R"(]}}]}]})";
}

class PointerTest : public simtest::ProgramTest {
 protected:
  PointerTest() : ProgramTest(scene()) {}
};

TEST_F(PointerTest, VisibleFrameClipsByWindowAndScrollViews) {
  struct Case {
    const char* id;
    std::optional<Rect> visible;
    const char* window = "win";
  };
  const Case cases[] = {
      {"inside", Rect{{10, 10}, {100, 20}}},
      {"straddle", Rect{{450, 380}, {50, 20}}},
      {"outside", std::nullopt},
      {"edge", std::nullopt},  // touches the window's edge, shows nothing
      {"zero", std::nullopt},
      {"frameless", std::nullopt},
      {"shown", Rect{{10, 150}, {50, 20}}},
      {"cut", Rect{{10, 280}, {50, 20}}},
      {"scrolledOut", std::nullopt},  // inside the window, scrolled out of its area
      {"narrow", Rect{{50, 150}, {50, 20}}},
      {"clipped", Rect{{0, 280}, {60, 20}}},  // a group between does not clip, the views above do
      {"flatChild", std::nullopt},            // a scroll area without width hides everything in it
      {"free", Rect{{10, 10}, {490, 10}}},    // a scroll area without a frame clips nothing
      {"wide", Rect{{0, 0}, {100, 100}}},
      {"deep24", Rect{{50, 50}, {50, 50}}},
      {"deep25", Rect{{50, 50}, {100, 100}}},  // too far below to be clipped
      {"win", Rect{{0, 0}, {500, 400}}},
      // The walk stops at the window it is given: the views above it do not count.
      {"clipped", Rect{{0, 280}, {60, 40}}, "low"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pointer::visibleFrame(el(c.id), el(c.window)), c.visible) << c.id << " in " << c.window;
  }
}

TEST_F(PointerTest, AScrollViewWhoseFrameIsNotFiniteHidesItsContent) {
  ASSERT_EQ(Pointer::visibleFrame(el("brokenChild"), el("win")), (Rect{{10, 10}, {10, 10}}));
  sim.desktop().apply(simtest::Change::set(el("broken"), "AXSize", Value(Size{kNaN, 100})));
  EXPECT_EQ(Pointer::visibleFrame(el("brokenChild"), el("win")), std::nullopt);
}

TEST_F(PointerTest, NothingOfAnElementOrWindowWithoutAUsableFrame) {
  sim.desktop().apply(simtest::Change::set(el("inside"), "AXSize", Value(Size{kInf, 20})));
  EXPECT_EQ(Pointer::visibleFrame(el("inside"), el("win")), std::nullopt);
  sim.desktop().apply(simtest::Change::set(el("win"), "AXSize", Value(Size{500, 0})));
  EXPECT_EQ(Pointer::visibleFrame(el("straddle"), el("win")), std::nullopt);
}

}  // namespace pointer_test
}  // namespace tavrin

namespace tavrin {
namespace pointer_test {

TEST(PointerHands, TheUsersButtonsAndCountersAndNeverThePrograms) {
  const std::string text = R"({"version": 1, "applications": [{"pid": 500, "active": true, "windows": [
    {"number": 7, "frame": [0, 0, 400, 300]}]}]})";
  simtest::Installed on(text);
  const platform::sim::Scene scene = platform::sim::parseScene(text);
  const auto user = [&](const char* change) {
    on.sim.desktop().apply(platform::sim::parseChange(platform::Json::parse(change), scene));
  };
  EXPECT_EQ(Pointer::hands(), (platform::Json{{"clicks", 0}, {"down", false}, {"keys", 0}, {"scrolls", 0}}));
  user(R"({"click": {"at": [10, 10]}})");
  user(R"({"click": {"at": [10, 10], "button": "right", "count": 2}})");
  user(R"({"click": {"at": [10, 10], "button": "other"}})");
  user(R"({"key": {"code": 0, "text": "a", "modifiers": ["shift"]}})");
  user(R"({"scroll": {"at": [10, 10], "vertical": 3}})");
  // A post at the HID tap counts in the session's state, not the user's own.
  platform::input::Event posted;
  posted.type = platform::input::kKeyDown;
  on.sim.events().postHid(posted);
  EXPECT_EQ(Pointer::hands(), (platform::Json{{"clicks", 4}, {"down", false}, {"keys", 1}, {"scrolls", 1}}));
  for (const char* button : {"left", "right", "other"}) {
    user((std::string(R"({"click": {"at": [10, 10], "only": "down", "button": ")") + button + R"("}})").c_str());
    EXPECT_TRUE(Pointer::hands()["down"].get<bool>()) << button;
    user((std::string(R"({"click": {"at": [10, 10], "only": "up", "button": ")") + button + R"("}})").c_str());
    EXPECT_FALSE(Pointer::hands()["down"].get<bool>()) << button;
  }
}

}  // namespace pointer_test
}  // namespace tavrin
