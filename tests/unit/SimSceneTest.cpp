// Scene loading is strict: every problem is refused with the path of the value at fault, and what
// loads keeps the scene's values, kinds and order.
#include <gtest/gtest.h>

#include <string>

#include "platform/Streams.h"
#include "platform/sim/Scene.h"

namespace sim_scene_test {

using platform::sim::Change;
using platform::sim::parseChange;
using platform::sim::parseScene;
using platform::sim::Scene;
using platform::sim::SceneApplication;
using platform::sim::SceneCompletion;
using platform::sim::SceneElement;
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

// The value `e` holds under `name`; empty, and a failure, when it holds none.
ax::Value attributeOf(const Scene& scene, const SceneElement& e, std::string_view name) {
  for (const auto& [id, value] : e.attributes) {
    if (scene.names.text(id) == name) return value;
  }
  ADD_FAILURE() << "no attribute " << name;
  return ax::Value();
}

// Where an element of `app`'s first window lies in global points: nodes keep their frames from the
// window's origin.
ax::Point globalOrigin(const SceneApplication& app, const SceneElement& e) {
  const ax::Point window = app.windows.at(0).frame.origin;
  return ax::Point{e.frame->origin.x + window.x, e.frame->origin.y + window.y};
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
      {withWindow(R"({"frame": [0, 0, 1, 1], "tree": {"children": [{"role": "AXList", "frame": [0, 0, 1, 1],
          "scroll": [0, 5]}]}})"),
       "applications[0].windows[0].tree.children[0].scroll: only an AXScrollArea with a frame scrolls"},
      {withWindow(
           R"({"frame": [0, 0, 1, 1], "tree": {"children": [{"role": "AXScrollArea", "scroll": [0, 5]}]}})"),
       "applications[0].windows[0].tree.children[0].scroll: only an AXScrollArea with a frame scrolls"},
      {withWindow(
           R"({"frame": [0, 0, 1, 1], "tree": {"children": [{"role": "AXScrollArea", "frame": [0, 0, 1, 1],
          "scroll": [0, "5"]}]}})"),
       "applications[0].windows[0].tree.children[0].scroll[1]: expected a number, not a string"},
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
      {R"({"version": 1, "installed": [{"bundleId": "a", "path": "x", "launch": {"dealy": 1}}]})",
       "installed[0].launch: unknown key \"dealy\""},
      {R"({"version": 1, "installed": [{"path": "x"}]})",
       "installed[0]: an installed application needs \"bundleId\""},
      {R"({"version": 1, "applications": [{"pid": 1, "signing": {"fail": "nope"}}]})",
       "applications[0].signing.fail: expected \"guest\", \"static\", \"information\" or \"notDictionary\", "
       "not \"nope\""},
      {R"({"version": 1, "processes": [{"pid": 3}, {"pid": 3}]})", "processes[1].pid: pid 3 is used twice"},
      {R"({"version": 1, "processes": [{"pid": 3, "cpu": -1}]})", "processes[0].cpu: must not be negative"},
      {R"({"version": 1, "timeline": [{"at": 1, "load": {"cpu": 5}}]})",
       "timeline[0].load: a load change needs \"pid\""},
      {R"({"version": 1, "memoryPressure": "high"})", "memoryPressure: expected an integer, not a string"},
      {R"({"version": 1, "timeline": [{"quit": 7}]})",
       "timeline[0]: a timeline item needs either \"at\" or \"on\""},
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
      // Generators.
      {withWindow(R"({"frame": [0, 0, 1, 1], "tree": {"children": [{"repeat": {"element": {}}}]}})"),
       "applications[0].windows[0].tree.children[0].repeat: a repeat needs a \"count\""},
      {withWindow(R"({"frame": [0, 0, 1, 1], "tree": {"children": [{"repeat": {"count": 1}}]}})"),
       "applications[0].windows[0].tree.children[0].repeat: a repeat needs \"element\""},
      {withWindow(
           R"({"frame": [0, 0, 1, 1], "tree": {"children": [{"repeat": {"count": 1, "element": {}, "each": 1}}]}})"),
       "applications[0].windows[0].tree.children[0].repeat: unknown key \"each\""},
      {withWindow(
           R"({"frame": [0, 0, 1, 1], "tree": {"children": [{"repeat": {"count": 1, "element": {}}, "id": "x"}]}})"),
       "applications[0].windows[0].tree.children[0]: unknown key \"id\""},
      {withWindow(
           R"({"frame": [0, 0, 1, 1], "tree": {"children": [{"repeat": {"count": -1, "element": {}}}]}})"),
       "applications[0].windows[0].tree.children[0].repeat.count: must be at least 0"},
      {withWindow(
           R"({"frame": [0, 0, 1, 1], "tree": {"children": [{"repeat": {"count": 1000001, "element": {}}}]}})"),
       "applications[0].windows[0].tree.children[0].repeat.count: must be at most 1000000"},
      {withWindow(
           R"({"frame": [0, 0, 1, 1], "tree": {"children": [{"repeat": {"count": 2, "element": {"id": "same"}}}]}})"),
       "applications[0].windows[0].tree.children[0].repeat.element.id: the id \"same\" is used twice"},
      {withWindow(
           R"({"frame": [0, 0, 1, 1], "tree": {"children": [{"repeat": {"count": 1, "element": {"title": "{nmae}"}}}]}})"),
       "applications[0].windows[0].tree.children[0].repeat.element.title: no generator around it fills "
       "{nmae}"},
      {withWindow(
           R"({"frame": [0, 0, 1, 1], "tree": {"children": [{"repeat": {"count": 1, "cycle": {"i": ["a"]}, "element": {}}}]}})"),
       "applications[0].windows[0].tree.children[0].repeat.cycle.i: a cycle's name is a word"},
      {withWindow(
           R"({"frame": [0, 0, 1, 1], "tree": {"children": [{"repeat": {"count": 1, "cycle": {"who": ["{i}", "{who}"]}, "element": {}}}]}})"),
       "applications[0].windows[0].tree.children[0].repeat.cycle.who[1]: a cycle's text may hold {i} and no "
       "other placeholder"},
      {withWindow(
           R"({"frame": [0, 0, 1, 1], "tree": {"children": [{"repeat": {"count": 1, "cycle": {"who": []}, "element": {}}}]}})"),
       "applications[0].windows[0].tree.children[0].repeat.cycle.who: a cycle needs at least one value"},
      {withWindow(
           R"({"frame": [0, 0, 1, 1], "tree": {"children": [{"repeat": {"count": 1, "element": {"attributes": {"AXIndex": {"int": "x{i}"}}}}}]}})"),
       "applications[0].windows[0].tree.children[0].repeat.element.attributes.AXIndex.int: \"x1\" is not an "
       "integer"},
      {withValue(R"({"int": "1"})"),
       "applications[0].windows[0].tree.attributes.AXValue.int: expected an integer, not a string"},
      // A copy names an element no copy made: the path is that of the very reference, not of the
      // one before or after it.
      {withWindow(R"({"frame": [0, 0, 1, 1], "tree": {"children": [{"id": "x1"},
          {"repeat": {"count": 3, "element": {"id": "row{i}", "attributes": {
            "AXTitleUIElement": {"element": "row{i}"}, "AXLinkedUIElements": {"array": [{"element": "x{i}"}]}}}}}]}})"),
       "applications[0].windows[0].tree.children[1].repeat.element.attributes.AXLinkedUIElements.array[0]"
       ".element: no element has the id \"x2\""},
      {withWindow(R"({"frame": [0, 0, 1, 1], "tree": {"children": [{"id": "x1"},
          {"repeat": {"count": 2, "element": {"reactions": [{"perform": "AXPress", "do": [{"remove": "x{i}"}]}]}}}]}})"),
       "applications[0].windows[0].tree.children[1].repeat.element.reactions[0].do[0].remove: no element has "
       "the id \"x2\""},
      {withWindow(R"({"frame": [0, 0, 1, 1], "tree": {"children": [
          {"repeat": {"count": 1, "element": {"reactions": [{"perform": "AXPress", "do": [{"add": "x{nmae}"}]}]}}}]}})"),
       "applications[0].windows[0].tree.children[0].repeat.element.reactions[0].do[0].add: no generator "
       "around it fills {nmae}"},
      {R"({"version": 1, "applications": [{"repeat": {"count": 3, "application": {"pid": 2147483646}}}]})",
       "applications[0].repeat.application.pid: the copy 2 would pass 2147483647"},
      {R"({"version": 1, "applications": [{"pid": 901}, {"repeat": {"count": 2, "application": {"pid": 900}}}]})",
       "applications[1].repeat.application.pid: pid 901 is used twice"},
      {R"({"version": 1, "applications": [{"repeat": {"count": 2, "application": {"pid": 9, "windows": [
          {"number": 5, "frame": [0, 0, 1, 1]}, {"number": 6, "frame": [0, 0, 1, 1]}]}}}]})",
       "applications[0].repeat.application.windows[0].number: window number 6 is used twice"},
      // Displays.
      {R"({"version": 1, "displays": []})", "displays: a desktop has at least one display"},
      {R"({"version": 1, "displays": [{"id": 1, "frame": [0, 0, 10, 10]}, {"id": 1, "frame": [10, 0, 10, 10]}]})",
       "displays[1].id: display 1 is used twice"},
      {R"({"version": 1, "displays": [{"id": 1, "frame": [10, 0, 100, 100]}]})",
       "displays[0].frame: the first display is the main one and starts at [0, 0]"},
      {R"({"version": 1, "displays": [{"id": 1, "frame": [0, 0, 0, 100]}]})",
       "displays[0].frame: a display has a width and a height above 0"},
      {R"({"version": 1, "displays": [{"id": 1, "frame": [0, 0, 10, 10], "scale": 0}]})",
       "displays[0].scale: must be above 0"},
      {R"({"version": 1, "displays": [{"id": 1, "frame": [0, 0, 10, 10], "hz": 60}]})",
       "displays[0]: unknown key \"hz\""},
      {R"({"version": 1, "displays": [{"id": 1}]})", "displays[0]: a display needs \"frame\""},
      {R"({"version": 1, "displays": [{"id": 0, "frame": [0, 0, 10, 10]}]})",
       "displays[0].id: must be at least 1"},
      // Window-list entries with gaps, and the reduced-motion setting.
      {withWindow(R"({"frame": [0, 0, 1, 1], "unlisted": ["title"]})"),
       "applications[0].windows[0].unlisted[0]: expected \"pid\", \"number\", \"layer\", \"alpha\" or "
       "\"bounds\", not \"title\""},
      {withWindow(R"({"frame": [0, 0, 1, 1], "unlisted": "alpha"})"),
       "applications[0].windows[0].unlisted: expected an array, not a string"},
      {R"({"version": 1, "reduceMotion": 1})", "reduceMotion: expected true or false, not an integer"},
      // The program's process ids.
      {R"({"version": 1, "selfPid": 0})", "selfPid: must be at least 1"},
      {R"({"version": 1, "parentPid": "1"})", "parentPid: expected an integer, not a string"},
      // Painted texts.
      {withWindow(R"({"frame": [0, 0, 1, 1], "paint": [{"frame": [0, 0, 1, 1]}]})"),
       "applications[0].windows[0].paint[0]: painted text needs \"text\""},
      {withWindow(R"({"frame": [0, 0, 1, 1], "paint": [{"text": "x", "frame": [0, 0, 1, 1], "size": 0}]})"),
       "applications[0].windows[0].paint[0].size: must be above 0"},
      {withWindow(R"({"frame": [0, 0, 1, 1], "paint": [{"text": "x", "frame": [0, 0, 1, 1], "font": "x"}]})"),
       "applications[0].windows[0].paint[0]: unknown key \"font\""},
      {withWindow(
           R"({"frame": [0, 0, 1, 1], "paint": [{"text": "x", "frame": [0, 0, 1, 1], "on": "ghost"}]})"),
       "applications[0].windows[0].paint[0].on: no element has the id \"ghost\""},
      {R"({"version": 1, "applications": [{"pid": 7, "windows": [{"frame": [0, 0, 1, 1],
          "paint": [{"text": "x", "frame": [0, 0, 1, 1], "on": "b"}]}]},
          {"pid": 8, "windows": [{"frame": [0, 0, 1, 1], "tree": {"children": [{"id": "b"}]}}]}]})",
       "applications[0].windows[0].paint: a text is painted on an element of its own application"},
      // The menu bar and the focus.
      {R"({"version": 1, "applications": [{"pid": 7, "menuBar": {"role": "AXMenu"}}]})",
       "applications[0].menuBar.role: a menu bar has the role AXMenuBar"},
      {R"({"version": 1, "applications": [{"pid": 7, "menuBar": {"children": [{"children": [{"titel": "x"}]}]}}]})",
       "applications[0].menuBar.children[0].children[0]: unknown key \"titel\""},
      {R"({"version": 1, "applications": [{"pid": 7, "focus": "ghost"}]})",
       "applications[0].focus: no element has the id \"ghost\""},
      {R"({"version": 1, "applications": [{"pid": 7, "focus": "b"},
          {"pid": 8, "windows": [{"frame": [0, 0, 1, 1], "tree": {"children": [{"id": "b"}]}}]}]})",
       "applications[0].focus: the focus is an element of the application itself"},
      {R"({"version": 1, "applications": [{"pid": 7, "focus": "w", "windows": [{"frame": [0, 0, 1, 1], "tree": {"id": "w"}}]}]})",
       "applications[0].focus: the focus is an element inside a window or the menu bar"},
      // URLs.
      {withValue(R"({"url": "example.com/a"})"),
       "applications[0].windows[0].tree.attributes.AXValue.url: expected an absolute URL with a scheme"},
      {withValue(R"({"url": ":x"})"),
       "applications[0].windows[0].tree.attributes.AXValue.url: expected an absolute URL with a scheme"},
      {withValue(R"({"url": 5})"),
       "applications[0].windows[0].tree.attributes.AXValue.url: expected a string"},
      {R"({"version": 1,)", "not JSON: "},
      {R"([{"version": 1}])", "expected an object, not an array"},
      // Refused as any JSON text is, whatever the loader's own parse would make of it.
      {std::string(R"({"version": 1})"
                   "\0x",
                   16),
       "not JSON: JSON text holds a NUL byte (byte 14)"},
      {"5", "not JSON: JSON text did not start with array or object"},
      {R"({"version": 1, "version": 2)", "not JSON: "},
      {R"({"version": 1, "description": )" + std::string(600, '[') + std::string(600, ']') + "}",
       "not JSON: JSON nested deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    std::string got = errorOf(c.scene);
    EXPECT_EQ(got.substr(0, c.message.size()), c.message) << c.scene;
  }
}

