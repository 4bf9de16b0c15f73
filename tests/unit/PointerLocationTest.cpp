// Where an input lands: the element a key press goes to, the caret or the middle of what shows,
// and whether the host's input snapshot allows acting while the target is in front.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ProgramFixture.h"
#include "main/Pointer.h"

namespace tavrin {
namespace pointer_location_test {

using platform::Json;
namespace ax = platform::ax;

std::string scene() {
  return R"({"version": 1, "applications": [{"pid": 901, "windows": [
    {"number": 1, "frame": [0, 0, 500, 400], "tree": {"id": "win", "children": [
      {"id": "r1", "role": "AXRow", "frame": [10, 10, 100, 20]},
      {"id": "r2", "role": "AXRow", "frame": [10, 30, 100, 20]},
      {"id": "one", "role": "AXTable", "frame": [0, 0, 200, 100],
       "attributes": {"AXSelectedRows": {"array": [{"element": "r1"}]}}},
      {"id": "two", "role": "AXTable", "attributes": {"AXSelectedRows": {"array": [{"element": "r1"}, {"element": "r2"}]}}},
      {"id": "none", "role": "AXOutline"},
      {"id": "kids", "role": "AXList", "attributes": {"AXSelectedRows": {"array": []},
                                                     "AXSelectedChildren": {"array": [{"element": "r2"}]}}},
      {"id": "cells", "role": "AXBrowser", "attributes": {"AXSelectedCells": {"array": [{"element": "r1"}]}}},
      {"id": "group", "role": "AXGroup", "frame": [0, 0, 50, 50], "attributes": {"AXSelectedRows": {"array": [{"element": "r1"}]}}},
      {"id": "caret", "role": "AXTextField", "frame": [10, 200, 200, 24],
       "attributes": {"AXValue": "hello", "AXSelectedTextRange": {"range": [2, 0]}}},
      {"id": "word", "role": "AXTextField", "frame": [10, 240, 200, 24],
       "attributes": {"AXValue": "hello", "AXSelectedTextRange": {"range": [1, 3]}}},
      {"id": "wide", "role": "AXTextField", "frame": [10, 280, 200, 24],
       "attributes": {"AXSelectedTextRange": {"range": [0, 0]}, "AXBoundsForRange": {"rect": [20, 284, 3, 16]}}},
      {"id": "thin", "role": "AXTextField", "frame": [10, 280, 200, 24],
       "attributes": {"AXSelectedTextRange": {"range": [0, 0]}, "AXBoundsForRange": {"rect": [20, 284, 2, 16]}}},
      {"id": "off", "role": "AXTextField", "frame": [10, 320, 200, 24],
       "attributes": {"AXSelectedTextRange": {"range": [0, 0]}, "AXBoundsForRange": {"rect": [300, 324, 1, 16]}}},
      {"id": "hidden", "role": "AXButton", "frame": [600, 10, 10, 10]}]}},
    {"number": 2, "frame": [600, 0, 100, 100], "tree": {"id": "other", "children": [
      {"id": "elsewhere", "role": "AXButton", "frame": [610, 10, 20, 20]}]}}]}]})";
}

class PointerLocation : public simtest::ProgramTest {
 protected:
  PointerLocation() : ProgramTest(scene()) {}
};

TEST_F(PointerLocation, AKeyPressGoesToTheOneSelectedRowChildOrCell) {
  struct Case {
    const char* element;
    const char* action;
    const char* target;  // nullptr: none
  } cases[] = {
      {"one", "key", "r1"},     {"two", "key", nullptr},   {"none", "key", nullptr}, {"kids", "key", "r2"},
      {"cells", "key", "r1"},   {"group", "key", "group"}, {"one", "click", "one"},  {"one", "type", "one"},
      {"caret", "key", "caret"},
  };
  for (const Case& c : cases) {
    const std::optional<ax::Element> expected = c.target ? std::optional(el(c.target)) : std::nullopt;
    EXPECT_EQ(Pointer::targetElement(el(c.element), c.action), expected) << c.element << " " << c.action;
  }
  EXPECT_EQ(Pointer::targetElement(std::nullopt, "key"), std::nullopt);
}

TEST_F(PointerLocation, TheCaretWhereABareOneShowsElseTheMiddleOfWhatShows) {
  struct Case {
    const char* element;
    const char* action;
    std::optional<ax::Point> point;
    bool caret;
  } cases[] = {
      // "hello" with the caret after "he": 4 points in, two characters of 7, the 16-point line centred.
      {"caret", "type", ax::Point{28, 212}, true},
      {"caret", "key", ax::Point{28, 212}, true},
      {"caret", "click", ax::Point{110, 212}, false},
      {"word", "type", ax::Point{110, 252}, false},
      {"wide", "type", ax::Point{110, 292}, false},
      {"thin", "type", ax::Point{21, 292}, true},
      {"off", "type", ax::Point{110, 332}, false},
      {"one", "key", ax::Point{60, 20}, false},  // the selected row's middle
      {"two", "key", std::nullopt, false},
      {"hidden", "click", std::nullopt, false},
      {"elsewhere", "click", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const Pointer::Location at = Pointer::location(el(c.element), el("win"), c.action);
    EXPECT_EQ(at.point, c.point) << c.element << " " << c.action;
    EXPECT_EQ(at.caret, c.caret) << c.element << " " << c.action;
  }
}

TEST_F(PointerLocation, TheHostsSnapshotAllowsForegroundInputOnlyWhenItStillHolds) {
  struct Case {
    const char* name;
    bool enabled;
    std::optional<Json> snapshot;
    bool allowed;
  } cases[] = {
      {"matching", true, Json{{"pid", 901}, {"keys", 0}, {"clicks", 0}, {"scrolls", 0}}, true},
      {"pointer events off", false, Json{{"pid", 901}, {"keys", 0}, {"clicks", 0}, {"scrolls", 0}}, false},
      {"no snapshot", true, std::nullopt, false},
      {"empty snapshot", true, Json::object(), false},
      {"pid as text", true, Json{{"pid", "901"}, {"keys", 0}, {"clicks", 0}}, false},
      {"pid with a fraction", true, Json{{"pid", 901.7}, {"keys", 0}, {"clicks", 0}}, true},
      {"pid beyond 32 bits", true, Json{{"pid", 4294968197}, {"keys", 0}, {"clicks", 0}}, false},
      {"pid 1e300", true, Json{{"pid", 1e300}, {"keys", 0}, {"clicks", 0}}, false},
      {"another pid", true, Json{{"pid", 902}, {"keys", 0}, {"clicks", 0}}, false},
      {"no keys", true, Json{{"pid", 901}, {"clicks", 0}}, false},
      {"no clicks", true, Json{{"pid", 901}, {"keys", 0}}, false},
      {"keys as text", true, Json{{"pid", 901}, {"keys", "0"}, {"clicks", 0}}, true},
      {"a key since", true, Json{{"pid", 901}, {"keys", 1}, {"clicks", 0}}, false},
      {"a click since", true, Json{{"pid", 901}, {"keys", 0}, {"clicks", 1}}, false},
      {"a scroll since", true, Json{{"pid", 901}, {"keys", 0}, {"clicks", 0}, {"scrolls", 2}}, false},
  };
  for (const Case& c : cases) {
    Pointer::state().enabled = c.enabled;
    Pointer::state().foreground = c.snapshot;
    EXPECT_EQ(Pointer::allowsForeground(901), c.allowed) << c.name;
  }
}

}  // namespace pointer_location_test
}  // namespace tavrin
