// Scrolling under the virtual clock through the op "scroll": which route serves each case and what
// it reports, the delivery state, the waits, the page actions asked for and the wheel events the
// list application received; and how the scroll area is found.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "main/Actions.h"
#include "main/tavrin-mac.h"

namespace tavrin {
namespace actions_scroll_test {

using platform::Json;
using platform::sim::Call;
using platform::sim::Delivered;
namespace input = platform::input;
namespace ax = platform::ax;

// The list application (502) runs behind the front one (501). Its window 21 holds the scroll area
// "area" (300 x 300 at [400, 130]) over a content group of `contentHeight` points, with a vertical
// bar "vbar" and a horizontal bar "hbar" beside it. Pieces are the test's to choose.
struct ListScene {
  std::string area = "";     // further keys of the area
  std::string vbar = "";     // further keys of the vertical bar
  std::string hbar = "";     // further keys of the horizontal bar
  std::string content = "";  // further children of the area after the content group
  double contentHeight = 1300;
  std::string top = "";  // further top-level keys
  std::string timeline = "";

  std::string scene() const {
    return R"({"version": 1, "selfPid": 900, )" + top + R"("applications": [
      {"pid": 501, "bundleId": "com.example.front", "active": true, "element": {"settable": ["AXFrontmost"]},
       "windows": [{"number": 11, "frame": [0, 0, 300, 200], "focused": true, "tree": {"id": "frontWin"}}]},
      {"pid": 502, "bundleId": "com.example.list", "name": "목록", "element": {"settable": ["AXFrontmost"]},
       "windows": [{"number": 21, "title": "List", "frame": [400, 100, 400, 400], "focused": true, "main": true,
         "tree": {"id": "win", "settable": ["AXMinimized", "AXMain"], "actions": {"AXRaise": 0}, "children": [
           {"id": "area", "role": "AXScrollArea", "frame": [400, 130, 300, 300], )" +
           area + R"(
            "attributes": {"AXVerticalScrollBar": {"element": "vbar"}, "AXHorizontalScrollBar": {"element": "hbar"}},
            "children": [{"id": "content", "role": "AXGroup", "frame": [400, 130, 300, )" +
           std::to_string(contentHeight) + R"(], "children": [
              {"id": "item", "role": "AXStaticText", "frame": [410, 140, 100, 20], "attributes": {"AXValue": "첫 줄"}}]})" +
           content + R"(]},
           {"id": "vbar", "role": "AXScrollBar", "frame": [700, 130, 15, 300] )" +
           vbar + R"(},
           {"id": "hbar", "role": "AXScrollBar", "frame": [400, 430, 300, 15] )" +
           hbar + R"(}]}}]}],
      "timeline": [)" +
           timeline + "]}";
  }
};

struct Reply {
  Json reply;
  double seconds = 0;  // the request's virtual time
};

class ScrollOp : public ::testing::Test {
 protected:
  void load(const ListScene& scene) {
    on.emplace(scene.scene());
    sim().desktop().startTimeline(nullptr);
  }
  simtest::Sim& sim() { return on->sim; }

  // The op with `keys` added to a request for the list application that carries an action id, so
  // that the reply tells the delivery state.
  Reply scroll(const std::string& keys) {
    const double start = sim().now();
    const std::string line = R"({"op": "scroll", "bundle": "com.example.list", "actionId": "a1")" +
                             (keys.empty() ? "" : ", " + keys) + "}";
    Json reply = Json::parse(handle(line));
    return Reply{std::move(reply), sim().now() - start};
  }

  double bar(std::string_view id) {
    const ax::Result<ax::Value> v = sim().ax().copyAttribute(sim().el(id), "AXValue");
    const double* d = v.ok() ? v.value.get<double>() : nullptr;
    return d ? *d : NAN;
  }
  int performs(std::string_view action) {
    return sim().desktop().calls(sim().el("area"), Call::kPerform, action);
  }
  int writes(std::string_view id) { return sim().desktop().calls(sim().el(id), Call::kSet, "AXValue"); }
  std::vector<Delivered> wheels() {
    std::vector<Delivered> out;
    for (const Delivered& d : sim().desktop().delivered(502)) {
      if (d.event.type == input::kScrollWheel) out.push_back(d);
    }
    return out;
  }

  std::optional<simtest::Installed> on;
};

const std::string SETTABLE = R"(, "settable": ["AXValue"])";
const std::string WIDE = R"(, {"id": "wide", "role": "AXGroup", "frame": [400, 130, 900, 10]})";

TEST_F(ScrollOp, TopSetsTheBarToItsEndAndWaits) {
  load({.area = R"("scroll": [0, 500],)", .vbar = SETTABLE});
  const Reply run = scroll(R"("dir": "top")");
  ASSERT_TRUE(run.reply["ok"].get<bool>()) << run.reply.dump();
  const Json& r = run.reply["result"];
  EXPECT_EQ(r["via"], "ax-bar");
  EXPECT_EQ(r["moved"], true);
  EXPECT_EQ(r["at"], "top");
  EXPECT_EQ(r["window"], "List");
  EXPECT_EQ(r["pid"], 502);
  EXPECT_EQ(run.reply["result"]["delivery"], "sent");
  EXPECT_DOUBLE_EQ(bar("vbar"), 0.0);
  EXPECT_GE(run.seconds, 0.25 - 1e-9);
  EXPECT_LT(run.seconds, 0.26);
  EXPECT_TRUE(wheels().empty());
}

TEST_F(ScrollOp, PageActionsRunOncePerPage) {
  load({.area = R"("actions": {"AXScrollDownByPage": 0},)", .vbar = SETTABLE});
  const Reply run = scroll(R"("dir": "down", "pages": 3)");
  ASSERT_TRUE(run.reply["ok"].get<bool>()) << run.reply.dump();
  const Json& r = run.reply["result"];
  EXPECT_EQ(r["via"], "ax-page");
  EXPECT_EQ(r["moved"], true);
  EXPECT_FALSE(r.contains("at")) << "three pages of 300 of 1000 end at 0.9";
  EXPECT_EQ(performs("AXScrollDownByPage"), 3);
  EXPECT_EQ(writes("vbar"), 0);
  EXPECT_NEAR(bar("vbar"), 0.9, 1e-12);
  EXPECT_EQ(run.reply["result"]["delivery"], "sent");
}

TEST_F(ScrollOp, AFailedFirstPageStopsThePagesAndStepsTheBar) {
  // The content reaches 1000 past the area: a page is 0.9 x 300 / 1000 = 0.27 of the bar.
  load({.area = R"("scroll": [0, 100], "actions": {"AXScrollDownByPage": -25200},)", .vbar = SETTABLE});
  const Reply run = scroll(R"("pages": 3)");
  ASSERT_TRUE(run.reply["ok"].get<bool>()) << run.reply.dump();
  const Json& r = run.reply["result"];
  EXPECT_EQ(r["via"], "ax-bar");
  EXPECT_EQ(r["moved"], true);
  EXPECT_EQ(performs("AXScrollDownByPage"), 1) << "no second page after the first refused";
  EXPECT_NEAR(bar("vbar"), 0.1 + 3 * 0.27, 1e-12);
  // 150 ms after the pages, 150 ms after the bar.
  EXPECT_GE(run.seconds, 0.3 - 1e-9);
  EXPECT_LT(run.seconds, 0.31);
  EXPECT_EQ(run.reply["result"]["delivery"], "sent");
}

TEST_F(ScrollOp, ASecondPageThatFailsAfterTheFirstLeavesTheResultPending) {
  load({.area = R"("actions": {"AXScrollDownByPage": 0},)",
        .vbar = SETTABLE,
        .timeline =
            R"({"on": {"perform": {"element": "area", "action": "AXScrollDownByPage"}}, "remove": "area"})"});
  const Reply run = scroll(R"("pages": 3)");
  EXPECT_FALSE(run.reply["ok"].get<bool>());
  EXPECT_EQ(run.reply["code"], "result_pending");
  EXPECT_EQ(run.reply["uncertain"], true);
  EXPECT_EQ(run.reply["delivery"], "maybe_sent");
  EXPECT_EQ(writes("vbar"), 0) << "no other route after a page went out";
  EXPECT_TRUE(wheels().empty());
}

// The user clicks into the list's window as the first page goes: the next page is not performed.
TEST_F(ScrollOp, TheUsersClickBetweenTwoPagesStopsThePages) {
  load({.area = R"("actions": {"AXScrollDownByPage": 0},)",
        .vbar = SETTABLE,
        .timeline = R"({"on": {"perform": {"element": "area", "action": "AXScrollDownByPage"}},
                        "click": {"at": [750, 450]}})"});
  const Reply run = scroll(R"("pages": 3)");
  EXPECT_EQ(run.reply["code"], "user_activity") << run.reply.dump();
  EXPECT_EQ(run.reply["delivery"], "maybe_sent");
  EXPECT_EQ(run.reply["uncertain"], true);
  EXPECT_EQ(performs("AXScrollDownByPage"), 1);
  EXPECT_NEAR(bar("vbar"), 0.3, 1e-12) << "one page of 300 of 1000";
  EXPECT_EQ(writes("vbar"), 0);
  EXPECT_TRUE(wheels().empty());
}

TEST_F(ScrollOp, TheBarStepEndsAtTheEnd) {
  // 1200 of content in 300: a page is 0.9 x 300 / 900 = 0.3; from 0.95 it ends at 1.
  load({.area = R"("scroll": [0, 855],)", .vbar = SETTABLE, .contentHeight = 1200});
  ASSERT_NEAR(bar("vbar"), 0.95, 1e-12);
  const Reply run = scroll(R"("dir": "down")");
  ASSERT_TRUE(run.reply["ok"].get<bool>()) << run.reply.dump();
  const Json& r = run.reply["result"];
  EXPECT_EQ(r["via"], "ax-bar");
  EXPECT_EQ(r["moved"], true);
  EXPECT_EQ(r["at"], "bottom");
  EXPECT_DOUBLE_EQ(bar("vbar"), 1.0);
}

TEST_F(ScrollOp, ContentNoTallerThanTheAreaStepsATenth) {
  // The tallest child is 200 high; a small child further down still lets the area scroll 710.
  load({.vbar = SETTABLE,
        .content = R"(, {"id": "far", "role": "AXStaticText", "frame": [400, 1130, 50, 10]})",
        .contentHeight = 200});
  const Reply run = scroll(R"("dir": "down")");
  ASSERT_TRUE(run.reply["ok"].get<bool>()) << run.reply.dump();
  EXPECT_EQ(run.reply["result"]["via"], "ax-bar");
  EXPECT_EQ(run.reply["result"]["moved"], true);
  EXPECT_FALSE(run.reply["result"].contains("at"));
  EXPECT_NEAR(bar("vbar"), 0.1, 1e-12);
}

TEST_F(ScrollOp, UpStepsTheBarBackAndStopsAtZero) {
  load({.area = R"("scroll": [0, 100],)", .vbar = SETTABLE});
  const Reply run = scroll(R"("dir": "UP", "pages": 5)");
  ASSERT_TRUE(run.reply["ok"].get<bool>()) << run.reply.dump();
  EXPECT_EQ(run.reply["result"]["at"], "top");
  EXPECT_DOUBLE_EQ(bar("vbar"), 0.0);
}

TEST_F(ScrollOp, WithoutABarToWriteTheWheelGoesToTheProcess) {
  // Content 1000 past the area downwards and 600 to the right, scrolled by 300 and 500.
  struct Case {
    const char* dir;
    int64_t vertical, horizontal;
    double bar;
    const char* at;  // nullptr: none
  } cases[] = {
      {"bottom", -2000, 0, 1.0, "bottom"},
      {"down", -12, 0, 0.62, nullptr},
      {"up", 12, 0, 0.38, nullptr},
      // Neither bar takes writes: horizontal lines ride on the second wheel.
      {"left", 0, 12, 0.3, nullptr},
      {"right", 0, -12, 0.7, nullptr},
  };
  for (const Case& c : cases) {
    load({.area = R"("scroll": [300, 500],)", .content = WIDE});
    const Reply run = scroll(std::string(R"("dir": ")") + c.dir + "\"");
    ASSERT_TRUE(run.reply["ok"].get<bool>()) << c.dir << run.reply.dump();
    const Json& r = run.reply["result"];
    EXPECT_EQ(r["via"], "bg-wheel") << c.dir;
    EXPECT_EQ(r["moved"], true) << c.dir;
    if (c.at) {
      EXPECT_EQ(r["at"], c.at) << c.dir;
    } else {
      EXPECT_FALSE(r.contains("at")) << c.dir;
    }
    const std::vector<Delivered> got = wheels();
    ASSERT_EQ(got.size(), 1u) << c.dir;
    EXPECT_EQ(got[0].route, platform::sim::Route::kProcess);
    EXPECT_EQ(got[0].event.integer(input::kScrollDeltaAxis1), c.vertical) << c.dir;
    EXPECT_EQ(got[0].event.integer(input::kScrollDeltaAxis2), c.horizontal) << c.dir;
    EXPECT_EQ(got[0].event.location, (ax::Point{550, 280})) << "the area's middle";
    const bool vertical = c.horizontal == 0;
    EXPECT_NEAR(bar(vertical ? "vbar" : "hbar"), c.bar, 1e-12) << c.dir;
    EXPECT_EQ(run.reply["result"]["delivery"], "sent");
  }
}

TEST_F(ScrollOp, ResumingTheWheelSkipsEveryAccessibilityRoute) {
  load({.area = R"("actions": {"AXScrollDownByPage": 0},)", .vbar = SETTABLE});
  const Reply run = scroll(R"("resume": "wheel", "pages": 2)");
  ASSERT_TRUE(run.reply["ok"].get<bool>()) << run.reply.dump();
  EXPECT_EQ(run.reply["result"]["via"], "bg-wheel");
  EXPECT_EQ(performs("AXScrollDownByPage"), 0);
  EXPECT_EQ(writes("vbar"), 0);
  ASSERT_EQ(wheels().size(), 1u);
  EXPECT_EQ(wheels()[0].event.integer(input::kScrollDeltaAxis1), -24);
  EXPECT_NEAR(bar("vbar"), 0.24, 1e-12);
}

TEST_F(ScrollOp, OnTheScreenTheWheelComesAfterTheMoveAndThePointerGoesBack) {
  // Without the window-location setter the background path declines and the screen serves.
  for (const char* dir : {"down", "left"}) {
    load({.area = R"("scroll": [300, 500],)",
          .content = WIDE,
          .top = R"("input": {"windowLocationSetter": false},)"});
    const std::optional<input::Event> startEvent = sim().events().emptyEvent(nullptr);
    const Reply run = scroll(std::string(R"("screen": {"idle": 0}, "dir": ")") + dir + "\"");
    ASSERT_TRUE(run.reply["ok"].get<bool>()) << run.reply.dump();
    EXPECT_EQ(run.reply["result"]["via"], "wheel");
    EXPECT_EQ(run.reply["result"]["moved"], true) << dir;
    std::vector<Delivered> got;
    for (const Delivered& d : sim().desktop().delivered(502)) {
      if (d.event.type == input::kMouseMoved || d.event.type == input::kScrollWheel) got.push_back(d);
    }
    ASSERT_EQ(got.size(), 2u) << dir;
    EXPECT_EQ(got[0].event.type, input::kMouseMoved);
    EXPECT_EQ(got[0].event.location, (ax::Point{550, 280}));
    EXPECT_EQ(got[1].event.type, input::kScrollWheel);
    EXPECT_EQ(got[1].route, platform::sim::Route::kHid);
    EXPECT_NEAR(got[1].t - got[0].t, 0.040, 1e-9);
    const bool vertical = std::string(dir) == "down";
    EXPECT_EQ(got[1].event.integer(input::kScrollDeltaAxis1), vertical ? -12 : 0) << dir;
    EXPECT_EQ(got[1].event.integer(input::kScrollDeltaAxis2), vertical ? 0 : 12) << dir;
    EXPECT_EQ(sim().events().emptyEvent(nullptr)->location, startEvent->location)
        << "the pointer is put back";
  }
}

TEST_F(ScrollOp, TheUsersMouseKeepsThePointerWhereTheyPutItAndTheirKeysPutItBack) {
  ListScene base{.area = R"("scroll": [300, 500],)", .top = R"("input": {"windowLocationSetter": false},)"};
  const std::string screen = R"("screen": {"idle": 0})";
  // An undisturbed run tells when the pointer is placed; the user's input comes 20 ms later.
  load(base);
  scroll(screen);
  double placed = 0;
  for (const Delivered& d : sim().desktop().delivered(502)) {
    if (d.event.type == input::kMouseMoved) placed = d.t;
  }
  ASSERT_GT(placed, 0);
  struct Case {
    const char* what;
    std::string input;
    std::optional<ax::Point> pointer;  // absent: where it was before the op
  } cases[] = {
      {"mouse", R"("move": [100, 700])", ax::Point{100, 700}},
      {"keys", R"("key": {"code": 0})", std::nullopt},
  };
  for (const Case& c : cases) {
    base.timeline = R"({"at": )" + std::to_string(placed + 0.02) + ", " + c.input + "}";
    load(base);
    const ax::Point before = sim().events().emptyEvent(nullptr)->location;
    const Reply run = scroll(screen);
    EXPECT_EQ(run.reply["code"], "aborted") << c.what;
    EXPECT_EQ(run.reply["what"], c.what);
    EXPECT_TRUE(wheels().empty()) << c.what;
    EXPECT_EQ(sim().events().emptyEvent(nullptr)->location, c.pointer.value_or(before)) << c.what;
  }
}

TEST_F(ScrollOp, NoPlaceToScroll) {
  struct Case {
    const char* name;
    std::string scene;
    const char* message;
  } cases[] = {
      {"no area", R"({"version": 1, "applications": [{"pid": 502, "bundleId": "com.example.list", "windows": [
          {"number": 21, "title": "List", "frame": [400, 100, 400, 400], "focused": true, "tree": {"children": [
            {"role": "AXButton", "title": "OK", "frame": [410, 110, 50, 20]}]}}]}]})",
       "굴릴 판을 못 찾았다 — 목록이나 판 안의 표를 줘라"},
      {"an area of zero width",
       R"({"version": 1, "applications": [{"pid": 502, "bundleId": "com.example.list", "windows": [
          {"number": 21, "title": "List", "frame": [400, 100, 400, 400], "focused": true, "tree": {"children": [
            {"role": "AXScrollArea", "frame": [400, 130, 0, 300]}]}}]}]})",
       "굴릴 자리를 모른다"},
  };
  for (const Case& c : cases) {
    on.emplace(c.scene);
    const Reply run = scroll("");
    EXPECT_EQ(run.reply["code"], "not_found") << c.name;
    EXPECT_EQ(run.reply["error"], c.message) << c.name;
    EXPECT_EQ(run.reply["delivery"], "not_sent") << c.name;
    EXPECT_TRUE(sim().desktop().delivered(502).empty()) << c.name;
  }
}