std::string withItem(const std::string& item) {
  return R"({"version": 1, "timeline": [)" + item + "]}";
}

std::string withReaction(const std::string& reaction) {
  return R"({"version": 1, "applications": [{"pid": 7, "element": {"reactions": [)" + reaction + "]}}]}";
}

TEST(SimScene, TheInputSectionTheUsersInputAndInputReactionsLoadStrictly) {
  const Refusal cases[] = {
      {R"({"version": 1, "input": {"tapsSeeProcessPosts": 1}})",
       "input.tapsSeeProcessPosts: expected true or false, not an integer"},
      {R"({"version": 1, "input": {"taps": {"passive": true}}})", "input.taps: unknown key \"passive\""},
      {R"({"version": 1, "input": {"fail": {"keys": [1]}}})", "input.fail: unknown key \"keys\""},
      {R"({"version": 1, "input": {"fail": {"key": [0]}}})", "input.fail.key[0]: must be at least 1"},
      {R"({"version": 1, "input": {"fail": {"key": 1}}})", "input.fail.key: expected an array, not an integer"},
      {withItem(R"({"at": 1, "click": {"at": [1]}})"), "timeline[0].click.at: expected an array of 2 numbers"},
      {withItem(R"({"at": 1, "click": {}})"), "timeline[0].click: a click needs \"at\""},
      {withItem(R"({"at": 1, "click": {"at": [1, 2], "button": "middle"}})"),
       "timeline[0].click.button: expected \"left\", \"right\" or \"other\", not \"middle\""},
      {withItem(R"({"at": 1, "click": {"at": [1, 2], "count": 4}})"), "timeline[0].click.count: must be at most 3"},
      {withItem(R"({"at": 1, "click": {"at": [1, 2], "only": "both"}})"),
       "timeline[0].click.only: expected \"down\" or \"up\", not \"both\""},
      {withItem(R"({"at": 1, "drag": {"from": [0, 0]}})"), "timeline[0].drag: a drag needs \"to\""},
      {withItem(R"({"at": 1, "drag": {"from": [0, 0], "to": [1, 1], "steps": 0}})"),
       "timeline[0].drag.steps: must be at least 1"},
      {withItem(R"({"at": 1, "key": {"text": "a"}})"), "timeline[0].key: a key needs \"code\""},
      {withItem(R"({"at": 1, "key": {"code": 65536}})"), "timeline[0].key.code: must be at most 65535"},
      {withItem(R"({"at": 1, "key": {"code": 1, "modifiers": ["cmd"]}})"),
       "timeline[0].key.modifiers[0]: expected \"command\", \"shift\", \"option\" or \"control\", not \"cmd\""},
      {withItem(R"({"at": 1, "scroll": {"at": [0, 0], "lines": 3}})"), "timeline[0].scroll: unknown key \"lines\""},
      {withItem(R"({"at": 1, "scroll": {"at": [0, 0], "vertical": 2147483648}})"),
       "timeline[0].scroll.vertical: must be at most 2147483647"},
      {withItem(R"({"at": 1, "move": [0, "1"]})"), "timeline[0].move[1]: expected a number, not a string"},
      {withItem(R"({"at": 1, "disableTaps": "now"})"),
       "timeline[0].disableTaps: expected \"timeout\" or \"userInput\", not \"now\""},
      {withItem(R"({"at": 1, "move": [1, 2], "click": {"at": [1, 2]}})"),
       "timeline[0]: a timeline item makes exactly one change"},
      {withReaction(R"({"input": "hover", "do": []})"),
       "applications[0].element.reactions[0].input: expected \"down\", \"press\", \"double\", \"key\", \"scroll\", \"drag\", "
       "\"drop\", \"activate\", \"deactivate\" or \"focus\", not \"hover\""},
      {withReaction(R"({"perform": "AXPress", "code": 36, "do": []})"),
       "applications[0].element.reactions[0].code: only a reaction to \"key\" names a key code"},
      {withReaction(R"({"input": "press", "code": 36, "do": []})"),
       "applications[0].element.reactions[0].code: only a reaction to \"key\" names a key code"},
      {withReaction(R"({"input": "press", "modifiers": ["command"], "do": []})"),
       "applications[0].element.reactions[0].modifiers: only a reaction to \"key\" names modifiers"},
      {withReaction(R"({"input": "key", "code": 45, "modifiers": ["command", "hyper"], "do": []})"),
       "applications[0].element.reactions[0].modifiers[1]: expected \"command\", \"shift\", \"option\" or "
       "\"control\", not \"hyper\""},
      {withReaction(R"({"input": "key", "do": [{"click": {"at": [1, 2]}}]})"),
       "applications[0].element.reactions[0].do[0]: the user and the system are not the application's to move"},
      {withReaction(R"({"input": "key", "do": [{"disableTaps": "timeout"}]})"),
       "applications[0].element.reactions[0].do[0]: the user and the system are not the application's to move"},
      // Named like a change but none: as long as one and beginning with the same letter.
      {withReaction(R"({"perform": "AXPress", "do": [{"hide": 7, "hids": 7}]})"),
       "applications[0].element.reactions[0].do[0]: unknown key \"hids\""},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.scene), c.message) << c.scene;

  const auto scene = parseScene(R"({"version": 1,
    "input": {"tapsSeeProcessPosts": true, "windowLocationSetter": false, "taps": {"listenOnly": false},
              "fail": {"focus": [2, 5]}},
    "applications": [{"pid": 7, "element": {"reactions": [{"input": "key", "code": 36, "do": []},
                                                          {"input": "key", "modifiers": ["option", "command"], "do": []}]}}],
    "timeline": [
      {"at": 1, "click": {"at": [1, 2], "button": "right", "count": 2, "only": "up"}},
      {"at": 1, "drag": {"from": [1, 2], "to": [3, 4]}},
      {"at": 1, "key": {"code": 0, "text": "A", "modifiers": ["shift", "command"]}},
      {"at": 1, "scroll": {"at": [5, 6], "horizontal": -3}},
      {"at": 1, "disableTaps": "userInput"}]})");
  EXPECT_TRUE(scene.input.tapsSeeProcessPosts);
  EXPECT_FALSE(scene.input.windowLocationSetter);
  EXPECT_TRUE(scene.input.activeTaps);
  EXPECT_FALSE(scene.input.listenOnlyTaps);
  EXPECT_EQ(scene.input.failures[size_t(platform::sim::Maker::kFocus)], (std::vector<int64_t>{2, 5}));
  EXPECT_TRUE(scene.input.failures[size_t(platform::sim::Maker::kActivation)].empty());
  EXPECT_EQ(scene.applications[0].nodes[0].rare().reactions[0].code, uint16_t(36));
  EXPECT_EQ(scene.applications[0].nodes[0].rare().reactions[0].modifiers, std::nullopt);
  EXPECT_EQ(scene.applications[0].nodes[0].rare().reactions[1].code, std::nullopt);
  EXPECT_EQ(scene.applications[0].nodes[0].rare().reactions[1].modifiers,
            uint64_t(0x180000));  // command and option
  const auto& click = scene.timeline[0].change;
  EXPECT_EQ(click.kind, Change::Kind::kClick);
  EXPECT_EQ(click.user.at, (ax::Point{1, 2}));
  EXPECT_EQ(click.user.button, 1u);
  EXPECT_EQ(click.user.count, 2);
  EXPECT_EQ(click.user.only, platform::sim::UserInput::Only::kUp);
  const auto& drag = scene.timeline[1].change.user;
  EXPECT_EQ(drag.to, (ax::Point{3, 4}));
  EXPECT_EQ(drag.count, 8);  // steps when the scene names none
  const auto& key = scene.timeline[2].change.user;
  EXPECT_EQ(key.text, "A");
  EXPECT_EQ(key.modifiers, uint64_t(0x120000));  // command and shift
  EXPECT_EQ(key.only, platform::sim::UserInput::Only::kBoth);
  EXPECT_EQ(scene.timeline[3].change.user.horizontal, -3);
  EXPECT_EQ(scene.timeline[3].change.user.vertical, 0);
  EXPECT_EQ(scene.timeline[4].change.notice, 0xFFFFFFFFu);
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
  const auto& app = scene.applications[0];
  const auto& actions = app.nodes.at(app.windows[1].root).rare().actions;
  ASSERT_EQ(actions.size(), 3u);
  auto named = [&](size_t k) {
    return std::make_pair(scene.names.text(actions[k].first), actions[k].second);
  };
  EXPECT_EQ(named(0), std::make_pair(std::string("AXShowMenu"), ax::Error::kActionUnsupported));
  EXPECT_EQ(named(1), std::make_pair(std::string("AXPress"), ax::Error::kSuccess));
  EXPECT_EQ(named(2), std::make_pair(std::string("AXCancel"), ax::Error::kNotImplemented));
}

