// Screen changes sorted into steps and episodes, the noise grid, and closing an episode into a
// hover step, an app step, a "more" patch or nothing; driven inside serial() under the virtual
// clock with the state set as the stream and the tap would set it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "WatchFixture.h"
#include "main/Guard.h"
#include "main/Target.h"
#include "platform/Json.h"

namespace watch_flow_test {

using watchtest::Watching;
namespace Watch = tavrin::Watch;
using platform::Json;
using Rect = Watch::Rect;
using Point = Watch::Point;

// The window fills 1000 × 500 points; the status text lies at its foot.
constexpr std::string_view kScene = R"({
  "version": 1, "osVersion": "12.0",
  "applications": [
    {"pid": 500, "bundleId": "com.example.notes", "name": "Notes", "active": true,
     "windows": [
       {"number": 7, "title": "Notes", "frame": [0, 0, 1000, 500], "focused": true, "main": true,
        "tree": {"id": "win", "children": [
          {"id": "save", "role": "AXButton", "title": "Save", "frame": [100, 50, 200, 25]},
          {"id": "blank", "role": "AXButton", "frame": [400, 50, 100, 25]},
          {"id": "status", "role": "AXStaticText", "frame": [0, 460, 1000, 40], "attributes": {"AXValue": ""}}]}},
       {"number": 8, "title": "Dialog", "frame": [100, 100, 300, 200], "later": true, "tree": {"id": "dialog"}}]}
  ]
})";

struct Flow : watchtest::Attached {
  explicit Flow(std::string_view scene = kScene) : Attached(scene) {
    // As if the stream had reported its start long ago.
    Watch::state().flowStart = now() - 100;
  }
  void report(std::vector<Rect> rects) {
    Watch::serial([&] { Watch::changed(rects); });
  }
  void close() {
    Watch::serial([] { Watch::closeEpisode(); });
  }
};

const Rect kBig{{300, 300}, {20, 20}};

TEST(WatchCells, ColumnByColumnWithNegativeCellsAndTheCap) {
  EXPECT_EQ(Watch::cells({{0, 0}, {64, 64}}), (std::vector<int64_t>{0, 1, 100000, 100001}));
  EXPECT_EQ(Watch::cells({{-1, -1}, {1, 1}}), (std::vector<int64_t>{-100001, -100000, -1, 0}));
  std::vector<int64_t> capped;
  for (int64_t c = 0; c < 4; ++c)
    for (int64_t r = 0; r < 16; ++r) capped.push_back(c * 100000 + r);
  EXPECT_EQ(Watch::cells({{0, 0}, {1000, 1000}}), capped);
  EXPECT_EQ(Watch::cells({{10, 10}, {20, 20}}), (std::vector<int64_t>{0}));
  EXPECT_EQ(Watch::cells({{130, 70}, {0, 0}}), (std::vector<int64_t>{200001}));
}

TEST(WatchCells, ARectangleWithoutAPlaceOnTheGridCoversNoCellAndIsNeverReported) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const Rect odd[] = {{{nan, 0}, {10, 10}}, {{0, 0}, {inf, 10}}, {{-inf, 0}, {10, 10}}, {{1e300, 0}, {10, 10}},
                      {{0, -1e19}, {10, 10}}};
  for (const Rect& r : odd) {
    EXPECT_FALSE(Watch::cellable(r));
    EXPECT_TRUE(Watch::cells(r).empty());
  }
  Flow f;
  for (const Rect& r : odd) f.report({r});
  EXPECT_FALSE(Watch::state().episode);
  EXPECT_TRUE(Watch::state().cellHits.empty());
  // Beside a plain change, the odd one is left out of the union.
  f.report({odd[3], kBig, odd[0]});
  ASSERT_TRUE(Watch::state().episode);
  EXPECT_EQ(Watch::state().episode->area, kBig);
}

