// Where elements lie: frames follow their window when it moves, and a scroll area's offset moves
// its descendants, which lie outside the area's frame once scrolled past it and are then not hit.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "SimFixture.h"

namespace sim_geometry_test {

using namespace simtest;
using ax::Error;

// A window at (100, 100) with a button, and a list of rows 30 points tall in a scroll area that
// shows rows 0 to 3 (y 160 to 280). Row 2 holds a text, and the list holds a nested scroll area.
constexpr std::string_view kScene = R"({
  "version": 1,
  "applications": [{"pid": 7, "active": true, "windows": [
    {"number": 1, "frame": [100, 100, 400, 300], "tree": {"id": "win", "settable": ["AXPosition"], "children": [
      {"id": "button", "role": "AXButton", "frame": [110, 130, 60, 20], "settable": ["AXPosition"]},
      {"id": "area", "role": "AXScrollArea", "frame": [100, 160, 400, 120], "children": [
        {"id": "list", "role": "AXList", "frame": [100, 160, 400, 300], "children": [
          {"id": "row0", "role": "AXRow", "frame": [100, 160, 400, 30]},
          {"id": "row1", "role": "AXRow", "frame": [100, 190, 400, 30]},
          {"id": "row2", "role": "AXRow", "frame": [100, 220, 400, 30], "children": [
            {"id": "text2", "role": "AXStaticText", "frame": [110, 225, 100, 20]}]},
          {"id": "row3", "role": "AXRow", "frame": [100, 250, 400, 30]},
          {"id": "row4", "role": "AXRow", "frame": [100, 280, 400, 30]},
          {"id": "inner", "role": "AXScrollArea", "frame": [100, 310, 400, 60], "scroll": [0, 10], "children": [
            {"id": "deep", "role": "AXStaticText", "frame": [100, 330, 400, 20]}]}]}]}]}}]}]
})";

struct Geometry {
  Sim sim{kScene};
  ax::Accessibility& ax = sim.ax();

  ax::Point position(std::string_view id) {
    auto r = ax.copyAttribute(sim.el(id), "AXPosition");
    EXPECT_EQ(r.error, Error::kSuccess) << id;
    return r.value.get<ax::Point>() ? *r.value.get<ax::Point>() : ax::Point{-1, -1};
  }
  // The scene id of the element the system-wide hit test finds, or "" for none.
  std::string hit(double x, double y) {
    auto r = ax.elementAtPosition(ax.systemWideElement(), float(x), float(y));
    if (r.error != Error::kSuccess) return "";
    for (const char* id : {"win", "button", "area", "list", "row0", "row1", "row2", "text2", "row3", "row4",
                           "inner", "deep"}) {
      if (sim.el(id) == r.value) return id;
    }
    return "?";
  }
  void scroll(std::string_view id, double x, double y) {
    sim.desktop().apply(Change::set(sim.el(id), "scroll", ax::Point{x, y}));
  }
};

TEST(SimGeometry, ElementsFollowTheirWindowWhenItMoves) {
  Geometry g;
  ASSERT_EQ(g.ax.setAttribute(g.sim.el("win"), "AXPosition", ax::Point{500, 450}), Error::kSuccess);
  EXPECT_EQ(g.position("win"), (ax::Point{500, 450}));
  EXPECT_EQ(g.position("button"), (ax::Point{510, 480}));
  EXPECT_EQ(g.position("text2"), (ax::Point{510, 575}));
  auto size = g.ax.copyAttribute(g.sim.el("button"), "AXSize");
  EXPECT_EQ(size.value, ax::Value(ax::Size{60, 20}));
  EXPECT_EQ(g.hit(515, 485), "button");
  EXPECT_EQ(g.hit(515, 580), "text2");
  EXPECT_EQ(g.hit(115, 135), "");  // the window's old place is empty now
}