// Each element knows its parent and window, lists only its live children, and lives only when
// nothing above it waits to be added.
TEST(SimScene, ElementsKnowTheirParentWindowChildrenAndWhetherTheyLive) {
  auto scene = parseScene(R"({"version": 1, "applications": [{"pid": 7, "windows": [
      {"frame": [100, 50, 300, 200], "tree": {"id": "w", "children": [
        {"id": "a", "frame": [110, 60, 10, 10], "children": [{"id": "a1"}]},
        {"id": "b", "later": true, "children": [{"id": "b1"}]}, {"id": "c"}]}},
      {"frame": [0, 0, 10, 10], "later": true, "tree": {"id": "d", "children": [{"id": "d1"}]}}],
    "menuBar": {"children": [{"id": "m1"}]}}]})");
  const auto& app = scene.applications.at(0);
  ASSERT_EQ(app.nodes.size(), 11u);
  EXPECT_EQ(app.menuBar, 9u);
  struct Expected {
    uint64_t node, parent;
    int window;
    bool alive;
    std::vector<uint64_t> children;
  };
  // Nodes: 1 w, 2 a, 3 a1, 4 b, 5 b1, 6 c, 7 d, 8 d1, 9 the menu bar, 10 m1.
  const Expected expected[] = {{1, 0, 0, true, {2, 6}}, {2, 1, 0, true, {3}}, {3, 2, 0, true, {}},
                               {4, 1, 0, false, {5}},   {5, 4, 0, false, {}}, {6, 1, 0, true, {}},
                               {7, 0, 1, false, {8}},   {8, 7, 1, false, {}}, {9, 0, -1, true, {10}},
                               {10, 9, -1, true, {}}};
  for (const Expected& e : expected) {
    const SceneElement& n = app.nodes.at(e.node);
    EXPECT_EQ(n.parent, e.parent) << e.node;
    EXPECT_EQ(n.window, e.window) << e.node;
    EXPECT_EQ(n.alive, e.alive) << e.node;
    EXPECT_EQ(n.children, e.children) << e.node;
  }
  EXPECT_EQ(app.windows.at(1).root, 7u);
  EXPECT_EQ(app.nodes.at(2).frame, (ax::Rect{{10, 10}, {10, 10}}));  // from the window's origin
}