TEST(WatchChanged, TheStartGateAndTheFilters) {
  struct Case {
    std::string what;
    double sinceStart;
    std::vector<Rect> rects;
    std::optional<Rect> episode;
  } cases[] = {
      {"1.19 s after the start", 1.19, {kBig}, std::nullopt},
      {"1.2 s after the start", 1.2, {kBig}, kBig},
      {"a lone 4 x 4: the total is below 120", 5, {{{300, 300}, {4, 4}}}, std::nullopt},
      {"4 x 3.9 fails the area test", 5, {{{0, 300}, {4, 3.9}}, kBig}, kBig},
      {"8 x 15 makes 120", 5, {{{300, 300}, {8, 15}}}, Rect{{300, 300}, {8, 15}}},
      {"the top strip", 5, {{{500, 0}, {100, 40}}}, std::nullopt},
      {"left of the main display", 5, {{{-100, 0}, {100, 40}}}, Rect{{-100, 0}, {100, 40}}},
      {"down to y 41", 5, {{{500, 1}, {100, 40}}}, Rect{{500, 1}, {100, 40}}},
      {"the union of the kept", 5, {{{10, 100}, {20, 20}}, {{500, 0}, {100, 40}}, kBig}, Rect{{10, 100}, {310, 220}}},
  };
  for (const Case& c : cases) {
    Flow f;
    Watch::state().flowStart = f.now() - c.sinceStart;
    f.report(c.rects);
    const std::optional<Watch::Episode>& ep = Watch::state().episode;
    EXPECT_EQ(ep.has_value(), c.episode.has_value()) << c.what;
    if (ep && c.episode) {
      EXPECT_EQ(ep->area, *c.episode) << c.what;
    }
  }
  Flow never;
  Watch::state().flowStart = Watch::DISTANT_FUTURE;
  never.report({kBig});
  EXPECT_FALSE(Watch::state().episode) << "before the stream reported its start";
}

TEST(WatchChanged, UserCausedOrSpontaneousByTheLastInputAndAHeldPress) {
  struct Case {
    std::string what;
    double inputAgo;
    std::optional<double> heldFor;
    bool user;
  } cases[] = {
      {"1.5 s after the input", 1.5, std::nullopt, true},
      {"1.51 s after", 1.51, std::nullopt, false},
      {"1.51 s after, a press held 29 s", 1.51, 29.9, true},
      {"1.51 s after, a press held 30 s", 1.51, 30, false},
  };
  for (const Case& c : cases) {
    Flow f;
    f.sim.sleep(100);
    Watch::State& s = Watch::state();
    s.lastInput = f.now() - c.inputAgo;
    if (c.heldFor) s.down = Watch::Down{std::nullopt, {}, f.now() - *c.heldFor};
    f.report({kBig});
    EXPECT_EQ(s.early.has_value(), c.user) << c.what;
    EXPECT_EQ(s.episode.has_value(), !c.user) << c.what;
    EXPECT_EQ(s.lastChange == f.now(), c.user) << c.what;
    EXPECT_TRUE(s.cellHits.empty() == c.user) << c.what << ": only spontaneous changes count";
  }
}

TEST(WatchChanged, AChangeJoinsTheStepOfTheLatestInputElseWaitsAsEarly) {
  for (double before : {0.04, 0.06}) {
    Flow f;
    f.sim.sleep(10);
    Watch::State& s = Watch::state();
    Watch::serial([] { Watch::step({{"do", "key"}}, std::nullopt); });
    s.lastInput = f.now() + before;
    f.sim.sleep(0.5);
    f.report({kBig});
    f.report({{{0, 300}, {20, 20}}});
    if (before == 0.04) {
      EXPECT_EQ(s.stepChange.at(1), (Rect{{0, 300}, {320, 20}}));
      EXPECT_FALSE(s.early);
    } else {
      EXPECT_FALSE(s.stepChange.contains(1));
      ASSERT_TRUE(s.early);
      EXPECT_EQ(s.early->rect, (Rect{{0, 300}, {320, 20}}));
      EXPECT_EQ(s.early->last, f.now());
    }
  }
}

