// The whole watch mode with the display frame stream under the virtual clock: an application that
// changes its screen by itself, a tooltip under a resting pointer, wheel bursts over a table, and
// the settle tick, each as the records the host reads, the same bytes on every run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "WatchFixture.h"
#include "main/Watch.h"
#include "platform/Json.h"

namespace {

namespace fs = std::filesystem;
using watchtest::Watching;
namespace Watch = tavrin::Watch;
using platform::Json;

// One display of 800 × 600 points at 1 pixel a point, streamed at 2 pixels a point; the Notes
// window of 300 × 200 points at (100, 100): a Save button, a clock, a table in a scroll area, a
// status line at its foot and a tooltip under the button that comes later.
std::string scene(const std::string& timeline) {
  return R"({"version": 1, "host": "timeline", "osVersion": "14.0", "selfPid": 77, "parentPid": 900,
    "recognizer": "drawn",
    "displays": [{"id": 1, "frame": [0, 0, 800, 600], "scale": 1}],
    "applications": [
      {"pid": 900, "bundleId": "com.example.host", "name": "Host"},
      {"pid": 500, "bundleId": "com.example.notes", "name": "Notes", "active": true,
       "windows": [{"number": 7, "title": "Notes", "frame": [100, 100, 300, 200], "focused": true, "main": true,
         "tree": {"id": "win", "children": [
           {"id": "save", "role": "AXButton", "title": "Save", "frame": [110, 110, 80, 24]},
           {"id": "clock", "role": "AXStaticText", "frame": [250, 110, 140, 24], "attributes": {"AXValue": ""}},
           {"id": "area", "role": "AXScrollArea", "frame": [110, 170, 280, 80], "children": [
             {"id": "table", "role": "AXTable", "frame": [110, 170, 280, 400], "children": [
               {"id": "r1", "role": "AXRow", "frame": [110, 170, 280, 40], "children": [
                 {"role": "AXStaticText", "frame": [115, 175, 270, 30], "attributes": {"AXValue": "alpha"}}]},
               {"id": "r2", "role": "AXRow", "frame": [110, 210, 280, 40], "children": [
                 {"role": "AXStaticText", "frame": [115, 215, 270, 30], "attributes": {"AXValue": "beta"}}]},
               {"id": "r3", "role": "AXRow", "frame": [110, 250, 280, 40], "children": [
                 {"role": "AXStaticText", "frame": [115, 255, 270, 30], "attributes": {"AXValue": "gamma"}}]},
               {"id": "r4", "role": "AXRow", "frame": [110, 290, 280, 40], "children": [
                 {"role": "AXStaticText", "frame": [115, 295, 270, 30], "attributes": {"AXValue": "delta"}}]}]}]},
           {"id": "status", "role": "AXStaticText", "frame": [110, 262, 200, 30], "attributes": {"AXValue": ""}},
           {"id": "tip", "role": "AXStaticText", "frame": [110, 138, 280, 24], "later": true,
            "attributes": {"AXValue": "Saves the open document to disk"}}]}}]}],
    "timeline": )" + timeline + "}";
}

struct Recorded {
  std::vector<std::string> lines;
  std::vector<Json> records;
  fs::path folder;
};

Recorded watch(const std::string& timeline, const std::string& name) {
  Recorded out;
  out.folder = fs::path(::testing::TempDir()) / ("watch-stream-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(out.folder);
  Watching w(scene(timeline));
  if (std::getenv("WATCH_DEBUG")) Watch::state().debug = true;
  EXPECT_EQ(w.run(Json{{"bundle", "com.example.notes"}, {"dir", out.folder.string()}}.dump()), 0);
  out.lines = w.out.lines;
  for (const std::string& line : out.lines) out.records.push_back(Json::parse(line));
  return out;
}

// The records without their volatile parts: the listing and the changed fractions, checked apart.
std::vector<std::string> plain(const Recorded& run) {
  std::vector<std::string> out;
  for (Json record : run.records) {
    record.erase("view");
    record.erase("changed");
    out.push_back(record.dump());
  }
  return out;
}

TEST(WatchStream, AStatusLineTheApplicationChangesIsAnAppStepThenAMorePatch) {
  // The status changes at 3 s and the clock at 3.8 s; stop at 6 s.
  const std::string timeline = R"([
    {"at": 3, "set": {"element": "status", "attribute": "AXValue", "value": "Saved one file"}},
    {"at": 3.8, "set": {"element": "clock", "attribute": "AXValue", "value": "Tuesday 12:01"}},
    {"at": 6, "hostLine": "stop"}])";
  const Recorded a = watch(timeline, "app");
  // The frame at 3.0 s shows the change; the episode closes at the poll 0.5 s later; the step
  // settles at the first tick at or after 0.6 s, its picture cut from the stream's frame at 2
  // pixels a point (the record at attach came before the stream, from a window capture). The
  // clock's episode opens at 3.8 s and closes at 4.3 s, 0.8 s after the app step: a "more" patch,
  // which starts no recognition.
  EXPECT_EQ(plain(a), (std::vector<std::string>{
                          R"({"ev":"ready","pid":77,"screen":true,"tap":true})",
                          R"({"app":"Notes","ev":"attached","front":true,"window":"Notes"})",
                          R"({"ev":"after","h":200,"n":0,"shot":"0.jpg","w":300,"window":"Notes"})",
                          R"({"do":"app","ev":"step","label":"앱이 바꿈","n":1,"t":3500,"window":"Notes"})",
                          R"({"ev":"patch","n":1,"newText":["Saved one file"]})",
                          R"({"ev":"after","h":400,"n":1,"shot":"1.jpg","took":600,"w":600,"window":"Notes"})",
                          R"({"ev":"patch","more":true,"n":1})",
                          R"({"ev":"end","steps":1})",
                      }));
  ASSERT_GE(a.records.size(), 6u);
  // The change lies on the status line: x from 110 and y from 262 in a window at (100, 100) of
  // 300 × 200, within a thumbnail pixel (5 points) of the text's ink.
  const Json changed = a.records[5]["changed"];
  ASSERT_TRUE(changed.is_array());
  ASSERT_EQ(changed.size(), 4u);
  EXPECT_GE(changed[0].get<double>(), (110 - 100 - 5) / 300.0);
  EXPECT_GE(changed[1].get<double>(), (262 - 100 - 5) / 200.0);
  EXPECT_LE(changed[0].get<double>() + changed[2].get<double>(), (310 - 100 + 5) / 300.0 + 0.002);
  EXPECT_LE(changed[1].get<double>() + changed[3].get<double>(), (292 - 100 + 5) / 200.0 + 0.002);
  EXPECT_FALSE(a.records[2].contains("changed")) << "no change for the record at attach";
  EXPECT_TRUE(fs::exists(a.folder / "1.jpg"));
  const Recorded b = watch(timeline, "app");
  EXPECT_EQ(a.lines, b.lines) << "the same bytes twice";
  fs::remove_all(a.folder);
}

