// The two element facts that reading and input share: the one-line label and the middle.
#include "main/Actions.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "ProgramFixture.h"

namespace tavrin {
namespace actions_test {

using platform::ax::Point;
using platform::ax::Size;
using platform::ax::Value;
using simtest::Call;

// 85 Hangul syllables: longer than a label may be, in characters as well as in bytes.
std::string longTitle() {
  std::string title;
  for (int i = 0; i < 85; ++i) title += "가";
  return title;
}

std::string scene() {
  return R"({"version": 1, "applications": [{"pid": 601, "windows": [
    {"number": 1, "frame": [0, 0, 500, 400], "tree": {"id": "win", "children": [
      {"id": "titled", "role": "AXButton", "title": "저장", "attributes": {"AXDescription": "설명", "AXValue": "값"}},
      {"id": "blankTitle", "role": "AXButton", "title": " \n ", "attributes": {"AXDescription": "설명"}},
      {"id": "valueOnly", "role": "AXTextField", "attributes": {"AXValue": "값"}},
      {"id": "number", "role": "AXSlider", "attributes": {"AXValue": 42}},
      {"id": "fraction", "role": "AXSlider", "attributes": {"AXValue": 0.5}},
      {"id": "truth", "role": "AXCheckBox", "attributes": {"AXValue": true}},
      {"id": "trimmed", "role": "AXButton", "title": "\r\n 다음 \t"},
      {"id": "lines", "role": "AXStaticText", "attributes": {"AXValue": "첫 줄\r\n둘째 줄"}},
      {"id": "long", "role": "AXStaticText", "title": ")" +
         longTitle() + R"("},
      {"id": "nothing", "role": "AXGroup"},
      {"id": "refusing", "role": "AXButton", "title": "저장", "batchError": -25205},
      {"id": "titleError", "role": "AXButton", "errors": {"AXTitle": -25204}, "attributes": {"AXDescription": "닫기"}},
      {"id": "styled", "role": "AXButton", "attributes": {"AXTitle": {"attributed": "굵게"}}},
      {"id": "emptyValue", "role": "AXButton", "attributes": {"AXTitle": null, "AXValue": ""}},
      {"id": "box", "role": "AXButton", "frame": [10, 20, 100, 50]},
      {"id": "half", "role": "AXButton", "frame": [0.5, 0.5, 1, 1]},
      {"id": "flat", "role": "AXButton", "frame": [10, 20, 0, 50]},
      {"id": "thin", "role": "AXButton", "frame": [10, 20, 100, 0]},
      {"id": "odd", "role": "AXButton", "frame": [10, 20, 100, 50]},
      {"id": "vast", "role": "AXButton", "frame": [1.5e308, 0, 1.5e308, 10]}]}}]}]})";
}

class ActionsTest : public simtest::ProgramTest {
 protected:
  ActionsTest() : ProgramTest(scene()) {}
};

TEST_F(ActionsTest, LabelIsTheFirstOfTitleDescriptionAndValueThatIsNotBlank) {
  struct Case {
    const char* id;
    std::string label;
  };
  const Case cases[] = {
      {"titled", "저장"},     {"blankTitle", "설명"},     {"valueOnly", "값"},
      {"number", "42"},       {"fraction", "0.5"},        {"truth", ""},  // a truth value has no text
      {"trimmed", "다음"},    {"lines", "첫 줄 둘째 줄"}, {"long", longTitle().substr(0, 80 * 3) + "…"},
      {"nothing", ""},        {"refusing", ""},  // the batched read was refused as a whole
      {"titleError", "닫기"}, {"styled", "굵게"},         {"emptyValue", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Actions::label(sim.el(c.id)), c.label) << c.id;
}

TEST_F(ActionsTest, LabelIsOneBatchedRead) {
  const auto element = sim.el("valueOnly");
  Actions::label(element);
  EXPECT_EQ(sim.desktop().calls(element, Call::kBatchedRead), 1);
  EXPECT_EQ(sim.desktop().calls(element, Call::kBatchedRead, "AXTitle"), 1);
  EXPECT_EQ(sim.desktop().calls(element, Call::kBatchedRead, "AXDescription"), 1);
  EXPECT_EQ(sim.desktop().calls(element, Call::kBatchedRead, "AXValue"), 1);
  EXPECT_EQ(sim.desktop().calls(element, Call::kRead), 0);
}

TEST_F(ActionsTest, CenterOfAFrameWithRoom) {
  sim.desktop().apply(simtest::Change::set(sim.el("odd"), "AXSize",
                                           Value(Size{std::numeric_limits<double>::quiet_NaN(), 50})));
  struct Case {
    const char* id;
    std::optional<Point> center;
  };
  const Case cases[] = {
      {"box", Point{60, 45}}, {"half", Point{1, 1}}, {"flat", std::nullopt},
      {"thin", std::nullopt}, {"odd", std::nullopt}, {"titled", std::nullopt},  // no frame at all
      {"vast", std::nullopt},  // its middle lies past the largest number
  };
  for (const Case& c : cases) EXPECT_EQ(Actions::center(sim.el(c.id)), c.center) << c.id;
}

}  // namespace actions_test
}  // namespace tavrin