TEST(SimGeometry, AnElementPlacedByAWriteStaysWhereItWasPutRelativeToItsWindow) {
  Geometry g;
  ASSERT_EQ(g.ax.setAttribute(g.sim.el("button"), "AXPosition", ax::Point{300, 120}), Error::kSuccess);
  EXPECT_EQ(g.position("button"), (ax::Point{300, 120}));
  g.sim.desktop().apply(Change::set(g.sim.el("win"), "AXPosition", ax::Point{110, 90}));
  EXPECT_EQ(g.position("button"), (ax::Point{310, 110}));
  EXPECT_EQ(g.hit(315, 115), "button");
}

TEST(SimGeometry, AScrollOffsetMovesDescendantsAndTheAreaClipsThem) {
  Geometry g;
  struct Case {
    double windowX, windowY, scrollY;
    const char* id;
    ax::Point expected;
  };
  const Case cases[] = {
      {100, 100, 0, "row0", {100, 160}},
      {100, 100, 0, "deep", {100, 320}},   // the inner area's own offset of 10
      {100, 100, 60, "row0", {100, 100}},  // above the area now
      {100, 100, 60, "row2", {100, 160}},
      {100, 100, 60, "text2", {110, 165}},
      {100, 100, 60, "area", {100, 160}},  // the area itself stays
      {100, 100, 60, "deep", {100, 260}},  // both offsets
      {0, 0, 60, "text2", {10, 65}},
  };
  for (const auto& c : cases) {
    g.sim.desktop().apply(Change::set(g.sim.el("win"), "AXPosition", ax::Point{c.windowX, c.windowY}));
    g.scroll("area", 0, c.scrollY);
    EXPECT_EQ(g.position(c.id), c.expected)
        << c.id << " window " << c.windowX << "," << c.windowY << " scrolled " << c.scrollY;
  }
}

TEST(SimGeometry, HitTestsFindWhatTheOffsetShowsAndNothingScrolledOut) {
  Geometry g;
  struct Case {
    double scrollY, x, y;
    const char* expected;
  };
  const Case cases[] = {
      {0, 150, 165, "row0"},
      {0, 115, 230, "text2"},
      {0, 150, 275, "row3"},
      {0, 150, 320, "win"},  // the inner area lies below the outer one's frame: clipped
      {60, 300, 165, "row2"},
      {60, 115, 170, "text2"},
      {60, 150, 110, "win"},  // row 0 lies at y 100 to 130 now, outside the area
      {60, 115, 135, "button"},
      {60, 150, 240, "row4"},
      {60, 150, 255, "inner"},
      {60, 150, 265, "deep"},
      {150, 150, 165, "inner"},
      {150, 150, 175, "deep"},
      {180, 150, 150, "win"},   // the text lies at y 140 to 160 now, above the outer area
      {-40, 150, 165, "area"},  // scrolled before its start: nothing of the list at the top
  };
  for (const auto& c : cases) {
    g.scroll("area", 0, c.scrollY);
    EXPECT_EQ(g.hit(c.x, c.y), c.expected) << "scrolled " << c.scrollY << " at " << c.x << "," << c.y;
  }
}

TEST(SimGeometry, TheOffsetIsDeclaredReadBackAndOnlyScrollAreasHaveOne) {
  Geometry g;
  EXPECT_EQ(g.ax.copyAttribute(g.sim.el("inner"), "scroll").value, ax::Value(ax::Point{0, 10}));
  EXPECT_EQ(g.ax.copyAttribute(g.sim.el("area"), "scroll").value, ax::Value(ax::Point{0, 0}));
  g.scroll("area", 5, 45);
  EXPECT_EQ(g.ax.copyAttribute(g.sim.el("area"), "scroll").value, ax::Value(ax::Point{5, 45}));
  EXPECT_EQ(g.position("row1"), (ax::Point{95, 145}));
  EXPECT_EQ(g.ax.copyAttribute(g.sim.el("list"), "scroll").error, Error::kAttributeUnsupported);
}

