// Tables and outlines on the simulated desktop: the rows they report, the rows their scroll area
// shows, and elements that answer slower than their application.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimFixture.h"

namespace sim_tables_test {

using namespace simtest;
using ax::Error;

// A window at (100, 100). The table's scroll area shows y 140 to 240; its rows are 20 points tall
// from y 140, so rows 0 to 4 show at the start. A column and a group among the rows are no rows.
// "bare" is a table with no scroll area above it; "declared" states its own rows; "tree" is an
// outline whose rows have no frames; "later" joins the table only when added.
constexpr std::string_view kScene = R"({
  "version": 1,
  "applications": [{"pid": 7, "latency": 0.25, "windows": [
    {"number": 1, "frame": [100, 100, 400, 400], "tree": {"id": "win", "children": [
      {"id": "area", "role": "AXScrollArea", "frame": [100, 140, 300, 100], "children": [
        {"id": "table", "role": "AXTable", "frame": [100, 140, 300, 200], "children": [
          {"id": "column", "role": "AXColumn", "frame": [100, 140, 150, 200]},
          {"repeat": {"count": 10, "from": 0, "step": [0, 20], "element":
            {"id": "r{i}", "role": "AXRow", "frame": [100, 140, 300, 20]}}},
          {"id": "later", "role": "AXRow", "later": true, "frame": [100, 150, 300, 20]},
          {"id": "group", "role": "AXGroup", "frame": [100, 140, 300, 20]}]}]},
      {"id": "bare", "role": "AXTable", "frame": [100, 400, 300, 30], "children": [
        {"id": "b0", "role": "AXRow", "frame": [100, 400, 300, 20]},
        {"id": "b1", "role": "AXRow", "frame": [100, 420, 300, 20]},
        {"id": "b2", "role": "AXRow", "frame": [100, 440, 300, 20]}]},
      {"id": "declared", "role": "AXTable", "frame": [100, 460, 300, 40],
       "attributes": {"AXVisibleRows": {"array": [{"element": "d1"}]}}, "children": [
        {"id": "d0", "role": "AXRow", "frame": [100, 460, 300, 20]},
        {"id": "d1", "role": "AXRow", "frame": [100, 480, 300, 20]}]},
      {"id": "tree", "role": "AXOutline", "children": [
        {"id": "t0", "role": "AXRow"}, {"id": "t1", "role": "AXRow"}]},
      {"id": "slow", "role": "AXButton", "latency": 0.5},
      {"id": "hopeless", "role": "AXButton", "latency": 10}]}}]}]
})";

struct Tables {
  Sim sim{kScene};
  ax::Accessibility& ax = sim.ax();

  // The scene ids of the elements in an array attribute, or "error N" when it cannot be read.
  std::vector<std::string> ids(std::string_view element, const char* attribute) {
    auto r = ax.copyAttribute(sim.el(element), attribute);
    if (r.error != Error::kSuccess) return {"error " + std::to_string(int(r.error))};
    std::vector<std::string> out;
    for (const ax::Value& v : *r.value.get<ax::Array>()) out.push_back(name(*v.get<ax::Element>()));
    return out;
  }
  std::string name(const ax::Element& e) {
    for (const char* id : {"column", "later", "group", "b0", "b1", "b2", "d0", "d1", "t0", "t1"}) {
      if (sim.el(id) == e) return id;
    }
    for (int i = 0; i < 10; ++i) {
      if (sim.el("r" + std::to_string(i)) == e) return "r" + std::to_string(i);
    }
    return "?";
  }
  void scroll(double y) { sim.desktop().apply(Change::set(sim.el("area"), "scroll", ax::Point{0, y})); }
};

using Ids = std::vector<std::string>;

TEST(SimTables, RowsAreTheRowChildrenInOrder) {
  Tables t;
  EXPECT_EQ(t.ids("table", "AXRows"), (Ids{"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"}));
  EXPECT_EQ(t.ids("tree", "AXRows"), (Ids{"t0", "t1"}));
  // Elements of other roles have no rows to report.
  EXPECT_EQ(t.ids("area", "AXRows"), (Ids{"error -25205"}));
  EXPECT_EQ(t.ids("r0", "AXVisibleRows"), (Ids{"error -25205"}));
  t.sim.desktop().apply(Change::remove(t.sim.el("r3")));
  EXPECT_EQ(t.ids("table", "AXRows"), (Ids{"r0", "r1", "r2", "r4", "r5", "r6", "r7", "r8", "r9"}));
}