TEST(WatchChanged, ALateChangeSettlesTheStepAgain) {
  Flow f;
  Watch::State& s = Watch::state();
  s.lastInput = f.now();
  Watch::serial([] { Watch::step({{"do", "key"}}, std::nullopt); });
  f.pass(0.7);
  ASSERT_EQ(f.out.lines.size(), 2u);
  EXPECT_FALSE(s.settling);
  f.report({kBig});
  EXPECT_EQ(s.settling, 1);
  // Without a frame the settle tick runs all the same: quiet 0.5 s after the change.
  f.pass(1.0);
  ASSERT_EQ(f.out.lines.size(), 3u);
  EXPECT_EQ(f.record(2)["ev"], "after");
  EXPECT_EQ(f.record(2)["n"], 1);
  EXPECT_EQ(f.record(2)["took"], 1200);
}

TEST(WatchNoise, EachRectangleCountsAndARectangleOfMutedCellsRenewsNothing) {
  Flow f;
  Watch::State& s = Watch::state();
  const Rect blink{{10, 70}, {20, 20}};
  f.report({blink, blink, blink, blink, blink, blink});
  EXPECT_EQ(s.cellHits.at(1).size(), 6u) << "each rectangle counts";
  EXPECT_FALSE(s.episode) << "muted by its own report";
}

TEST(WatchNoise, TheFifthChangeWithinThreeSecondsMutesTheCellForTwentySeconds) {
  Flow g;
  Watch::State& t = Watch::state();
  const Rect blink{{10, 70}, {20, 20}};
  const double start = g.now();
  for (int i = 0; i < 5; ++i) {
    if (i) g.pass(0.4);
    g.report({blink, kBig});
    g.report({blink});
    if (i < 2) {
      EXPECT_FALSE(t.noisy.contains(1)) << i;
    }
  }
  // Two counts a round: the third round's first report is the fifth count; a muted rectangle
  // later renews nothing.
  ASSERT_TRUE(t.noisy.contains(1));
  EXPECT_DOUBLE_EQ(t.noisy.at(1), start + 0.8 + 20);
  EXPECT_EQ(t.cellHits.at(1).size(), 5u);
  EXPECT_TRUE(Watch::masked(blink, g.now()));
  EXPECT_FALSE(Watch::masked({{10, 70}, {100, 20}}, g.now())) << "one cell not muted";
  EXPECT_FALSE(Watch::masked({{0, 0}, {1e300, 1}}, g.now())) << "no cell";
  EXPECT_FALSE(Watch::masked(blink, start + 20.8)) << "the mute ends";
  // Counted changes more than 3 s old are forgotten.
  g.pass(3);
  Watch::noise({blink}, g.now());
  EXPECT_EQ(t.cellHits.at(1).size(), 1u);
}

TEST(WatchNoise, ABlinkingCellJoinsTheEpisodeFourTimesThenIsLeftOut) {
  Flow f;
  Watch::State& s = Watch::state();
  const Rect blink{{10, 70}, {20, 20}};
  const double start = f.now();
  for (int i = 0; i < 4; ++i) {
    if (i) f.pass(0.4);
    f.report({blink});
    ASSERT_TRUE(s.episode) << i;
  }
  // The episode closes about 0.5 s after the fourth change: nothing is written for 400 square
  // points in a 500000-point window.
  f.pass(0.4);
  f.report({blink});
  EXPECT_DOUBLE_EQ(s.noisy.at(1), start + 1.6 + 20);
  EXPECT_DOUBLE_EQ(s.episode->last, start + 1.2) << "the fifth change is left out";
  f.pass(0.15);
  EXPECT_FALSE(s.episode);
  EXPECT_TRUE(f.out.lines.empty());
  f.pass(10);
  f.report({blink});
  EXPECT_FALSE(s.episode) << "muted";
  EXPECT_EQ(s.cellHits.at(1).size(), 5u) << "a muted change renews nothing";
}