TEST_F(ScrollOp, DirAndPagesAreReadBeforeAnythingMoves) {
  load({.area = R"("actions": {"AXScrollDownByPage": 0},)"});
  const Reply bad = scroll(R"("dir": "sideways")");
  EXPECT_EQ(bad.reply["code"], "bad_request");
  EXPECT_EQ(bad.reply["error"], "dir 은 up · down · left · right · top · bottom 중 하나다");
  EXPECT_EQ(performs("AXScrollDownByPage"), 0);
  // No expected count: refused before anything moves.
  struct Case {
    Json pages;
    std::optional<int> expected;
  } cases[] = {{0.5, 1},
               {-5, 1},
               {"2", 2},
               {2.9, 2},
               {5000, 1000},
               {"x", 1},
               {nullptr, 1},
               {std::numeric_limits<int64_t>::max(), 1000},
               {std::numeric_limits<int64_t>::min(), 1},
               {uint64_t{1} << 63, std::nullopt},
               {1e300, std::nullopt},
               {-1e300, std::nullopt},
               {"inf", std::nullopt},
               {"-inf", std::nullopt},
               {"nan", std::nullopt}};
  int before = 0;
  for (const Case& c : cases) {
    Json keys = Json::object();
    if (!c.pages.is_null()) keys["pages"] = c.pages;
    const std::string dumped = keys.dump();
    const Reply run = scroll(dumped.substr(1, dumped.size() - 2));
    if (c.expected) {
      ASSERT_TRUE(run.reply["ok"].get<bool>()) << dumped << run.reply.dump();
    } else {
      EXPECT_EQ(run.reply["code"], "bad_request") << dumped;
      EXPECT_EQ(run.reply["error"], "pages 는 넘길 쪽 수다 — 1 에서 1000 사이의 정수로 보내라") << dumped;
      EXPECT_EQ(run.reply["delivery"], "not_sent") << dumped;
    }
    EXPECT_EQ(performs("AXScrollDownByPage") - before, c.expected.value_or(0)) << dumped;
    before = performs("AXScrollDownByPage");
  }
}

