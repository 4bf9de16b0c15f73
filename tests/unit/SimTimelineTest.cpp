// The scene's timeline fires its changes when virtual time reaches them, track by track, and items
// due at the same instant in scene order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimFixture.h"

namespace {

using namespace simtest;
using ax::Error;

std::vector<pid_t> frontToBackOwners(Sim& sim) {
  std::vector<pid_t> out;
  for (const auto& w : sim.windows().windowList(platform::kWindowListAll, 0)) out.push_back(*w.ownerPid);
  return out;
}

TEST(SimTimeline, EachKindOfChangeFiresAtItsTime) {
  Sim sim(R"({
    "version": 1,
    "permissions": {"accessibility": false},
    "applications": [
      {"pid": 7, "active": true, "windows": [{"number": 1, "frame": [0, 0, 10, 10], "tree": {"id": "w", "children": [
        {"id": "label", "role": "AXStaticText", "attributes": {"AXValue": "before"}},
        {"id": "row", "role": "AXRow"}]}}]},
      {"pid": 8, "windows": [{"number": 2, "frame": [0, 0, 10, 10]}]}
    ],
    "timeline": [
      {"at": 1, "set": {"element": "label", "attribute": "AXValue", "value": {"int": 3}}},
      {"at": 2, "remove": "row"},
      {"at": 3, "activate": 8},
      {"at": 4, "session": "lock"},
      {"at": 5, "grant": "accessibility"},
      {"at": 6, "revoke": "screenCapture"},
      {"at": 7, "hang": 8},
      {"at": 8, "unhang": 8},
      {"at": 9, "quit": 7},
      {"at": 10, "session": "unlock"}
    ]
  })");
  auto& ax = sim.ax();
  const ax::Element label = sim.el("label"), row = sim.el("row");
  auto value = [&] { return ax.copyAttribute(label, "AXValue").value; };
  // Each check runs half a second before and after its item.
  sim.sleep(0.5);
  EXPECT_EQ(value(), ax::Value("before"));
  sim.sleep(1);
  EXPECT_EQ(value(), ax::Value(int64_t(3)));
  EXPECT_EQ(ax.copyAttribute(row, "AXRole").error, Error::kSuccess);
  sim.sleep(1);
  EXPECT_EQ(ax.copyAttribute(row, "AXRole").error, Error::kInvalidUIElement);
  EXPECT_EQ(sim.workspace().frontmostApplication()->pid, 7);
  sim.sleep(1);
  EXPECT_EQ(sim.workspace().frontmostApplication()->pid, 8);
  EXPECT_EQ(frontToBackOwners(sim), (std::vector<pid_t>{8, 7}));
  EXPECT_EQ(sim.windows().session()->screenIsLocked, false);
  sim.sleep(1);
  EXPECT_EQ(sim.windows().session()->screenIsLocked, true);
  EXPECT_FALSE(ax.isProcessTrusted());
  sim.sleep(1);
  EXPECT_TRUE(ax.isProcessTrusted());
  EXPECT_TRUE(sim.permissions().screenCapturePreflight());
  sim.sleep(1);
  EXPECT_FALSE(sim.permissions().screenCapturePreflight());
  // Hung from 7 s to 8 s: a read at 7.5 s waits until the application answers again.
  sim.sleep(1);
  EXPECT_EQ(sim.now(), 7.5);
  EXPECT_EQ(ax.copyAttribute(ax.applicationElement(8), "AXRole").error, Error::kSuccess);
  EXPECT_EQ(sim.now(), 8.0);
  sim.sleep(0.5);
  EXPECT_EQ(ax.copyAttribute(label, "AXValue").error, Error::kSuccess);
  sim.sleep(1);
  EXPECT_EQ(ax.copyAttribute(label, "AXValue").error, Error::kInvalidUIElement);
  EXPECT_TRUE(sim.workspace().application(7)->terminated);
  sim.sleep(1);
  EXPECT_EQ(sim.windows().session()->screenIsLocked, false);
}

// Activations make the order of items visible: each one brings its application's window to the
// front, so the window list reads the activations back to front.
std::string sameInstant(const std::string& items) {
  return R"({"version": 1, "applications": [
    {"pid": 1, "windows": [{"number": 1, "frame": [0, 0, 1, 1]}]},
    {"pid": 2, "windows": [{"number": 2, "frame": [0, 0, 1, 1]}]},
    {"pid": 3, "windows": [{"number": 3, "frame": [0, 0, 1, 1]}]}],
    "timeline": [)" +
         items + "]}";
}

TEST(SimTimeline, ItemsDueAtTheSameInstantFireInSceneOrderAcrossTracks) {
  struct Case {
    std::string items;
    std::vector<pid_t> frontToBack;
  };
  const Case cases[] = {
      {R"({"at": 1, "track": "a", "activate": 1}, {"at": 1, "track": "b", "activate": 2})", {2, 1, 3}},
      {R"({"at": 1, "track": "b", "activate": 2}, {"at": 1, "track": "a", "activate": 1})", {1, 2, 3}},
      // Track "a" holds two of the three items; "b"'s item still fires between them.
      {R"({"at": 1, "track": "a", "activate": 1}, {"at": 1, "track": "b", "activate": 2},
          {"at": 1, "track": "a", "activate": 3})",
       {3, 2, 1}},
      // Track "a" waited since 0.5 s, track "b" since the start; the instant decides, then the scene.
      {R"({"at": 0.5, "track": "a", "activate": 3}, {"at": 1, "track": "b", "activate": 2},
          {"at": 1, "track": "a", "activate": 1})",
       {1, 2, 3}},
      {R"({"at": 2, "track": "a", "activate": 1}, {"at": 1, "track": "b", "activate": 2},
          {"at": 1.5, "activate": 3})",
       {1, 3, 2}},
  };
  for (const auto& c : cases) {
    Sim sim(sameInstant(c.items));
    sim.sleep(5);
    EXPECT_EQ(frontToBackOwners(sim), c.frontToBack) << c.items;
  }
}

TEST(SimTimeline, ItemsCountFromTheStartAndNothingFiresBeforeTimeMoves) {
  Sim sim(sameInstant(R"({"at": 0, "activate": 3})"));
  // The timeline's threads have not run: no wait has happened yet.
  EXPECT_EQ(frontToBackOwners(sim), (std::vector<pid_t>{1, 2, 3}));
  sim.sleep(0);
  EXPECT_EQ(frontToBackOwners(sim), (std::vector<pid_t>{3, 1, 2}));
  EXPECT_EQ(sim.now(), 0.0);
}

}  // namespace