TEST(WatchEpisode, ClosesThreeSecondsAfterItsStartWhileStillChanging) {
  Flow f;
  Watch::State& s = Watch::state();
  const double start = f.now();
  double closedAt = 0;
  // Changes every 0.2 s at fresh places, so that no cell is muted.
  for (int i = 0; i < 20 && !closedAt; ++i) {
    f.report({{{double(64 * (i % 15)), 200 + 64.0 * (i / 15)}, {20, 20}}});
    for (int k = 0; k < 2 && !closedAt; ++k) {
      f.pass(0.1);
      if (!s.episode) closedAt = f.now() - start;
    }
  }
  EXPECT_NEAR(closedAt, 3.0, 1e-6) << "the first poll at or after its third second";
}

TEST(WatchEpisode, ClosesHalfASecondAfterItsLastChange) {
  Flow g;
  const double began = g.now();
  g.report({kBig});
  g.pass(0.3);
  g.report({{{0, 300}, {20, 20}}});
  double closed = 0;
  for (int k = 0; k < 10 && !closed; ++k) {
    g.pass(0.1);
    if (!Watch::state().episode) closed = g.now() - began;
  }
  EXPECT_NEAR(closed, 0.8, 1e-6);
}

// ---- Closing ----

struct Closing : Flow {
  // An open episode that started `started` seconds ago, with the pointer seen `seen` seconds ago.
  void open(Rect area, double started = 0.5, std::optional<std::pair<Point, double>> pointer = std::nullopt) {
    Watch::State& s = Watch::state();
    s.episode = Watch::Episode{now() - started, area, now() - 0.5, s.windows};
    if (pointer) s.pointer = Watch::Pointer{pointer->first, now() - pointer->second};
  }
};

TEST(WatchClose, HoverOrAppByThePointersAgeTheAreaAndANewWindow) {
  struct Case {
    std::string what;
    Rect area;
    Point at;
    double seen;
    bool dialog;
    std::string doing;
  } cases[] = {
      {"seen 2.9 s ago, area 1500", {{600, 300}, {50, 30}}, {600, 180}, 2.9, false, "hover"},
      {"seen 3.0 s ago: the app path drops 1500 of 500000", {{600, 300}, {50, 30}}, {600, 180}, 3.0, false, ""},
      {"seen 3.0 s ago, area 6000", {{600, 300}, {100, 60}}, {600, 180}, 3.0, false, "app"},
      {"area 1499: the app path, 1 % of 500000 is 5000", {{300, 250}, {1499, 1}}, {350, 260}, 0, false, ""},
      {"area 1499 and a new window", {{300, 250}, {1499, 1}}, {350, 260}, 0, true, "hover"},
      {"beyond 120 points of the change", {{600, 300}, {100, 60}}, {600, 179}, 0, false, "app"},
      {"beyond 40 points of the window", {{900, 400}, {100, 100}}, {1041, 450}, 0, false, "app"},
      {"within 40 points of the window", {{900, 400}, {100, 100}}, {1040, 450}, 0, false, "hover"},
  };
  for (const Case& c : cases) {
    Closing f;
    f.open(c.area, 0.5, std::pair(c.at, c.seen));
    if (c.dialog) f.sim.desktop().apply(platform::sim::Change::add(f.sim.el("dialog")));
    f.close();
    if (c.doing.empty()) {
      EXPECT_TRUE(f.out.lines.empty()) << c.what;
      continue;
    }
    ASSERT_FALSE(f.out.lines.empty()) << c.what;
    EXPECT_EQ(f.record(0)["do"], c.doing) << c.what;
    EXPECT_EQ(Watch::state().stepChange.at(1), c.area) << c.what;
  }
}

TEST(WatchClose, AHoverStepNamesTheElementUnderThePointerThenItsPlace) {
  Closing f;
  f.sim.sleep(1.25);
  f.open({{100, 80}, {200, 30}}, 0.5, std::pair(Point{150, 60}, 1.0));
  f.close();
  ASSERT_EQ(f.out.lines.size(), 2u);
  const Json hover = f.record(0);
  EXPECT_EQ(hover["do"], "hover");
  EXPECT_EQ(hover["label"], "버튼 「Save」");
  EXPECT_EQ(hover["n"], 1);
  EXPECT_EQ(f.out.lines[1], R"({"at":[0.15,0.12],"ev":"patch","n":1})");
  EXPECT_EQ(Watch::state().stepHand.at(1), (Point{150, 60}));

}