TEST(SimTables, VisibleRowsOverlapTheScrollAreaWhereTheOffsetPutsThem) {
  Tables t;
  // Row 4 ends where the area ends and shows; row 5 only touches the area's edge.
  EXPECT_EQ(t.ids("table", "AXVisibleRows"), (Ids{"r0", "r1", "r2", "r3", "r4"}));
  t.scroll(30);
  EXPECT_EQ(t.ids("table", "AXVisibleRows"), (Ids{"r1", "r2", "r3", "r4", "r5", "r6"}));
  t.scroll(500);
  EXPECT_EQ(t.ids("table", "AXVisibleRows"), Ids{});
  // Moving the window moves the area and the rows together.
  t.scroll(0);
  t.sim.desktop().apply(Change::set(t.sim.el("win"), "AXPosition", ax::Point{700, 300}));
  EXPECT_EQ(t.ids("table", "AXVisibleRows"), (Ids{"r0", "r1", "r2", "r3", "r4"}));
}

TEST(SimTables, WithoutScrollAreaTheTableFrameShowsAndSceneValuesWin) {
  Tables t;
  EXPECT_EQ(t.ids("bare", "AXVisibleRows"), (Ids{"b0", "b1"}));
  EXPECT_EQ(t.ids("declared", "AXVisibleRows"), (Ids{"d1"}));
  EXPECT_EQ(t.ids("declared", "AXRows"), (Ids{"d0", "d1"}));
  // Rows without frames lie nowhere, so none shows; a table without a frame shows nothing.
  EXPECT_EQ(t.ids("tree", "AXVisibleRows"), Ids{});
}

TEST(SimTables, AddedRowsJoinInTheirDeclaredPlace) {
  Tables t;
  t.sim.desktop().apply(Change{.kind = Change::Kind::kAdd, .element = t.sim.el("later")});
  EXPECT_EQ(t.ids("table", "AXRows"),
            (Ids{"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "later"}));
  EXPECT_EQ(t.ids("table", "AXVisibleRows"), (Ids{"r0", "r1", "r2", "r3", "r4", "later"}));
}

TEST(SimTables, AnElementsLatencyAddsToItsApplicationsAndCountsAgainstTheTimeOut) {
  Tables t;
  double before = t.sim.now();
  EXPECT_EQ(t.ax.copyAttribute(t.sim.el("r0"), "AXRole").error, Error::kSuccess);
  EXPECT_EQ(t.sim.now() - before, 0.25);
  before = t.sim.now();
  EXPECT_EQ(readMany(t.ax, t.sim.el("slow"), {"AXRole", "AXTitle"}).error, Error::kSuccess);
  EXPECT_EQ(t.sim.now() - before, 0.75);
  before = t.sim.now();
  EXPECT_EQ(t.ax.copyAttribute(t.sim.el("hopeless"), "AXRole").error, Error::kCannotComplete);
  EXPECT_EQ(t.sim.now() - before, 6.0);
  // The handle alone answers the process without waiting.
  before = t.sim.now();
  EXPECT_EQ(t.ax.pidOf(t.sim.el("slow")).value, 7);
  EXPECT_EQ(t.sim.now() - before, 0.0);
}

TEST(SimTables, LatencyOfAnElementMustNotBeNegative) {
  try {
    platform::sim::parseScene(R"({"version": 1, "applications": [{"pid": 7, "windows": [
      {"frame": [0, 0, 1, 1], "tree": {"children": [{"role": "AXButton", "latency": -0.5}]}}]}]})");
    ADD_FAILURE() << "loaded";
  } catch (const platform::sim::SceneError& e) {
    EXPECT_STREQ(e.what(), "applications[0].windows[0].tree.children[0].latency: must not be negative");
  }
}

}  // namespace sim_tables_test
