// The whole watch mode with the display frame stream under the virtual clock: an application that
// changes its screen by itself, a tooltip under a resting pointer, wheel bursts over a table, and
// the settle tick, each as the records the host reads, the same bytes on every run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PicturesFixture.h"
#include "WatchFixture.h"
#include "main/Watch.h"
#include "platform/Json.h"

namespace watch_stream_test {

namespace fs = std::filesystem;
using watchtest::Watching;
namespace Watch = tavrin::Watch;
using platform::Json;
using Rect = Watch::Rect;
using Point = Watch::Point;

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
           {"id": "secret", "role": "AXTextField", "frame": [320, 266, 70, 22],
            "attributes": {"AXSubrole": "AXSecureTextField", "AXValue": "hunter2"}},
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

// ---- In the test's hands: the mode attached with its stream running, driven step by step ----

struct Live : Watching {
  explicit Live(const std::string& extra = "") : Watching(liveScene(extra)) {
    Watch::State& s = Watch::state();
    s.t = tavrin::Target{"com.example.notes"};
    s.t0 = sim.runtime().uptime();
    s.screen = true;
    folder = fs::path(::testing::TempDir()) / ("watch-live-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    s.dir = folder.string();
    s.folder = platform::Folder::open(*s.dir, true);
    Watch::serial([] { Watch::attach(); });
    pass(0.5);
    out.lines.clear();
  }
  ~Live() { fs::remove_all(folder); }
  static std::string liveScene(const std::string& extra) {
    std::string text = scene("[]");
    return text.insert(text.find(R"("recognizer")"), extra);
  }
  double now() { return sim.runtime().uptime(); }
  int64_t step() {
    int64_t n = 0;
    Watch::serial([&] { n = Watch::step({{"do", "key"}}, std::nullopt); });
    return n;
  }
  // Runs the clock for `seconds` in 0.05 s slices, the screen changing for step n throughout.
  void changing(int64_t n, double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 0.05) {
      Watch::State& s = Watch::state();
      s.lastChange = now();
      s.stepChange[n] = Rect{{150, 150}, {40, 20}};
      pass(0.05);
    }
  }
  Json record(size_t i) { return Json::parse(out.lines.at(i)); }
  // A picture of the folder, decoded.
  std::optional<platform::Bitmap> picture(const std::string& name) {
    std::ifstream file(folder / name, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return sim.backend.platform().imaging.decodeJpeg(bytes, 1 << 24);
  }
  std::optional<Json> afterOf(int64_t n) {
    for (const std::string& line : out.lines) {
      Json r = Json::parse(line);
      if (r["ev"] == "after" && r["n"] == n) return r;
    }
    return std::nullopt;
  }
  fs::path folder;
};

TEST(WatchSettleTick, NothingChangingSettlesAtTheFirstTickAtOrAfterSixTenths) {
  Live w;
  ASSERT_TRUE(Watch::flowing());
  w.step();
  w.pass(0.55);
  EXPECT_FALSE(w.afterOf(1));
  w.pass(0.1);
  ASSERT_TRUE(w.afterOf(1));
  EXPECT_EQ((*w.afterOf(1))["took"], 600);
  EXPECT_FALSE(w.afterOf(1)->contains("changed")) << "no change for the step";
  EXPECT_EQ((*w.afterOf(1))["shot"], "1.jpg");
}

TEST(WatchSettleTick, AScreenThatKeepsChangingSettlesAtThreeSecondsWithAMidPictureAtOne) {
  Live w;
  w.step();
  w.changing(1, 3.2);
  ASSERT_TRUE(w.afterOf(1));
  EXPECT_EQ((*w.afterOf(1))["took"], 3000);
  // The mid patch comes at the first tick at or after 1.0 s, before the after record.
  ASSERT_GE(w.out.lines.size(), 3u);
  EXPECT_EQ(w.out.lines[1], R"({"ev":"patch","mid":"1m.jpg","n":1})");
  EXPECT_TRUE(fs::exists(w.folder / "1m.jpg"));
  EXPECT_TRUE(Watch::state().midSaved.contains(1));
  // The change lies inside the window at (150, 150) of 40 × 20 in a window at (100, 100) of 300 × 200.
  EXPECT_EQ((*w.afterOf(1))["changed"], Json::array({0.167, 0.25, 0.133, 0.1}));
}

TEST(WatchSettleTick, ChangesThatStopAtOnePointTwoSecondsSettleHalfASecondLater) {
  Live w;
  w.step();
  w.changing(1, 1.2);
  EXPECT_FALSE(w.afterOf(1));
  w.pass(0.45);
  EXPECT_FALSE(w.afterOf(1));
  w.pass(0.1);
  ASSERT_TRUE(w.afterOf(1));
  const int64_t took = (*w.afterOf(1))["took"];
  EXPECT_GE(took, 1600);
  EXPECT_LE(took, 1700);
}

TEST(WatchPictures, TheSettledPictureOfAHoverMarksThePointerAndBoxesTheChange) {
  Live w;
  Watch::State& s = Watch::state();
  const int64_t n = w.step();
  s.stepChange[n] = Rect{{120, 140}, {100, 30}};
  s.stepHand[n] = Point{300, 250};
  Watch::serial([n] { Watch::settle(n); });
  const Json after = *w.afterOf(n);
  // The window at 2 pixels a point: 600 × 400, the change inside it.
  EXPECT_EQ(after["w"], 600);
  EXPECT_EQ(after["h"], 400);
  std::optional<platform::Bitmap> picture = w.picture("1.jpg");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 600);
  // Red pixels of the marks near a pixel place.
  auto reddish = [&](int cx, int cy, int radius) {
    int found = 0;
    for (int y = cy - radius; y <= cy + radius; ++y)
      for (int x = cx - radius; x <= cx + radius; ++x) {
        const picturetest::Rgba c = picturetest::colourAt(*picture, x, y);
        found += c.r > 170 && c.g < 110 && c.b < 110;
      }
    return found;
  };
  // The numbered click mark at the pointer's pixel place, (300 − 100) × 2 and (250 − 100) × 2.
  EXPECT_GT(reddish(400, 300, 14), 40);
  // The blue dashed box's edge a little above the change's top, (140 − 100) × 2, between x
  // (120 − 100) × 2 and (220 − 100) × 2; none inside the box.
  auto bluish = [&](int x0, int y0, int x1, int y1) {
    int found = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const picturetest::Rgba c = picturetest::colourAt(*picture, x, y);
        found += c.b > 150 && c.r < 110;
      }
    return found;
  };
  EXPECT_GT(bluish(40, 70, 240, 80), 20);
  EXPECT_EQ(bluish(60, 90, 220, 130), 0);
  // Away from every mark no red.
  EXPECT_EQ(reddish(560, 40, 10), 0);
  EXPECT_EQ(reddish(400, 200, 10), 0);
}