TEST(WatchClose, AHoverOverNothingOfTheTargetIsThePointersPlace) {
  Closing g;
  g.open({{900, 300}, {100, 30}}, 0.5, std::pair(Point{1020, 320}, 0.0));
  g.close();
  ASSERT_EQ(g.out.lines.size(), 2u);
  EXPECT_EQ(g.record(0)["label"], "손 올린 자리");
  EXPECT_FALSE(g.record(0).contains("role"));
  EXPECT_EQ(g.out.lines[1], R"({"at":[1.02,0.64],"ev":"patch","n":1})");
}

TEST(WatchClose, AnAppStepWithSinceAndTheWindowThenMorePatchesWhenTheyComeTooFast) {
  Closing f;
  Watch::State& s = Watch::state();
  f.sim.sleep(10);
  s.lastInput = f.now() - 2.0009 - 0.5;
  const Rect status{{0, 460}, {1000, 40}};
  f.open(status);
  f.close();
  ASSERT_EQ(f.out.lines.size(), 1u);
  const Json app = f.record(0);
  EXPECT_EQ(app["do"], "app");
  EXPECT_EQ(app["label"], "앱이 바꿈");
  EXPECT_EQ(app["since"], 2000);
  EXPECT_EQ(app["window"], "Notes");
  EXPECT_FALSE(app.contains("role"));

  // 0.8 s later: a "more" patch, whose rectangle joins the app step's.
  f.pass(0.8);
  f.open({{0, 0}, {100, 100}});
  f.close();
  EXPECT_EQ(f.out.lines.back(), R"({"ev":"patch","more":true,"n":1})");
  EXPECT_EQ(s.stepChange.at(1), (Rect{{0, 0}, {1000, 500}}));
  EXPECT_EQ(s.appSteps.size(), 1u);
  // 1.2 s after the app step: a new one (its after record comes first).
  f.pass(0.4);
  f.open(status);
  f.close();
  EXPECT_EQ(f.record(f.out.lines.size() - 1)["do"], "app");
  EXPECT_EQ(f.record(f.out.lines.size() - 1)["n"], 2);
}

TEST(WatchClose, TheEleventhAppChangeWithinSixtySecondsIsAMorePatch) {
  Closing f;
  Watch::State& s = Watch::state();
  const Rect status{{0, 460}, {1000, 40}};
  for (int i = 0; i < 10; ++i) {
    f.open(status);
    f.close();
    f.pass(5);
  }
  EXPECT_EQ(s.appSteps.size(), 10u);
  const size_t lines = f.out.lines.size();
  f.open(status);
  f.close();
  ASSERT_EQ(f.out.lines.size(), lines + 1);
  EXPECT_EQ(f.out.lines.back(), R"({"ev":"patch","more":true,"n":10})");
  // Once the first has aged past 60 s, a new app step.
  f.pass(11);
  f.open(status);
  f.close();
  EXPECT_EQ(f.record(f.out.lines.size() - 1)["do"], "app");
  EXPECT_EQ(s.appSteps.size(), 10u);
}

TEST(WatchClose, SinceIsAbsentBeforeAnyInput) {
  Closing f;
  f.open({{0, 460}, {1000, 40}});
  f.close();
  EXPECT_FALSE(f.record(0).contains("since"));
}

TEST(WatchClose, SinceIsNegativeWhenTheInputCameAfterTheEpisodeBegan) {
  Closing g;
  g.sim.sleep(5);
  Watch::state().lastInput = g.now() - 0.2;
  g.open({{0, 460}, {1000, 40}}, 0.5);
  g.close();
  EXPECT_EQ(g.record(0)["since"], -300);
}

TEST(WatchClose, ASmallChangeIsDroppedAndNothingOpenDoesNothing) {
  Closing f;
  f.open({{0, 460}, {4999, 1}});
  f.close();
  EXPECT_TRUE(f.out.lines.empty());
  EXPECT_FALSE(Watch::state().episode);
  f.open({{0, 460}, {5000, 1}});
  f.close();
  EXPECT_EQ(f.out.lines.size(), 1u);
  f.close();
  EXPECT_EQ(f.out.lines.size(), 1u);
}

