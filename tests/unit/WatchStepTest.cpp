// The step writer, patches, after records and the window lists they compare, driven as the
// handlers of later parts drive them: inside serial() on the main thread, under the virtual clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "WatchFixture.h"
#include "main/Reader.h"
#include "main/Target.h"
#include "platform/Json.h"

namespace watch_step_test {

using watchtest::Watching;
namespace Watch = tavrin::Watch;
using platform::Json;

constexpr std::string_view kScene = R"({
  "version": 1, "osVersion": "12.0",
  "applications": [
    {"pid": 500, "bundleId": "com.example.notes", "name": "Notes", "active": true,
     "windows": [
       {"number": 7, "title": "Notes", "frame": [0, 0, 1000, 500], "focused": true, "main": true,
        "tree": {"id": "win", "children": [
          {"id": "save", "role": "AXButton", "title": "Save", "frame": [100, 50, 200, 25]},
          {"id": "twoLines", "role": "AXButton", "title": "first\nsecond", "frame": [0, 100, 10, 10]},
          {"id": "long", "role": "AXButton", "frame": [0, 120, 10, 10],
           "title": "0123456789012345678901234567890123456789012345678901234567890123456789"},
          {"id": "password", "role": "AXTextField", "frame": [0, 200, 200, 20],
           "attributes": {"AXSubrole": "AXSecureTextField", "AXValue": "hunter2", "AXTitle": "Password"}},
          {"id": "table", "role": "AXTable", "frame": [0, 300, 1000, 100], "children": [
            {"id": "row", "role": "AXRow", "frame": [0, 300, 1000, 20], "children": [
              {"role": "AXStaticText", "attributes": {"AXValue": "me"}},
              {"role": "AXTextField", "attributes": {"AXSubrole": "AXSecureTextField", "AXValue": "hunter2"}}]}]}]}},
       {"number": 8, "title": "Dialog", "frame": [100, 100, 300, 200], "later": true, "tree": {"id": "dialog"}},
       {"number": 9, "title": "Small", "frame": [0, 0, 119, 39], "tree": {"id": "small"}},
       {"number": 10, "title": "Tall", "frame": [0, 0, 119, 40], "tree": {"id": "tall"}},
       {"number": 11, "title": "Wide", "frame": [0, 0, 120, 10], "tree": {"id": "wide"}},
       {"number": 12, "title": "Down", "frame": [0, 0, 500, 500], "minimized": true, "tree": {"id": "down"}},
       {"number": 13, "title": "Unsized", "frame": [0, 0, 10, 10], "tree": {"id": "unsized", "errors": {"AXSize": -25204}}}]}
  ]
})";

struct Attached : watchtest::Attached {
  explicit Attached(std::string_view scene = kScene) : watchtest::Attached(scene) {}
};

TEST(WatchStep, TheFirstStepIsOneWithItsExactTimeAndTheElementsKeys) {
  Attached w;
  w.sim.sleep(1.2345);
  const Watch::Hit save = Watch::hitOf(w.sim.el("save"));
  EXPECT_EQ(w.step({{"do", "click"}, {"n", 99}, {"t", 5}, {"ev", "patch"}}, save), 1);
  ASSERT_EQ(w.out.lines.size(), 1u);
  EXPECT_EQ(w.out.lines[0],
            R"({"box":[0.1,0.1,0.2,0.05],"do":"click","ev":"step","label":"버튼 「Save」","n":1,"name":"Save","role":"버튼","t":1234,"window":"Notes"})");
  EXPECT_EQ(Watch::state().settling, 1);
}

TEST(WatchStep, ACallersLabelStaysAndALongOrBrokenNameIsOneLine) {
  Attached w;
  w.step({{"do", "hover"}, {"label", "손 올린 자리"}}, Watch::hitOf(w.sim.el("twoLines")));
  const Json hover = w.record(0);
  EXPECT_EQ(hover["label"], "손 올린 자리");
  EXPECT_EQ(hover["name"], "first second");
  EXPECT_EQ(hover["role"], "버튼");
  w.step({{"do", "click"}}, Watch::hitOf(w.sim.el("long")));
  // The first step's after record comes first.
  EXPECT_EQ(w.record(1)["ev"], "after");
  EXPECT_EQ(w.record(2)["name"], "012345678901234567890123456789012345678901234567890123456789…");
}

TEST(WatchStep, AStepWithoutAnElementHasOnlyTheCallersKeys) {
  Attached w;
  w.sim.sleep(0.01);
  w.step({{"do", "key"}, {"key", "return"}}, std::nullopt);
  EXPECT_EQ(w.out.lines.at(0), R"({"do":"key","ev":"step","key":"return","n":1,"t":10})");
}

