// Scrolling a target into view under the virtual clock, with the host answering every announced
// step at once: where the element ends, each step's bar value, the animation's length, the
// attempt limit and each way it gives up with "not_visible".
#include "main/Reveal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PointerReadyHost.h"
#include "main/ControlPolicy.h"
#include "main/Pointer.h"

namespace tavrin {
namespace reveal_test {

using platform::Json;
using pointertest::hostLine;
using pointertest::onWill;
namespace ax = platform::ax;

struct Options {
  std::string os = "15.0";
  bool reduce = false;
  std::string vbar = R"("settable": ["AXValue"])";  // the vertical bar's keys besides its role
  std::string scroll = "[0, 0]";
  std::string vbarRole = "AXScrollBar";  // another role: the bar moves no content
  std::string timeline;
};

// Window 21 of 502 at [0, 0, 600, 400]; its scroll area shows [0, 0, 200, 100] of a 600 × 1000
// content; "loose" lies beyond the window's right edge in no scroll area.
std::string scene(const Options& o) {
  std::string answers;
  for (int k = 1; k <= 80; ++k) {
    answers += onWill(k, hostLine({{"op", "pointer-ready"}, {"id", 7}, {"sequence", k}, {"allow", true}}), 0) + ",";
  }
  const std::string bars = R"("attributes": {"AXVerticalScrollBar": {"element": "vbar"},
                                             "AXHorizontalScrollBar": {"element": "hbar"}},)";
  return R"({"version": 1, "selfPid": 900, "host": "timeline", "osVersion": ")" + o.os + R"(", "reduceMotion": )" +
         (o.reduce ? "true" : "false") + R"(, "applications": [
    {"pid": 501, "bundleId": "com.example.front", "active": true, "windows": [
      {"number": 11, "frame": [700, 500, 100, 100]}]},
    {"pid": 502, "bundleId": "com.example.back", "windows": [
      {"number": 21, "frame": [0, 0, 600, 400], "tree": {"id": "win", "children": [
        {"id": "area", "role": "AXScrollArea", "frame": [0, 0, 200, 100], "scroll": )" + o.scroll + ", " + bars +
         R"( "children": [
          {"id": "content", "role": "AXGroup", "frame": [0, 0, 600, 1000], "children": [
            {"id": "below", "role": "AXButton", "frame": [0, 600, 100, 20], "actions": {"AXScrollToVisible": 0}},
            {"id": "above", "role": "AXButton", "frame": [0, 0, 100, 20]},
            {"id": "beside", "role": "AXButton", "frame": [400, 40, 100, 20]},
            {"id": "shown", "role": "AXButton", "frame": [150, 40, 100, 20]},
            {"id": "stuck", "role": "AXButton", "frame": [0, 600, 100, 20], "actions": {"AXScrollToVisible": -25200}}]}]},
        {"id": "vbar", "role": ")" + o.vbarRole + R"(", )" + o.vbar + R"(},
        {"id": "hbar", "role": "AXScrollBar", "settable": ["AXValue"]},
        {"id": "loose", "role": "AXButton", "frame": [700, 10, 50, 20]}]}}]}],
    "timeline": [)" + answers + o.timeline + R"({"at": 100, "hostEnd": true}]})";
}

const Target BACK{"com.example.back"};
const Json REQUEST = {{"id", 7}, {"op", "act"}, {"bundle", "com.example.back"}, {"pointer", true}};

// Notes the bars' values each time a step of the scroll was sent.
class StepRecorder final : public platform::LineWriter {
 public:
  StepRecorder(pointertest::Host& host) : host_(host), base_(host.backend->platform().out) {}
  bool writeLine(std::string_view line) override {
    const Json parsed = Json::parse(line);
    if (parsed.value("phase", "") == "performed") {
      steps.push_back({value("vbar"), value("hbar"), host_.now()});
    }
    if (parsed.value("phase", "") == "will") wills.push_back(parsed);
    return base_.writeLine(line);
  }
  void seal() override { base_.seal(); }