// ---- Geometry ----

TEST(WatchGeometry, FractionsAndThinning) {
  const Rect w{{100, 0}, {16, 16}};
  EXPECT_EQ(Watch::rel(Point{101, 0}, w), (std::vector<double>{0.063, 0}));
  EXPECT_EQ(Watch::rel(Point{99, 0}, w), (std::vector<double>{-0.063, 0}));
  EXPECT_EQ(Watch::rel(Point{132, 24}, w), (std::vector<double>{2, 1.5}));
  EXPECT_EQ(Watch::rel(Point{105, 3}, Rect{{100, 0}, {0, 0.5}}), (std::vector<double>{5, 3}));
  EXPECT_EQ(Watch::rel(Rect{{96, 4}, {8, 32}}, w), (std::vector<double>{-0.25, 0.25, 0.5, 2}));

  std::vector<Point> path;
  for (int i = 0; i < 25; ++i) path.push_back({double(i), 0});
  std::vector<double> xs;
  for (const Point& p : Watch::thin(path, 20)) xs.push_back(p.x);
  EXPECT_EQ(xs, (std::vector<double>{0, 1, 3, 4, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16, 18, 19, 20, 21, 23, 24}));
  EXPECT_EQ(Watch::thin({{1, 1}, {2, 2}}, 20).size(), 2u);
  EXPECT_EQ(Watch::thin(path, 1).size(), 25u);
}

// ---- Wheel and pointer ----

namespace wheel {

constexpr std::string_view kTableScene = R"({
  "version": 1, "osVersion": "12.0",
  "applications": [
    {"pid": 500, "bundleId": "com.example.notes", "name": "Notes", "active": true,
     "windows": [
       {"number": 7, "title": "Notes", "frame": [0, 0, 1000, 500], "focused": true, "main": true,
        "tree": {"id": "win", "children": [
          {"id": "label", "role": "AXStaticText", "frame": [0, 0, 100, 20], "attributes": {"AXValue": "Top"}},
          {"id": "area", "role": "AXScrollArea", "frame": [0, 100, 1000, 300], "children": [
            {"id": "table", "role": "AXTable", "frame": [0, 100, 1000, 300], "children": [
              {"id": "row", "role": "AXRow", "frame": [0, 100, 1000, 20], "children": [
                {"id": "cell", "role": "AXStaticText", "frame": [0, 100, 100, 20], "attributes": {"AXValue": "me"}}]}]}]}]}}]}
  ]
})";

struct Wheeling : Flow {
  Wheeling() : Flow(kTableScene) {}
  void scroll(double h, double v, bool fresh, std::optional<Watch::Hit> hit = std::nullopt) {
    Watch::serial([&] { Watch::scrolled(hit, h, v, fresh, Point{50, 110}, std::nullopt); });
  }
};

}  // namespace wheel

TEST(WatchWheel, DirectionOfOneEventATieIsVertical) {
  struct Case {
    double h, v;
    std::string_view dir;
  } cases[] = {{0, 3, "up"}, {0, -3, "down"}, {3, 3, "up"}, {-3, -3, "down"}, {4, 3, "left"}, {-4, 3, "right"},
               {0, 0, "down"}};
  for (const Case& c : cases) EXPECT_EQ(Watch::wheelDir(c.h, c.v), c.dir) << c.h << "," << c.v;
}

TEST(WatchWheel, AGestureOnTheTableSumsItsDistancesRoundedHalfAway) {
  struct Case {
    std::vector<double> distances;
    int64_t amount;
  } cases[] = {{{-5, -5, -2.5}, 13}, {{-5, -5, -2.4}, 12}, {{-0.2, -0.2}, 0}};
  for (const Case& c : cases) {
    wheel::Wheeling w;
    const Watch::Hit cell = Watch::hitAt({50, 110}).value();
    for (size_t i = 0; i < c.distances.size(); ++i) w.scroll(0, c.distances[i], i == 0, i == 0 ? std::optional(cell) : std::nullopt);
    Watch::serial([] { Watch::commitWheel(); });
    ASSERT_FALSE(w.out.lines.empty());
    const Json step = w.record(0);
    EXPECT_EQ(step["do"], "scroll");
    EXPECT_EQ(step["dir"], "down");
    EXPECT_EQ(step["amount"], c.amount);
    EXPECT_EQ(step["role"], "표") << "the table, the first container above the row";
    EXPECT_FALSE(Watch::state().wheel);
  }
}