TEST(WatchStep, EachAfterRecordComesBeforeTheNextStepAndTheFallbackSettlesAt600Ms) {
  Attached w;
  w.step({{"do", "key"}}, std::nullopt);
  w.sim.sleep(0.2);
  w.step({{"do", "key"}}, std::nullopt);
  w.pass(2.0);
  ASSERT_EQ(w.out.lines.size(), 4u);
  EXPECT_EQ(w.record(0)["n"], 1);
  EXPECT_EQ(w.record(1)["ev"], "after");
  EXPECT_EQ(w.record(1)["n"], 1);
  EXPECT_EQ(w.record(1)["took"], 200);
  EXPECT_EQ(w.record(2)["n"], 2);
  EXPECT_EQ(w.record(2)["t"], 200);
  // The first step's timer found it settled already; the second's wrote its record at 0.6 s.
  EXPECT_EQ(w.record(3)["n"], 2);
  EXPECT_EQ(w.record(3)["took"], 600);
  EXPECT_FALSE(Watch::state().settling);
}

TEST(WatchStep, AnEarlyChangeWithinThreeSecondsBecomesTheStepsChangeAndIsDroppedEitherWay) {
  Attached w;
  const Watch::Rect change{{10, 20}, {30, 40}};
  w.sim.sleep(5);
  const double now = w.sim.runtime().uptime();
  Watch::state().early = Watch::Early{change, now - 2.9};
  const int64_t kept = w.step({{"do", "key"}}, std::nullopt);
  EXPECT_EQ(Watch::state().stepChange.at(kept), change);
  EXPECT_FALSE(Watch::state().early);
  Watch::state().early = Watch::Early{change, now - 3.0};
  const int64_t dropped = w.step({{"do", "key"}}, std::nullopt);
  EXPECT_FALSE(Watch::state().stepChange.contains(dropped));
  EXPECT_FALSE(Watch::state().early);
}

TEST(WatchStep, APatchWithoutAFactIsNeverWritten) {
  Attached w;
  Watch::patch({{"ev", "patch"}, {"n", 1}});
  EXPECT_TRUE(w.out.lines.empty());
  Watch::patch({{"ev", "patch"}, {"n", 1}, {"times", 2}});
  EXPECT_EQ(w.out.lines, (std::vector<std::string>{R"({"ev":"patch","n":1,"times":2})"}));
}

TEST(WatchSettle, TheViewIsTheWindowsListingAndHoldsNoSecret) {
  Attached w;
  w.step({{"do", "click"}}, Watch::hitOf(w.sim.el("row")));
  w.pass(0.7);
  ASSERT_EQ(w.out.lines.size(), 2u);
  const Json step = w.record(0);
  EXPECT_EQ(step["name"], "me · (비밀번호 칸 · 값 가림)");
  const Json after = w.record(1);
  const tavrin::Reader::Walked walked =
      tavrin::Reader::walk(*Watch::state().t, w.sim.el("win"), tavrin::Reader::Opts());
  EXPECT_EQ(after["view"], (Json{{"text", walked.listing["text"]}, {"controls", walked.listing["controls"]}}));
  EXPECT_FALSE(after["view"]["controls"].empty());
  for (const std::string& line : w.out.lines) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST(WatchSettle, OpenedAndClosedWindowsAgainstThePreviousRecord) {
  Attached w;
  w.sim.desktop().apply(platform::sim::Change::add(w.sim.el("dialog")));
  Watch::serial([] { Watch::settle(0); });
  w.sim.desktop().apply(platform::sim::Change::remove(w.sim.el("dialog")));
  Watch::serial([] { Watch::settle(0); });
  Watch::serial([] { Watch::settle(0); });
  ASSERT_EQ(w.out.lines.size(), 3u);
  EXPECT_EQ(w.record(0)["opened"], Json::array({"Dialog"}));
  EXPECT_FALSE(w.record(0).contains("closed"));
  EXPECT_EQ(w.record(0)["window"], "Dialog") << "the new window took the focus";
  EXPECT_EQ(w.record(1)["closed"], Json::array({"Dialog"}));
  EXPECT_FALSE(w.record(2).contains("opened"));
  EXPECT_FALSE(w.record(2).contains("closed"));
  EXPECT_FALSE(w.record(2).contains("took")) << "step 0 has no time";
}

TEST(WatchSettle, EachMissingPieceDropsOnlyItsKeys) {
  // The window list cannot be read: no "opened" or "closed", the old list kept, the rest written.
  Attached unread(R"({"version": 1, "osVersion": "12.0",
    "applications": [{"pid": 500, "bundleId": "com.example.notes", "active": true,
      "element": {"errors": {"AXWindows": -25204}},
      "windows": [{"number": 7, "title": "Notes", "frame": [0, 0, 300, 200], "focused": true}]}]})");
  Watch::state().windows = {Watch::Listed{platform::ax::Element{500, 99}, "Old"}};
  Watch::serial([] { Watch::settle(0); });
  EXPECT_EQ(unread.out.lines.at(0), R"({"ev":"after","n":0,"view":{"controls":[],"text":""},"window":"Notes"})");
  EXPECT_EQ(Watch::state().windows.size(), 1u);
  EXPECT_EQ(Watch::state().windows[0].title, "Old");
}