  struct Step {
    double vertical, horizontal, at;
  };
  std::vector<Step> steps;
  std::vector<Json> wills;

 private:
  double value(const char* bar) {
    const ax::Result<ax::Value> v = host_.backend->platform().ax.copyAttribute(host_.el(bar), "AXValue");
    if (const double* d = v.value.get<double>()) return *d;
    return std::nan("");
  }
  pointertest::Host& host_;
  platform::LineWriter& base_;
};

// Reveals `target` in one request.
Json reveal(pointertest::Host& host, StepRecorder& recorder, const char* target) {
  platform::Platform p = platform::replaced(host.backend->platform(), {.out = &recorder});
  platform::Install install(p);
  return host.run(REQUEST, [&]() -> Json {
    Reveal::prepare(BACK, host.el("win"), host.el(target));
    return Json::object();
  });
}

std::optional<ax::Rect> frame(pointertest::Host& host, const char* id) {
  return Pointer::visibleFrame(host.el(id), host.el("win"));
}

// The eased share at step i of 16, written out from the easing rule.
double share(int i, int steps) {
  const double t = double(i) / steps;
  return 3 * t * t - 2 * t * t * t;
}

TEST(Reveal, ARowBelowScrollsIntoTheMiddleInSixteenEasedStepsOverTheirTime) {
  pointertest::Host host(scene({}));
  StepRecorder recorder(host);
  const Json reply = reveal(host, recorder, "below");
  ASSERT_EQ(reply["ok"], true) << reply;
  // The row's middle (610) meets the area's (50): the content moved 560 of its 900 points.
  EXPECT_EQ(frame(host, "below"), (ax::Rect{{0, 40}, {100, 20}}));
  const double goal = 560.0 / 900.0;
  ASSERT_EQ(recorder.steps.size(), 16u);
  EXPECT_NEAR(recorder.steps[0].vertical, goal * 0.01123046875, 1e-12);  // (1/16)² × (3 − 2/16)
  for (int i = 1; i <= 16; ++i) {
    EXPECT_NEAR(recorder.steps[size_t(i - 1)].vertical, goal * share(i, 16), 1e-9) << "step " << i;
    EXPECT_EQ(recorder.steps[size_t(i - 1)].horizontal, 0) << "step " << i;
  }
  // Distance 5.6 visible heights: 80 × 5.6 + 450 = 898 ms; step i starts once (i − 1)/16 of it passed.
  const double start = recorder.steps[0].at;
  for (int i = 2; i <= 16; ++i) {
    const double due = (i - 1) / 16.0 * 0.898;
    EXPECT_GE(recorder.steps[size_t(i - 1)].at - start, due - 1e-9) << "step " << i;
    EXPECT_LT(recorder.steps[size_t(i - 1)].at - start, due + 0.008 + 1e-9) << "step " << i;
  }
  // Each step was announced, the later ones as continuing; then the second attempt found it shown.
  ASSERT_EQ(recorder.wills.size(), 16u);
  EXPECT_FALSE(recorder.wills[0].contains("continuing"));
  for (size_t i = 1; i < 16; ++i) EXPECT_EQ(recorder.wills[i]["continuing"], true) << i;
  EXPECT_EQ(recorder.wills[0]["action"], "scroll");
  // The area's middle, where the host shows the scroll.
  EXPECT_EQ(recorder.wills[0]["point"], Json::array({100, 50}));
}