TEST(WatchWheel, ATurnWritesTheGestureAndStartsTheNextOnTheSameContainerWhereItTurned) {
  wheel::Wheeling w;
  const Watch::Hit cell = Watch::hitAt({50, 110}).value();
  w.scroll(0, -10, true, cell);
  w.scroll(0, -10, false);
  Watch::serial([] { Watch::scrolled(std::nullopt, 0, 4, false, Point{60, 130}, std::nullopt); });
  ASSERT_EQ(w.out.lines.size(), 2u) << "the step and its patch";
  EXPECT_EQ(w.record(0)["amount"], 20);
  EXPECT_EQ(w.record(0)["dir"], "down");
  EXPECT_EQ(w.out.lines[1], R"({"at":[0.05,0.22],"ev":"patch","n":1})");
  ASSERT_TRUE(Watch::state().wheel);
  EXPECT_EQ(Watch::state().wheel->dir, "up");
  EXPECT_EQ(Watch::state().wheel->amount, 4);
  EXPECT_EQ(Watch::state().wheel->at, (Point{60, 130}));
  EXPECT_EQ(Watch::state().wheel->hit->role, "AXTable");
}

TEST(WatchWheel, ABurstOverAnotherApplicationWritesNothingButCountsAsInput) {
  wheel::Wheeling w;
  Watch::State& s = Watch::state();
  const double before = s.lastInput;
  w.scroll(0, -10, true);
  w.scroll(0, -10, false);
  Watch::serial([] { Watch::commitWheel(); });
  EXPECT_TRUE(w.out.lines.empty());
  EXPECT_FALSE(s.wheel);
  EXPECT_GT(s.lastInput, before);
}

TEST(WatchWheel, AnEventThatWouldLeaveTheIntegerRangeIsIgnored) {
  wheel::Wheeling w;
  const Watch::Hit cell = Watch::hitAt({50, 110}).value();
  w.scroll(0, -1e19, true, cell);
  EXPECT_FALSE(Watch::state().wheel) << "a gesture of 1e19 points has no amount";
  w.scroll(0, -9e18, true, cell);
  w.scroll(0, -9e18, false);
  ASSERT_TRUE(Watch::state().wheel);
  EXPECT_EQ(Watch::state().wheel->amount, 9e18) << "the second would pass 2^63";
  Watch::serial([] { Watch::commitWheel(); });
  EXPECT_EQ(w.record(0)["amount"], int64_t(9e18));
}

TEST(WatchWheel, TheIdleCheckWritesAFlickButNotABurstStillMovingAtItsTime) {
  {
    wheel::Wheeling w;
    const Watch::Hit cell = Watch::hitAt({50, 110}).value();
    w.scroll(0, -10, true, cell);
    w.pass(0.05);
    w.scroll(0, -10, false);
    w.pass(0.84);
    EXPECT_TRUE(w.out.lines.empty());
    w.pass(0.02);
    ASSERT_FALSE(w.out.lines.empty()) << "0.9 s after the first event, the last 0.85 s old";
    EXPECT_EQ(w.record(0)["amount"], 20);
  }
  {
    wheel::Wheeling w;
    const Watch::Hit cell = Watch::hitAt({50, 110}).value();
    w.scroll(0, -10, true, cell);
    w.pass(0.1);
    w.scroll(0, -10, false);
    w.pass(1.5);
    EXPECT_TRUE(w.out.lines.empty()) << "last event 0.8 s old at the check: not more than 0.8";
    EXPECT_TRUE(Watch::state().wheel);
  }
}

