// Scene loading is strict: every problem is refused with the path of the value at fault, and what
// loads keeps the scene's values, kinds and order.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/Scene.h"

namespace {

using platform::sim::Change;
using platform::sim::parseScene;
using platform::sim::SceneError;
namespace ax = platform::ax;

std::string errorOf(const std::string& text) {
  try {
    parseScene(text);
  } catch (const SceneError& e) {
    return e.what();
  }
  return "(loaded)";
}

// A scene with one application whose first window is `window`.
std::string withWindow(const std::string& window) {
  return R"({"version": 1, "applications": [{"pid": 7, "windows": [)" + window + "]}]}";
}

std::string withValue(const std::string& value) {
  return withWindow(R"({"frame": [0, 0, 10, 10], "tree": {"attributes": {"AXValue": )" + value + "}}}");
}

struct Refusal {
  std::string scene;
  std::string message;
};

TEST(SimScene, RefusesWithThePathOfTheProblem) {
  const Refusal cases[] = {
      {R"({"applications": []})", "the scene needs \"version\": 1"},
      {R"({"version": 2})", "version: this program reads scenes of version 1 only"},
      {R"({"version": "1"})", "version: this program reads scenes of version 1 only"},
      {R"({"version": 1.0})", "version: this program reads scenes of version 1 only"},
      {R"({"version": 1, "verison": 1})", "unknown key \"verison\""},
      {R"({"version": 1, "applications": [{"pid": 7, "windows": [{"frame": [0, 0, 1, 1]},
          {"frame": [0, 0, 1, 1], "tree": {"children": [{}, {}, {"titel": "x"}]}}]}]})",
       "applications[0].windows[1].tree.children[2]: unknown key \"titel\""},
      {R"({"version": 1, "applications": [{"pid": "7"}]})",
       "applications[0].pid: expected an integer, not a string"},
      {R"({"version": 1, "applications": [{"pid": 7.0}]})",
       "applications[0].pid: expected an integer, not a number with a fraction"},
      {R"({"version": 1, "applications": [{"pid": 0}]})", "applications[0].pid: must be at least 1"},
      {R"({"version": 1, "applications": [{"pid": 18446744073709551615}]})",
       "applications[0].pid: must be at most 2147483647"},
      {R"({"version": 1, "applications": [{"pid": 7, "latency": 1e400}]})", "not JSON: "},
      {R"({"version": 1, "applications": [{"pid": 7, "latency": -1}]})",
       "applications[0].latency: must not be negative"},
      {R"({"version": 1, "applications": [{"pid": 7, "hung": 1}]})",
       "applications[0].hung: expected true or false, not an integer"},
      {R"({"version": 1, "applications": {"pid": 7}})", "applications: expected an array, not an object"},
      {withWindow(R"({"frame": [0, 0, 10]})"),
       "applications[0].windows[0].frame: expected an array of 4 numbers"},
      {withWindow(R"({"frame": [0, 0, 10, -1]})"),
       "applications[0].windows[0].frame: width and height must not be negative"},
      {withWindow(R"({"frame": [0, "0", 10, 10]})"),
       "applications[0].windows[0].frame[1]: expected a number, not a string"},
      {withWindow(R"({"title": "x"})"), "applications[0].windows[0]: a window needs a \"frame\""},
      {withWindow(R"({"frame": [0, 0, 1, 1], "number": 4294967296})"),
       "applications[0].windows[0].number: must be at most 4294967295"},
      {withWindow(R"({"frame": [0, 0, 1, 1], "alpha": 1.5})"),
       "applications[0].windows[0].alpha: must lie between 0 and 1"},
      {withWindow(R"({"frame": [0, 0, 1, 1], "tree": {"title": "x"}})"),
       "applications[0].windows[0].tree: \"title\" of a window belongs to the window, not its tree"},
      {withWindow(R"({"frame": [0, 0, 1, 1], "tree": {"errors": {"AXTitle": 0}}})"),
       "applications[0].windows[0].tree.errors.AXTitle: an error code is not 0"},
      {withWindow(R"({"frame": [0, 0, 1, 1], "tree": {"actions": {"AXPress": 2147483648}}})"),
       "applications[0].windows[0].tree.actions.AXPress: must be at most 2147483647"},
      {withValue("[1, 2]"), "applications[0].windows[0].tree.attributes.AXValue: a plain array is ambiguous"},
      {withValue(R"({"integer": 1})"),
       "applications[0].windows[0].tree.attributes.AXValue: unknown value kind \"integer\""},
      {withValue(R"({"int": 1, "bool": true})"),
       "applications[0].windows[0].tree.attributes.AXValue: a typed value is an object with exactly one key"},
      {withValue(R"({"int": 1.5})"),
       "applications[0].windows[0].tree.attributes.AXValue.int: expected an integer, not a number with a "
       "fraction"},
      {withValue(R"({"range": [1, 2.5]})"),
       "applications[0].windows[0].tree.attributes.AXValue.range[1]: expected an integer"},
      {withValue(R"({"array": [1, {"point": [1]}]})"),
       "applications[0].windows[0].tree.attributes.AXValue.array[1].point: expected an array of 2 numbers"},
      {withValue(R"({"element": "nowhere"})"),
       "applications[0].windows[0].tree.attributes.AXValue.element: no element has the id \"nowhere\""},
      {R"({"version": 1, "applications": [{"pid": 7, "pid": 8}]})",
       "applications[0]: the key \"pid\" appears twice"},
      {R"({"version": 1, "applications": [{"pid": 7}, {"pid": 7}]})",
       "applications[1].pid: pid 7 is used twice"},
      {R"({"version": 1, "applications": [{"pid": 7, "windows": [{"number": 5, "frame": [0, 0, 1, 1]}]},
          {"pid": 8, "windows": [{"number": 5, "frame": [0, 0, 1, 1]}]}]})",
       "applications[1].windows[0].number: window number 5 is used twice"},
      {R"({"version": 1, "applications": [{"pid": 7, "active": true}, {"pid": 8, "active": true}]})",
       "applications[1].active: a second active application"},
      {withWindow(R"({"frame": [0, 0, 1, 1], "tree": {"id": "a", "children": [{"id": "a"}]}})"),
       "applications[0].windows[0].tree.children[0].id: the id \"a\" is used twice"},
      {R"({"version": 1, "session": {"locked": "yes"}})",
       "session.locked: expected true or false, not a string"},
      {R"({"version": 1, "permissions": {"camera": true}})", "permissions: unknown key \"camera\""},
      {R"({"version": 1, "timeline": [{"quit": 7}]})", "timeline[0]: a timeline item needs either \"at\" or \"on\""},
      {R"({"version": 1, "applications": [{"pid": 7}], "timeline": [{"at": 1, "quit": 7, "hang": 7}]})",
       "timeline[0]: a timeline item makes exactly one change"},
      {R"({"version": 1, "timeline": [{"at": 1}]})", "timeline[0]: a timeline item makes exactly one change"},
      {R"({"version": 1, "applications": [{"pid": 7}], "timeline": [{"at": 1, "quit": 8}]})",
       "timeline[0].quit: no application has pid 8"},
      {R"({"version": 1, "timeline": [{"at": 1, "remove": "ghost"}]})",
       "timeline[0].remove: no element has the id \"ghost\""},
      {R"({"version": 1, "applications": [{"pid": 7, "element": {"id": "app"}}],
          "timeline": [{"at": 1, "remove": "app"}]})",
       "timeline[0].remove: an application element is not removed; quit the application"},
      {R"({"version": 1, "timeline": [{"at": 1, "set": {"element": "x", "attribute": "AXValue"}}]})",
       "timeline[0].set: needs \"value\""},
      {R"({"version": 1, "applications": [{"pid": 7}], "timeline": [{"at": 2, "track": "t", "hang": 7},
          {"at": 3, "hang": 7}, {"at": 1, "track": "t", "unhang": 7}]})",
       "timeline[2].at: comes before the previous item of its track"},
      {R"({"version": 1, "session": null, "timeline": [{"at": 1, "session": "lock"}]})",
       "timeline[0].session: the scene has no login session to lock"},
      {R"({"version": 1, "timeline": [{"at": 1, "grant": "microphone"}]})",
       "timeline[0].grant: expected \"accessibility\" or \"screenCapture\", not \"microphone\""},
      {R"({"version": 1, "timeline": [{"at": 1, "desktop": "2"}]})",
       "timeline[0].desktop: expected an integer, not a string"},
      {R"({"version": 1,)", "not JSON: "},
      {R"([{"version": 1}])", "expected an object, not an array"},
  };
  for (const auto& c : cases) {
    std::string got = errorOf(c.scene);
    EXPECT_EQ(got.substr(0, c.message.size()), c.message) << c.scene;
  }
}