// An area showing 100 of 400 points of content down and 200 of 500 across, with a bar per axis
// beside it; the horizontal bar ranges from 10 to 20. "loose" is a bar no area names.
constexpr std::string_view kBars = R"({
  "version": 1,
  "applications": [{"pid": 7, "active": true, "windows": [
    {"number": 1, "frame": [0, 0, 600, 400], "tree": {"id": "win", "children": [
      {"id": "area", "role": "AXScrollArea", "frame": [0, 0, 200, 100],
       "attributes": {"AXVerticalScrollBar": {"element": "v"}, "AXHorizontalScrollBar": {"element": "h"}}, "children": [
        {"id": "content", "role": "AXGroup", "frame": [0, 0, 500, 400], "children": [
          {"id": "far", "role": "AXButton", "frame": [350, 300, 40, 20], "actions": {"AXScrollToVisible": 0}}]}]},
      {"id": "v", "role": "AXScrollBar", "settable": ["AXValue"]},
      {"id": "h", "role": "AXScrollBar", "settable": ["AXValue"], "attributes": {"AXMinValue": 10, "AXMaxValue": 20.0}},
      {"id": "loose", "role": "AXScrollBar", "settable": ["AXValue"]}]}}]}]
})";

struct Bars {
  Sim sim{kBars};
  ax::Accessibility& ax = sim.ax();
  ax::Value read(std::string_view id, std::string_view attribute) {
    return ax.copyAttribute(sim.el(id), attribute).value;
  }
};

TEST(SimScrollBars, ABarsValueAndItsAreasOffsetFollowEachOther) {
  Bars b;
  EXPECT_EQ(b.read("v", "AXValue"), ax::Value(0.0));
  EXPECT_EQ(b.read("h", "AXValue"), ax::Value(10.0));
  // A quarter of the 300 points down, and 12 of 10 to 20 is a fifth of the 300 across.
  ASSERT_EQ(b.ax.setAttribute(b.sim.el("v"), "AXValue", ax::Value(0.25)), Error::kSuccess);
  ASSERT_EQ(b.ax.setAttribute(b.sim.el("h"), "AXValue", ax::Value(int64_t{12})), Error::kSuccess);
  EXPECT_EQ(b.read("area", "scroll"), ax::Value(ax::Point{60, 75}));
  EXPECT_EQ(b.read("far", "AXPosition"), ax::Value(ax::Point{290, 225}));
  // Beyond the range: the end of the content.
  ASSERT_EQ(b.ax.setAttribute(b.sim.el("v"), "AXValue", ax::Value(3.0)), Error::kSuccess);
  EXPECT_EQ(b.read("area", "scroll"), ax::Value(ax::Point{60, 300}));
  // Scrolled otherwise, the bars read where the content is.
  b.sim.desktop().apply(Change::set(b.sim.el("area"), "scroll", ax::Point{150, 30}));
  EXPECT_EQ(b.read("v", "AXValue"), ax::Value(0.1));
  EXPECT_EQ(b.read("h", "AXValue"), ax::Value(15.0));
  // A bar no area names stores its value and moves nothing.
  ASSERT_EQ(b.ax.setAttribute(b.sim.el("loose"), "AXValue", ax::Value(0.5)), Error::kSuccess);
  EXPECT_EQ(b.read("loose", "AXValue"), ax::Value(0.5));
  EXPECT_EQ(b.read("area", "scroll"), ax::Value(ax::Point{150, 30}));
}

TEST(SimScrollBars, ScrollToVisibleScrollsByAsLittleAsShowsTheElement) {
  Bars b;
  ASSERT_EQ(b.ax.performAction(b.sim.el("far"), "AXScrollToVisible"), Error::kSuccess);
  // Its far edges (390, 320) meet the area's (200, 100).
  EXPECT_EQ(b.read("area", "scroll"), ax::Value(ax::Point{190, 220}));
  EXPECT_EQ(b.read("far", "AXPosition"), ax::Value(ax::Point{160, 80}));
  // Already shown: nothing moves.
  ASSERT_EQ(b.ax.performAction(b.sim.el("far"), "AXScrollToVisible"), Error::kSuccess);
  EXPECT_EQ(b.read("area", "scroll"), ax::Value(ax::Point{190, 220}));
}

}  // namespace sim_geometry_test