TEST(WatchStream, ATooltipUnderTheRestingPointerIsAHoverStepOnTheElement) {
  const std::string timeline = R"([
    {"at": 2, "move": [150, 120]},
    {"at": 2.5, "add": "tip"},
    {"at": 5, "hostLine": "stop"}])";
  const Recorded a = watch(timeline, "hover");
  // The tooltip shows in the frame at 2.5 s; the episode closes at 3.0 s with the pointer seen
  // 1 s before over the button: a hover step on it and the pointer's place in the window.
  std::vector<std::string> lines = plain(a);
  ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
  EXPECT_EQ(a.records[3]["do"], "hover");
  EXPECT_EQ(a.records[3]["label"], "버튼 「Save」");
  EXPECT_EQ(a.records[3]["t"], 3000);
  EXPECT_EQ(lines[4], R"({"at":[0.167,0.1],"ev":"patch","n":1})");
  EXPECT_EQ(lines[5], R"({"ev":"patch","n":1,"newText":["Saves the open document to disk"]})");
  EXPECT_EQ(lines[6], R"({"ev":"after","h":400,"n":1,"shot":"1.jpg","took":600,"w":600,"window":"Notes"})");
  const Recorded b = watch(timeline, "hover");
  EXPECT_EQ(a.lines, b.lines);
  fs::remove_all(a.folder);
}

// Wheel events over the table's second row: `count` events `gap` seconds apart from `at`, one
// line (10 points) down each.
std::string burst(double at, int count, double gap) {
  std::string items;
  for (int i = 0; i < count; ++i) {
    items += R"({"at": )" + std::to_string(at + i * gap) + R"(, "scroll": {"at": [200, 220], "vertical": -1}},)";
  }
  return items;
}

TEST(WatchStream, WheelBurstsOverATableAreScrollStepsOnTheTable) {
  // Ten events within 0.27 s at 2 s: the idle check at 2.9 s finds the last only 0.63 s old, so
  // the burst at 4 s writes its step. That burst's step comes with the flick at 6 s, and the
  // flick's from its idle check at 6.9 s.
  const std::string timeline = "[" + burst(2, 10, 0.03) + burst(4, 10, 0.03) + burst(6, 3, 0.02) +
                               R"({"at": 8, "hostLine": "stop"}])";
  const Recorded a = watch(timeline, "wheel");
  std::vector<Json> steps, patches;
  for (const Json& r : a.records) {
    if (r["ev"] == "step") steps.push_back(r);
    if (r["ev"] == "patch") patches.push_back(r);
  }
  ASSERT_EQ(steps.size(), 3u) << ::testing::PrintToString(a.lines);
  const int64_t times[] = {4000, 6000, 6900};
  const int64_t amounts[] = {100, 100, 30};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(steps[i]["do"], "scroll") << i;
    EXPECT_EQ(steps[i]["dir"], "down") << i;
    EXPECT_EQ(steps[i]["amount"], amounts[i]) << i;
    EXPECT_EQ(steps[i]["t"], times[i]) << i;
    EXPECT_EQ(steps[i]["role"], "표") << i << ": the container, not the row";
  }
  // Each step's patch: the wheel point in the window and the frame from the burst's start.
  ASSERT_EQ(patches.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(patches[i].dump(), R"({"at":[0.333,0.6],"before":")" + std::to_string(i + 1) + R"(b.jpg","ev":"patch","n":)" +
                                     std::to_string(i + 1) + "}");
    EXPECT_TRUE(fs::exists(a.folder / (std::to_string(i + 1) + "b.jpg")));
  }
  // The scrolled content changed the screen: the first step took the changes its burst made
  // before it was written, so its settled picture says where.
  const Json& after1 = *std::find_if(a.records.begin(), a.records.end(),
                                     [](const Json& r) { return r["ev"] == "after" && r["n"] == 1; });
  ASSERT_TRUE(after1.contains("changed"));
  EXPECT_EQ(a.records.back().dump(), R"({"ev":"end","steps":3})");
  const Recorded b = watch(timeline, "wheel");
  EXPECT_EQ(a.lines, b.lines);
  fs::remove_all(a.folder);
}

}  // namespace