TEST(SimScene, ClockStartsAtTheDefaultsUnlessTheSceneSetsThem) {
  auto plain = parseScene(R"({"version": 1})");
  EXPECT_EQ(plain.uptime, 100000);
  EXPECT_EQ(plain.wallClock, 1798761600);
  auto set = parseScene(R"({"version": 1, "uptime": 5.5, "wallClock": 1700000000})");
  EXPECT_EQ(set.uptime, 5.5);
  EXPECT_EQ(set.wallClock, 1700000000);
}

TEST(SimScene, NodesAreNumberedPerProcessInSceneOrderAndActionsKeepTheirOrder) {
  auto scene = parseScene(R"({"version": 1, "applications": [
    {"pid": 7, "element": {"id": "app"}, "windows": [
      {"frame": [0, 0, 1, 1], "tree": {"id": "w1", "children": [{"id": "a", "children": [{"id": "a1"}]}, {"id": "b"}]}},
      {"frame": [0, 0, 1, 1], "tree": {"id": "w2", "actions": {"AXShowMenu": -25206, "AXPress": 0, "AXCancel": -25208}}}]},
    {"pid": 9, "windows": [{"frame": [0, 0, 1, 1], "tree": {"id": "other"}}]}]})");
  const std::pair<const char*, ax::Element> expected[] = {{"app", {7, 0}},  {"w1", {7, 1}}, {"a", {7, 2}},
                                                          {"a1", {7, 3}},   {"b", {7, 4}},  {"w2", {7, 5}},
                                                          {"other", {9, 1}}};
  for (const auto& [id, element] : expected) EXPECT_EQ(scene.ids.at(id), element) << id;
  const auto& actions = scene.applications[0].windows[1].tree.actions;
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0], std::make_pair(std::string("AXShowMenu"), ax::Error::kActionUnsupported));
  EXPECT_EQ(actions[1], std::make_pair(std::string("AXPress"), ax::Error::kSuccess));
  EXPECT_EQ(actions[2], std::make_pair(std::string("AXCancel"), ax::Error::kNotImplemented));
}