TEST(WatchWheel, ANewBurstClosesTheOpenEpisodeFirst) {
  wheel::Wheeling w;
  const Watch::Hit cell = Watch::hitAt({50, 110}).value();
  Watch::state().episode = Watch::Episode{w.now() - 0.2, {{0, 400}, {1000, 100}}, w.now() - 0.1, Watch::state().windows};
  w.scroll(0, -10, true, cell);
  ASSERT_FALSE(w.out.lines.empty());
  EXPECT_EQ(w.record(0)["do"], "app");
  EXPECT_EQ(w.record(0)["since"], -200) << "the wheel noted its input first";
}

TEST(WatchTap, MovesAndLeftDragsKeepThePointerAndTheDragPathEverySixPoints) {
  Flow f;
  Watch::State& s = Watch::state();
  auto event = [](double x, double y) {
    platform::input::Event e;
    e.location = {x, y};
    return e;
  };
  Watch::input(platform::input::kMouseMoved, event(10, 20));
  EXPECT_EQ(s.pointer.at, (Point{10, 20}));
  EXPECT_EQ(s.pointer.time, f.now());
  Watch::input(platform::input::kLeftMouseDragged, event(30, 20));
  EXPECT_TRUE(s.dragPath.empty()) << "no press began a path";
  s.dragPath = {{0, 0}};
  const Point drags[] = {{5.9, 0}, {6, 0}, {10, 0}, {12, 0}, {12, 5}};
  for (const Point& p : drags) Watch::input(platform::input::kLeftMouseDragged, event(p.x, p.y));
  EXPECT_EQ(s.dragPath, (std::vector<Point>{{0, 0}, {6, 0}, {12, 0}}));
  EXPECT_EQ(s.pointer.at, (Point{12, 5}));
  Watch::input(platform::input::kMouseMoved, event(100, 0));
  EXPECT_EQ(s.dragPath.size(), 3u) << "a move adds nothing";
  s.dragPath.assign(400, Point{0, 0});
  Watch::input(platform::input::kLeftMouseDragged, event(500, 500));
  EXPECT_EQ(s.dragPath.size(), 400u) << "at most 400 points";
}

TEST(WatchTap, AScrollEventWithoutDistanceOrWithANonFiniteOneIsIgnored) {
  Flow f;
  Watch::State& s = Watch::state();
  platform::input::Event e;
  e.location = {50, 110};
  Watch::input(platform::input::kScrollWheel, e);
  EXPECT_EQ(s.wheelAt, Watch::DISTANT_PAST);
  e.setReal(platform::input::kScrollPointDeltaAxis1, std::nan(""));
  Watch::input(platform::input::kScrollWheel, e);
  e.setReal(platform::input::kScrollPointDeltaAxis1, 1);
  e.setReal(platform::input::kScrollPointDeltaAxis2, std::numeric_limits<double>::infinity());
  Watch::input(platform::input::kScrollWheel, e);
  EXPECT_EQ(s.wheelAt, Watch::DISTANT_PAST);
}

TEST(WatchTap, AScrollEventTheProgramPostedWithItsMarkIsNotTheUsers) {
  wheel::Wheeling w;
  Watch::State& s = Watch::state();
  s.probe = Watch::loopThread("tavrin-watch-probe");
  platform::input::Event e;
  e.location = {50, 110};
  e.setReal(platform::input::kScrollPointDeltaAxis1, -10);
  e.setInteger(platform::input::kSourceUserData, tavrin::Guard::MARK);
  EXPECT_TRUE(Watch::watchTap(platform::input::kScrollWheel, e)) << "the event goes on";
  w.pass(0.2);
  EXPECT_EQ(s.wheelAt, Watch::DISTANT_PAST);
  EXPECT_FALSE(s.wheel);
  e.setInteger(platform::input::kSourceUserData, 0);
  Watch::watchTap(platform::input::kScrollWheel, e);
  w.pass(0.2);
  ASSERT_TRUE(s.wheel) << "the same event from the user starts a gesture on the table";
  EXPECT_EQ(s.wheel->hit->role, "AXTable");
}

}  // namespace watch_flow_test