TEST(SimScene, ElementReferencesMayPointForwardAndResolveToHandles) {
  auto scene = parseScene(R"({"version": 1, "applications": [
    {"pid": 7, "windows": [{"frame": [0, 0, 1, 1], "tree": {"id": "w", "attributes": {
      "AXLinkedUIElements": {"array": [{"element": "later"}, {"element": "w"}]}}}}]},
    {"pid": 8, "windows": [{"frame": [0, 0, 1, 1], "tree": {"id": "later"}}]}],
    "timeline": [{"at": 0.5, "set": {"element": "later", "attribute": "AXTitleUIElement", "value": {"element": "w"}}}]})");
  const auto& app = scene.applications[0];
  EXPECT_EQ(attributeOf(scene, app.nodes.at(app.windows[0].root), "AXLinkedUIElements"),
            ax::Value(ax::Array{ax::Element{8, 1}, ax::Element{7, 1}}));
  const Change& c = scene.timeline[0].change;
  EXPECT_EQ(c.kind, Change::Kind::kSet);
  EXPECT_EQ(c.element, (ax::Element{8, 1}));
  EXPECT_EQ(c.value, ax::Value(ax::Element{7, 1}));
}

TEST(SimScene, GeneratorsMakeCopiesWithTheirNumbersCyclesAndSteps) {
  auto scene = parseScene(R"({"version": 1, "applications": [
    {"repeat": {"count": 3, "from": 100, "cycle": {"kind": ["도우미 {i}번", "에이전트"]}, "application": {
      "pid": 900, "name": "{kind} {i}", "bundleId": "com.example.helper{i}",
      "windows": [{"number": 50, "title": "창 {i}", "frame": [0, 0, 10, 10]}]}}},
    {"pid": 7, "windows": [{"frame": [100, 100, 400, 300], "tree": {"children": [
      {"id": "list", "role": "AXList", "children": [
        {"repeat": {"count": 4, "step": [0, 20], "cycle": {"who": ["김", "이", "박"]}, "element": {
          "id": "row{i}", "role": "AXRow", "title": "{who}{i}", "frame": [100, 100, 400, 20],
          "attributes": {"AXIndex": {"int": "{i}"}, "AXLinkedUIElements": {"array": [{"element": "row{i}.text"}]}},
          "children": [{"id": "row{i}.text", "role": "AXStaticText", "frame": [110, 102, 50, 16],
                        "attributes": {"AXValue": "{ {i} }"}}]}}},
        {"repeat": {"count": 0, "element": {"id": "never"}}},
        {"id": "after", "role": "AXButton", "title": "{i}"}]},
      {"repeat": {"count": 2, "step": [100, 0], "cycle": {"col": ["A", "B"]}, "element": {
        "id": "col{i}", "role": "AXColumn", "frame": [0, 0, 100, 10], "children": [
          {"repeat": {"count": 2, "from": 0, "step": [0, 10], "element": {
            "id": "{col}{i}", "role": "AXCell", "frame": [0, 0, 100, 10]}}}]}}}]}}]}]})");
  ASSERT_EQ(scene.applications.size(), 4u);
  const char* names[] = {"도우미 100번 100", "에이전트 101", "도우미 102번 102"};
  for (int k = 0; k < 3; ++k) {
    const auto& app = scene.applications[size_t(k)];
    EXPECT_EQ(app.pid, 900 + k);
    EXPECT_EQ(app.name, names[k]);
    EXPECT_EQ(app.bundleId, "com.example.helper" + std::to_string(100 + k));
    EXPECT_EQ(app.windows.at(0).number, uint32_t(50 + k));
    EXPECT_EQ(app.windows.at(0).title, "창 " + std::to_string(100 + k));
  }
  const auto& app = scene.applications[3];
  auto node = [&](uint64_t id) -> const SceneElement& { return app.nodes.at(id); };
  const auto& root = node(app.windows[0].root);
  const auto& list = node(root.children.at(0));
  ASSERT_EQ(list.children.size(), 5u);  // four rows, nothing from the empty generator, then "after"
  const char* titles[] = {"김1", "이2", "박3", "김4"};
  for (int k = 0; k < 4; ++k) {
    const auto& row = node(list.children[size_t(k)]);
    const std::string id = "row" + std::to_string(k + 1);
    EXPECT_EQ(scene.ids.at(id), (ax::Element{7, list.children[size_t(k)]}));
    EXPECT_EQ(row.rare().title, titles[k]);
    ASSERT_TRUE(row.frame);
    EXPECT_EQ(globalOrigin(app, row), (ax::Point{100, 100.0 + 20 * k}));
    EXPECT_EQ(row.frame->size, (ax::Size{400, 20}));
    EXPECT_EQ(attributeOf(scene, row, "AXIndex"), ax::Value(int64_t(k + 1)));
    EXPECT_EQ(attributeOf(scene, row, "AXLinkedUIElements"),
              ax::Value(ax::Array{scene.ids.at(id + ".text")}));
    const auto& text = node(row.children.at(0));
    ASSERT_TRUE(text.frame);
    EXPECT_EQ(globalOrigin(app, text), (ax::Point{110, 102.0 + 20 * k}));
    EXPECT_EQ(text.frame->size, (ax::Size{50, 16}));
    EXPECT_EQ(attributeOf(scene, text, "AXValue"), ax::Value("{ " + std::to_string(k + 1) + " }"));
    // Copies are numbered like written elements: depth first, in order.
    EXPECT_EQ(scene.ids.at(id), (ax::Element{7, uint64_t(3 + 2 * k)}));
  }
  EXPECT_EQ(scene.ids.count("never"), 0u);
  EXPECT_EQ(node(list.children[4]).rare().title, "{i}");  // outside generators text stays as written
  // Nested generators: the inner {i} is the inner copy's, cycles of outer ones still fill, steps add.
  const std::pair<const char*, ax::Point> cells[] = {{"col1", {0, 0}}, {"col2", {100, 0}}, {"A0", {0, 0}},
                                                     {"A1", {0, 10}},  {"B0", {100, 0}},   {"B1", {100, 10}}};
  for (const auto& [id, origin] : cells) {
    const uint64_t wanted = scene.ids.at(id).node;
    bool found = false;
    for (size_t c = 1; c < root.children.size(); ++c) {
      const uint64_t column = root.children[c];
      if (column == wanted) found = globalOrigin(app, node(column)) == origin;
      for (uint64_t cell : node(column).children) {
        if (cell == wanted) found = globalOrigin(app, node(cell)) == origin;
      }
    }
    EXPECT_TRUE(found) << id;
  }
}