TEST(Reveal, EachDirectionEndsWhereTheAimPutsIt) {
  struct Case {
    const char* target;
    std::string scroll;
    ax::Rect shown;
    double vertical, horizontal;  // the bars' values at the end
  } cases[] = {
      {"below", "[0, 0]", {{0, 40}, {100, 20}}, 560.0 / 900, 0},
      // From 500 down, the row's middle would need -40: the bar stops at its least value.
      {"above", "[0, 500]", {{0, 0}, {100, 20}}, 0, 0},
      // Beside the area and overlapping it vertically: across, 350 of 400 points.
      {"beside", "[0, 0]", {{50, 40}, {100, 20}}, 0, 350.0 / 400},
  };
  for (const Case& c : cases) {
    pointertest::Host host(scene({.reduce = true, .scroll = c.scroll}));
    StepRecorder recorder(host);
    const Json reply = reveal(host, recorder, c.target);
    ASSERT_EQ(reply["ok"], true) << c.target << reply;
    EXPECT_EQ(frame(host, c.target), c.shown) << c.target;
    // Reduced motion: one step straight to the goal.
    ASSERT_EQ(recorder.steps.size(), 1u) << c.target;
    EXPECT_NEAR(recorder.steps[0].vertical, c.vertical, 1e-12) << c.target;
    EXPECT_NEAR(recorder.steps[0].horizontal, c.horizontal, 1e-12) << c.target;
  }
}

TEST(Reveal, ReducedMotionJumpsWithoutWaiting) {
  pointertest::Host host(scene({.reduce = true}));
  StepRecorder recorder(host);
  const Json reply = reveal(host, recorder, "below");
  ASSERT_EQ(reply["ok"], true);
  // Only the pause after the attempt: no step time.
  EXPECT_NEAR(host.now(), 0.040, 0.001);
}

TEST(Reveal, AShownElementIsLeftAloneAndNothingIsAnnounced) {
  for (const char* target : {"shown", "win", "content"}) {
    pointertest::Host host(scene({}));
    StepRecorder recorder(host);
    EXPECT_EQ(reveal(host, recorder, target)["ok"], true) << target;
    EXPECT_TRUE(recorder.wills.empty()) << target;
  }
}

TEST(Reveal, DurationGrowsWithDistanceUpToOneSecond) {
  EXPECT_EQ(Reveal::duration(0.5), 490);
  EXPECT_EQ(Reveal::duration(6.875), 1000);
  EXPECT_EQ(Reveal::duration(7), 1000);
  EXPECT_EQ(Reveal::duration(0), 450);
}

TEST(Reveal, TheScrollToVisibleActionServesWhereTheBarGivesNoAim) {
  pointertest::Host host(scene({.os = "26.0", .vbar = "\"attributes\": {}"}));
  StepRecorder recorder(host);
  const Json reply = reveal(host, recorder, "below");
  ASSERT_EQ(reply["ok"], true) << reply;
  EXPECT_TRUE(frame(host, "below"));
  EXPECT_EQ(recorder.wills.size(), 1u);
  EXPECT_EQ(recorder.steps.size(), 1u);
}

TEST(Reveal, GivesUpWithNotVisible) {
  const std::string removeArea =
      R"({"on": {"set": {"element": "vbar", "attribute": "AXValue"}, "n": 3}, "remove": "area"},)";
  const std::string removeTarget =
      R"({"on": {"set": {"element": "vbar", "attribute": "AXValue"}, "n": 3}, "remove": "below"},)";
  const std::string replaceBar =
      R"({"on": {"set": {"element": "vbar", "attribute": "AXValue"}, "n": 3},
          "set": {"element": "area", "attribute": "AXVerticalScrollBar", "value": {"element": "hbar"}}},)";
  struct Case {
    const char* name;
    Options options;
    const char* target;
    size_t steps;  // bar values set before it gave up
  } cases[] = {
      {"in no scroll area", {}, "loose", 0},
      {"bar not settable before 26", {.vbar = "\"attributes\": {}"}, "below", 0},
      {"no action on 26", {.os = "26.0", .vbar = "\"attributes\": {}", .scroll = "[0, 500]"}, "above", 0},
      {"the action fails", {.os = "26.0", .vbar = "\"attributes\": {}"}, "stuck", 0},
      {"the bar refuses its value", {.vbar = R"("settable": ["AXValue"], "setErrors": {"AXValue": -25200})"}, "below", 0},
      {"the layout is rebuilt", {.timeline = removeArea}, "below", 3},
      {"the bar is replaced", {.timeline = replaceBar}, "below", 3},
      {"the element goes", {.timeline = removeTarget}, "below", 3},
      // The bar moves no content and springs back: four attempts of one step each.
      {"still outside after four attempts",
       {.reduce = true,
        .vbar = R"("settable": ["AXValue"], "attributes": {"AXValue": 0.0}, "reactions": [{"set": "AXValue",
                   "do": [{"set": {"element": "vbar", "attribute": "AXValue", "value": 0.0}}]}])",
        .vbarRole = "AXValueIndicator"},
       "below", 4},
  };
  for (const Case& c : cases) {
    pointertest::Host host(scene(c.options));
    StepRecorder recorder(host);
    const Json reply = reveal(host, recorder, c.target);
    EXPECT_EQ(reply, (Json{{"id", 7},
                           {"ok", false},
                           {"code", "not_visible"},
                           {"error",
                            "대상이 목록/창의 보이는 영역 밖에 있어 선택·클릭·키 입력을 실행하지 않았다. app.read로 다시 "
                            "확인하고 검색 UI나 app.scroll로 대상을 드러낸 뒤 이어가라"}}))
        << c.name;
    EXPECT_EQ(recorder.steps.size(), c.steps) << c.name;
  }
}