TEST(WatchSettle, ThePictureIsNamedOnlyOnceItIsWritten) {
  Attached w;
  Watch::State& s = Watch::state();
  const std::string root = ::testing::TempDir() + "watch-settle-" + std::to_string(::getpid());
  s.screen = true;
  s.dir = root;
  s.folder = platform::Folder::open(root, true);
  ASSERT_TRUE(s.folder);
  Watch::serial([] { Watch::settle(0); });
  // 1000 × 500 points at 2 pixels a point, no wider than 640.
  EXPECT_EQ(w.record(0)["shot"], "0.jpg");
  EXPECT_EQ(w.record(0)["w"], 640);
  EXPECT_EQ(w.record(0)["h"], 320);
  std::filesystem::remove_all(root);
  Watch::serial([] { Watch::settle(0); });
  const Json unwritten = w.record(1);
  EXPECT_FALSE(unwritten.contains("shot"));
  EXPECT_FALSE(unwritten.contains("w"));
  EXPECT_FALSE(unwritten.contains("h"));
  EXPECT_EQ(unwritten["window"], "Notes");
  EXPECT_TRUE(unwritten.contains("view"));
}

TEST(WatchSettle, NoFrontWindowLeavesOnlyTheNumberAndNothingAttachedWritesNothing) {
  Attached w(R"({"version": 1, "osVersion": "12.0",
    "applications": [{"pid": 500, "bundleId": "com.example.notes", "active": true}]})");
  Watch::state().stepAt[3] = w.sim.runtime().uptime();
  Watch::serial([] { Watch::settle(3); });
  EXPECT_EQ(w.out.lines, (std::vector<std::string>{R"({"ev":"after","n":3})"}));
  Watch::state().settling = 4;
  Watch::serial([] { Watch::detach(); });
  Watch::serial([] { Watch::settle(4); });
  EXPECT_EQ(w.out.lines.size(), 1u);
  EXPECT_FALSE(Watch::state().settling) << "cleared all the same";
}

TEST(WatchWindows, TheListLeavesOutMinimizedAndTinyWindows) {
  Attached w;
  const std::optional<std::vector<Watch::Listed>> list = Watch::windowList();
  ASSERT_TRUE(list);
  std::vector<std::string> titles;
  for (const Watch::Listed& l : *list) titles.push_back(l.title);
  // A window whose frame cannot be read is kept, however small it is.
  EXPECT_EQ(titles, (std::vector<std::string>{"Notes", "Tall", "Wide", "Unsized"}));
  EXPECT_EQ(Watch::frontWindow(), w.sim.el("win"));
  Watch::serial([] { Watch::detach(); });
  const std::optional<std::vector<Watch::Listed>> detached = Watch::windowList();
  ASSERT_TRUE(detached) << "an empty list, not an absent one";
  EXPECT_TRUE(detached->empty());
  EXPECT_FALSE(Watch::frontWindow());
}

TEST(WatchWindows, TheDifferenceKnowsAWindowByItselfOrByItsTitle) {
  const platform::ax::Element a{1, 1}, b{1, 2}, c{1, 3};
  auto diff = [](std::vector<Watch::Listed> before, std::vector<Watch::Listed> now) {
    const Watch::Diff d = Watch::windowDiff(before, now);
    return std::pair(d.opened, d.closed);
  };
  using Titles = std::vector<std::string>;
  EXPECT_EQ(diff({{a, "Old name"}}, {{a, "New name"}}), std::pair(Titles{}, Titles{})) << "renamed";
  EXPECT_EQ(diff({{a, "Doc"}}, {{a, "Doc"}, {b, "Doc"}}), std::pair(Titles{}, Titles{})) << "same title";
  EXPECT_EQ(diff({{a, ""}}, {{a, ""}, {b, ""}}), std::pair(Titles{}, Titles{})) << "untitled";
  EXPECT_EQ(diff({{a, "A"}, {b, "B"}}, {{c, "C"}, {a, "A"}}), std::pair(Titles{"C"}, Titles{"B"}));
}

}  // namespace watch_step_test