TEST(SimScene, ElementReferencesMayPointForwardAndResolveToHandles) {
  auto scene = parseScene(R"({"version": 1, "applications": [
    {"pid": 7, "windows": [{"frame": [0, 0, 1, 1], "tree": {"id": "w", "attributes": {
      "AXLinkedUIElements": {"array": [{"element": "later"}, {"element": "w"}]}}}}]},
    {"pid": 8, "windows": [{"frame": [0, 0, 1, 1], "tree": {"id": "later"}}]}],
    "timeline": [{"at": 0.5, "set": {"element": "later", "attribute": "AXTitleUIElement", "value": {"element": "w"}}}]})");
  EXPECT_EQ(scene.applications[0].windows[0].tree.attributes.at("AXLinkedUIElements"),
            ax::Value(ax::Array{ax::Element{8, 1}, ax::Element{7, 1}}));
  const Change& c = scene.timeline[0].change;
  EXPECT_EQ(c.kind, Change::Kind::kSet);
  EXPECT_EQ(c.element, (ax::Element{8, 1}));
  EXPECT_EQ(c.value, ax::Value(ax::Element{7, 1}));
}

TEST(SimScene, TheDefaultSceneLoads) {
  auto scene = parseScene(platform::sim::kDefaultScene);
  int active = 0;
  for (const auto& app : scene.applications) active += app.active;
  EXPECT_EQ(active, 1);
  EXPECT_TRUE(scene.accessibilityTrusted);
  EXPECT_TRUE(scene.screenCaptureGranted);
  EXPECT_GE(scene.applications.size(), 1u);
}

}  // namespace