// The click's own announcement waits until the scroll steps that show its target are done, and
// the sequence keeps rising across both.
TEST(RevealBeforeInput, AHiddenTargetIsScrolledIntoViewBeforeTheClickIsAnnounced) {
  pointertest::Host host(scene({.reduce = true}));
  StepRecorder recorder(host);
  platform::Platform p = platform::replaced(host.backend->platform(), {.out = &recorder});
  platform::Install install(p);
  const Json reply = host.run(REQUEST, [&]() -> Json {
    Pointer::before(BACK, host.el("win"), host.el("below"), "click", false);
    return Json{{"delivery", ControlPolicy::state().delivery}, {"attempted", ControlPolicy::state().attempted}};
  });
  ASSERT_EQ(reply["ok"], true) << reply;
  ASSERT_EQ(recorder.wills.size(), 2u);
  EXPECT_EQ(recorder.wills[0]["action"], "scroll");
  EXPECT_EQ(recorder.wills[0]["sequence"], 1);
  EXPECT_EQ(recorder.wills[1]["action"], "click");
  EXPECT_EQ(recorder.wills[1]["sequence"], 2);
  // The row's middle, where it lies once shown.
  EXPECT_EQ(recorder.wills[1]["point"], Json::array({50, 50}));
  // The scroll steps were sent, yet a successful reveal leaves no delivery behind.
  EXPECT_EQ(reply["result"], (Json{{"delivery", "not_sent"}, {"attempted", false}}));
}

TEST(RevealBeforeInput, ATargetScrolledAwayWhileTheHostAnsweredIsNotVisible) {
  pointertest::Host host(scene({.timeline = onWill(1, R"("set": {"element": "area", "attribute": "scroll", "value": {"point": [0, 500]}})") + ","}));
  const Json reply = host.run(REQUEST, [&]() -> Json {
    Pointer::before(BACK, host.el("win"), host.el("shown"), "click", false);
    return Json::object();
  });
  EXPECT_EQ(reply["code"], "not_visible");
}

// The reveal of a click that needs no announcement of its own runs only while the host shows
// its pointer.
TEST(RevealBeforeInput, PointerRevealRunsOnlyWithTheDisplay) {
  for (const bool pointer : {true, false}) {
    pointertest::Host host(scene({.reduce = true}));
    Json request = REQUEST;
    request["pointer"] = pointer;
    host.run(request, [&]() -> Json {
      Pointer::reveal(BACK, host.el("win"), host.el("below"));
      return Json::object();
    });
    EXPECT_EQ(frame(host, "below").has_value(), pointer) << pointer;
  }
}

}  // namespace reveal_test
}  // namespace tavrin