TEST(SimScene, AGeneratedReactionNamesTheElementsOfItsOwnCopy) {
  auto scene = parseScene(R"({"version": 1, "applications": [
    {"pid": 7, "windows": [{"frame": [0, 0, 100, 100], "tree": {"children": [
      {"repeat": {"count": 2, "element": {"id": "row{i}", "reactions": [{"set": "AXSelected", "do": [
        {"set": {"element": "row{i}.text", "attribute": "AXValue", "value": "{i}"}},
        {"remove": "row{i}.badge"}, {"add": "row{i}.more"}, {"choose": "item{i}"}]}],
        "children": [{"id": "row{i}.text"}, {"id": "row{i}.badge"}, {"id": "row{i}.more", "later": true}]}}}]}}],
     "menuBar": {"children": [{"repeat": {"count": 2, "element": {"id": "item{i}", "role": "AXMenuItem"}}}]}},
    {"repeat": {"count": 2, "application": {"pid": 10, "windows": [
      {"frame": [0, 0, 10, 10], "tree": {"id": "w{i}", "reactions": [{"perform": "AXRaise", "do": [{"open": "doc{i}"}]}]}},
      {"frame": [0, 0, 10, 10], "later": true, "tree": {"id": "doc{i}"}}]}}}]})");
  for (int k = 1; k <= 2; ++k) {
    const std::string n = std::to_string(k);
    const auto& rows = scene.applications[0].nodes;
    const auto& changes = rows.at(scene.ids.at("row" + n).node).rare().reactions.at(0).changes;
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].element, scene.ids.at("row" + n + ".text")) << k;
    EXPECT_EQ(changes[0].value, ax::Value(n)) << k;
    EXPECT_EQ(changes[1].element, scene.ids.at("row" + n + ".badge")) << k;
    EXPECT_EQ(changes[2].element, scene.ids.at("row" + n + ".more")) << k;
    EXPECT_EQ(changes[3].element, scene.ids.at("item" + n)) << k;
    const ax::Element window = scene.ids.at("w" + n);
    const auto& opens = scene.applications.at(size_t(k)).nodes.at(window.node).rare().reactions.at(0).changes;
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].element, scene.ids.at("doc" + n)) << k;
  }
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