TEST(WatchPictures, AStepsPicturesCropTheWindowAndThePointsAndReadNearThePoint) {
  Live w;
  const int64_t n = w.step();
  w.out.lines.clear();
  const std::optional<tavrin::Frames::Frame> frame = Watch::latestFrame();
  ASSERT_TRUE(frame);
  tavrin::Frames::Mark click;
  click.point = Point{150, 122};
  click.number = n;
  // The pointer beyond the window's right edge widens the crop by the box around it.
  Watch::serial([&] { Watch::pictures(n, frame, frame, {click}, Point{150, 122}, Point{430, 122}, {}, true); });
  w.pass(0.05);
  ASSERT_GE(w.out.lines.size(), 2u);
  EXPECT_EQ(w.out.lines[0], R"({"at":[0.167,0.11],"before":"1b.jpg","ev":"patch","mid":"1m.jpg","n":1,"toAt":[1.1,0.11]})");
  EXPECT_EQ(w.out.lines[1], R"({"ev":"patch","n":1,"seen":"Save"})") << "after the step's own patch";
  std::optional<platform::Bitmap> picture = w.picture("1b.jpg");
  ASSERT_TRUE(picture);
  // 100 to 478 points wide at 2 pixels a point is 756, reduced to 640.
  EXPECT_EQ(picture->width, 640);
  EXPECT_TRUE(Watch::state().midSaved.contains(n));
}

TEST(WatchOcr, PatchesComeInCompletionOrderAndTheFinishWaitsForASlowOne) {
  Live w(R"("recognitionDelays": [0.5, 2],)");
  const int64_t n = w.step();
  w.out.lines.clear();
  const std::optional<tavrin::Frames::Frame> frame = Watch::latestFrame();
  ASSERT_TRUE(frame);
  const std::shared_ptr<const platform::Bitmap> image = tavrin::Frames::image(*frame);
  Watch::serial([&] {
    Watch::readNear(n, image, *frame, Point{150, 122});
    Watch::readIn(n, image, *frame, Rect{{100, 100}, {300, 200}});
  });
  w.pass(0.6);
  // The first, after 0.5 s, before the step's after record at 0.6 s.
  EXPECT_EQ(w.out.lines.size(), 2u) << ::testing::PrintToString(w.out.lines);
  EXPECT_EQ(w.out.lines.at(0), R"({"ev":"patch","n":1,"seen":"Save"})");
  // The second takes 2 s more: the finish waits for it and prints it before "end".
  int status = -1;
  try {
    Watch::serial([] { Watch::finish(); });
  } catch (const watchtest::Exited& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 0);
  std::vector<std::string> kinds;
  for (const std::string& line : w.out.lines) kinds.push_back(Json::parse(line)["ev"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"patch", "after", "patch", "end"}));
  const Json text = Json::parse(w.out.lines[2]);
  EXPECT_EQ(text["n"], 1);
  EXPECT_EQ(text["newText"][0], "Save");
}