// How the area is found: up from the element (it and eleven ancestors), else the largest in the
// window's first 601 elements.
std::string nested(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += R"({"role": "AXGroup", "children": [)";
    close += "]}";
  }
  return open + R"({"id": "deep", "role": "AXStaticText", "frame": [10, 10, 5, 5]})" + close;
}

std::string areaScene(int depth, int fillers) {
  return R"({"version": 1, "applications": [{"pid": 502, "bundleId": "com.example.list", "windows": [
      {"number": 21, "frame": [0, 0, 900, 900], "tree": {"id": "win", "children": [
        {"id": "small", "role": "AXScrollArea", "frame": [0, 0, 100, 100], "children": [)" +
         nested(depth) + R"(]},
        {"id": "fill", "role": "AXGroup", "children": [{"repeat": {"count": )" +
         std::to_string(fillers) +
         R"(, "element": {"role": "AXStaticText"}}}]},
        {"id": "twin", "role": "AXScrollArea", "frame": [0, 200, 200, 200]},
        {"id": "big", "role": "AXScrollArea", "frame": [0, 400, 300, 300]}]}}]}]})";
}

TEST(ScrollArea, UpFromTheElementThenTheLargestInTheWalk) {
  struct Case {
    int depth, fillers;
    const char* from;      // nullptr: no element
    const char* expected;  // nullptr: none
  } cases[] = {
      {10, 0, "deep", "small"},  // the element and 11 ancestors reach the area
      {11, 0, "deep", "big"},    // one level more: the walk decides
      {0, 0, "small", "small"},  // the element itself
      {0, 0, nullptr, "big"},
      // Visited: the window, "small" and its child, "fill" and its fillers, then "twin" and "big".
      {0, 595, nullptr, "big"},    // "big" is the 601st
      {0, 596, nullptr, "twin"},   // "twin" is the 601st
      {0, 597, nullptr, "small"},  // neither is visited
  };
  for (const Case& c : cases) {
    simtest::Installed on(areaScene(c.depth, c.fillers));
    std::optional<ax::Element> element;
    if (c.from) element = on.sim.el(c.from);
    const std::optional<ax::Element> area = Actions::scrollArea(element, on.sim.el("win"));
    ASSERT_EQ(area.has_value(), c.expected != nullptr) << c.depth << "/" << c.fillers;
    if (c.expected) {
      EXPECT_EQ(*area, on.sim.el(c.expected)) << c.depth << "/" << c.fillers;
    }
  }
}

}  // namespace actions_scroll_test
}  // namespace tavrin