constexpr std::string_view kBase = R"({"version": 1, "applications": [{"pid": 7, "windows": [
  {"number": 41, "frame": [0, 0, 10, 10], "tree": {"id": "w"}}]}]})";

TEST(SimScene, StreamAnswersLoadWithTheirDefaults) {
  const Scene plain = parseScene(kBase);
  EXPECT_FALSE(plain.capture.stream.output);
  EXPECT_EQ(plain.capture.stream.start.kind, SceneCompletion::Kind::kValue);

  const Scene s = parseScene(R"({"version": 1, "capture": {"stream": {"output": {"code": -3805},
      "start": {"after": 0.5, "error": {"code": 3, "domain": "D", "description": "no"}}}}})");
  ASSERT_TRUE(s.capture.stream.output);
  EXPECT_EQ(s.capture.stream.output->code, -3805);
  EXPECT_EQ(s.capture.stream.output->domain, platform::kCaptureErrorDomain);
  EXPECT_EQ(s.capture.stream.start.kind, SceneCompletion::Kind::kError);
  EXPECT_EQ(s.capture.stream.start.after, 0.5);
  EXPECT_EQ(s.capture.stream.start.error.domain, "D");
  EXPECT_EQ(s.capture.stream.start.error.description, "no");
}

TEST(SimScene, SharingStopsAndRenumberingsLoadWithTheirDefaults) {
  const Scene scene = parseScene(kBase);
  const Change user = parseChange(platform::Json::parse(R"({"stopSharing": {"window": 41}})"), scene);
  EXPECT_EQ(user.kind, Change::Kind::kStopSharing);
  EXPECT_EQ(user.number, 41u);
  EXPECT_EQ(user.error.code, platform::kCaptureUserStopped);
  EXPECT_EQ(user.error.domain, platform::kCaptureErrorDomain);
  const Change other =
      parseChange(platform::Json::parse(R"({"stopSharing": {"window": 41, "code": -3815, "domain": "X"}})"), scene);
  EXPECT_EQ(other.error.code, -3815);
  EXPECT_EQ(other.error.domain, "X");
  const Change renumber = parseChange(platform::Json::parse(R"({"renumber": {"window": "w", "number": 9}})"), scene);
  EXPECT_EQ(renumber.kind, Change::Kind::kRenumber);
  EXPECT_EQ(renumber.element, scene.ids.at("w"));
  EXPECT_EQ(renumber.number, 9u);
}