TEST(WatchOcr, ARecognitionSlowerThanFourSecondsIsDroppedAtTheFinish) {
  Live w(R"("recognitionDelays": [5],)");
  const std::optional<tavrin::Frames::Frame> frame = Watch::latestFrame();
  ASSERT_TRUE(frame);
  const std::shared_ptr<const platform::Bitmap> image = tavrin::Frames::image(*frame);
  const double start = w.now();
  Watch::serial([&] { Watch::readNear(0, image, *frame, Point{150, 122}); });
  try {
    Watch::serial([] { Watch::finish(); });
  } catch (const watchtest::Exited&) {
  }
  EXPECT_NEAR(w.now() - start, 4.0, 0.06) << "the finish waited its 4 s";
  for (const std::string& line : w.out.lines) EXPECT_EQ(line.find("seen"), std::string::npos) << line;
  EXPECT_EQ(w.out.lines.back(), R"({"ev":"end","steps":0})");
  // The recognition ends on its own before the desktop goes.
  w.pass(1.5);
}

TEST(WatchOcr, ASecureFieldReadsAsDotsNeverItsValue) {
  Live w;
  const int64_t n = w.step();
  w.out.lines.clear();
  const std::optional<tavrin::Frames::Frame> frame = Watch::latestFrame();
  ASSERT_TRUE(frame);
  const std::shared_ptr<const platform::Bitmap> image = tavrin::Frames::image(*frame);
  Watch::serial([&] {
    Watch::readIn(n, image, *frame, Rect{{315, 262}, {80, 30}});
    Watch::readNear(n, image, *frame, Point{340, 277});
  });
  w.pass(0.1);
  // The dots are too low to count as a label near a point: no "seen".
  EXPECT_EQ(w.out.lines, (std::vector<std::string>{R"({"ev":"patch","n":1,"newText":["•••••••"]})"}));
}

TEST(WatchPictures, AReadyPictureAndAFieldsPictureGoThroughTheFolder) {
  Live w;
  Watch::serial([] { Watch::keepPicture(5, "before", {0xff, 0xd8, 0xff, 0xd9}); });
  EXPECT_EQ(w.out.lines, (std::vector<std::string>{R"({"before":"5b.jpg","ev":"patch","n":5})"}));
  EXPECT_EQ(fs::file_size(w.folder / "5b.jpg"), 4u);
  // The field with a box around it inside the front window, at 2 pixels a point.
  const std::optional<std::vector<uint8_t>> field = Watch::fieldPicture(w.sim.el("save"));
  ASSERT_TRUE(field);
  const std::optional<platform::Bitmap> decoded = w.sim.backend.platform().imaging.decodeJpeg(*field, 1 << 24);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 600);
  EXPECT_EQ(decoded->height, 400);
  Watch::state().dir.reset();
  EXPECT_FALSE(Watch::fieldPicture(w.sim.el("save")));
  Watch::serial([] { Watch::keepPicture(6, "before", {0xff, 0xd8, 0xff, 0xd9}); });
  EXPECT_EQ(w.out.lines.size(), 1u);
  EXPECT_FALSE(fs::exists(w.folder / "6b.jpg"));
}

TEST(WatchFlowStart, AStreamThatCannotStartIsDroppedAndNotTriedAgainBeforeTheNextAttach) {
  Live w(R"("capture": {"displayStream": {"error": {"code": -3802}}},)");
  EXPECT_FALSE(Watch::flowNow());
  EXPECT_FALSE(Watch::flowing());
  Watch::serial([] { Watch::startFlow(); });
  w.pass(0.5);
  EXPECT_FALSE(Watch::flowNow()) << "the next attach tries again, not this one";
  // A step then settles by the timer, with a window capture.
  w.step();
  w.pass(0.65);
  ASSERT_TRUE(w.afterOf(1));
  EXPECT_EQ((*w.afterOf(1))["w"], 300);
  EXPECT_FALSE(w.afterOf(1)->contains("changed"));
}

TEST(WatchFlowStart, ReportsWaitOnePointTwoSecondsAfterADelayedStart) {
  Live w(R"("capture": {"displayStream": {"after": 1}},)");
  Watch::State& s = Watch::state();
  EXPECT_EQ(s.flowStart, Watch::DISTANT_FUTURE) << "not started yet at 0.5 s";
  Watch::serial([] { Watch::changed({Rect{{300, 300}, {20, 20}}}); });
  EXPECT_FALSE(s.episode);
  w.pass(0.55);
  EXPECT_NEAR(s.flowStart, w.now() - 0.05, 1e-6);
  w.pass(1.1);
  Watch::serial([] { Watch::changed({Rect{{300, 300}, {20, 20}}}); });
  EXPECT_FALSE(s.episode) << "1.15 s after the start";
  w.pass(0.05);
  Watch::serial([] { Watch::changed({Rect{{300, 300}, {20, 20}}}); });
  EXPECT_TRUE(s.episode) << "1.2 s after";
}

}  // namespace watch_stream_test