TEST(SimScene, AChangeNamingNoElementIsRefusedWithThePathOfTheName) {
  const Scene scene = parseScene(kBase);
  const std::pair<std::string, std::string> cases[] = {
      {R"({"remove": "ghost"})", "remove: no element has the id \"ghost\""},
      {R"({"set": {"element": "w", "attribute": "AXTitleUIElement", "value": {"element": "ghost"}}})",
       "set.value.element: no element has the id \"ghost\""},
  };
  for (const auto& [command, message] : cases) {
    std::string got = "(loaded)";
    try {
      parseChange(platform::Json::parse(command), scene);
    } catch (const SceneError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, message) << command;
  }
}

TEST(SimScene, StreamsStopsAndRenumberingsAreRefusedWithTheirPath) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"version": 1, "capture": {"stream": {"outptu": {"code": 1}}}})", "capture.stream: unknown key \"outptu\""},
      {R"({"version": 1, "capture": {"stream": {"output": {"domain": "D"}}}})", "capture.stream.output"},
      {R"({"version": 1, "capture": {"stream": {"start": {"never": false}}}})", "capture.stream.start.never"},
      {R"({"version": 1, "timeline": [{"at": 1, "stopSharing": {"code": 1}}]})", "timeline[0].stopSharing"},
      {R"({"version": 1, "timeline": [{"at": 1, "stopSharing": {"window": 0}}]})",
       "timeline[0].stopSharing.window: must be at least 1"},
      {R"({"version": 1, "timeline": [{"at": 1, "stopSharing": {"window": 1, "why": 2}}]})",
       "timeline[0].stopSharing: unknown key \"why\""},
      {R"({"version": 1, "timeline": [{"at": 1, "renumber": {"window": "nobody", "number": 2}}]})",
       "timeline[0].renumber.window"},
      {R"({"version": 1, "timeline": [{"at": 1, "renumber": {"number": 2}}]})", "timeline[0].renumber"},
  };
  for (const auto& [text, message] : cases) {
    const std::string got = errorOf(text);
    EXPECT_NE(got.find(message), std::string::npos) << text << "\n" << got;
  }
}

}  // namespace sim_scene_test

namespace sim_scene_test {

TEST(SimScene, RefusesScriptingTriggersRefersAndResourcesItCannotServe) {
  const Refusal cases[] = {
      {R"({"version": 1, "timeline": [{"on": {"scripting": "compile"}, "quit": 7}], "applications": [{"pid": 7}]})",
       "timeline[0].on.scripting: no scripting call \"compile\""},
      {R"({"version": 1, "applications": [{"pid": 7, "resources": ["a.sdef"]}]})",
       "applications[0].resources: needs a bundlePath"},
      {R"({"version": 1, "applications": [{"pid": 7, "dictionary": {"classes": [{"name": "w", "code": "cwin",
          "properties": [{"name": "p", "code": "pppp", "refers": {"pid": 8, "remote": "eppc://x"}}]}]}}]})",
       "applications[0].dictionary.classes[0].properties[0].refers: needs either \"pid\" or \"remote\""},
  };
  for (const Refusal& r : cases) EXPECT_EQ(errorOf(r.scene), r.message) << r.scene;
  EXPECT_EQ(errorOf(R"({"version": 1, "timeline": [{"on": {"scriptEvent": 7, "n": 3}, "quit": 7}],
                        "scripting": {"failures": ["duplicate"]},
                        "applications": [{"pid": 7, "bundlePath": "/A.app", "resources": ["A.sdef"]}]})"),
            "(loaded)");
}

}  // namespace sim_scene_test
