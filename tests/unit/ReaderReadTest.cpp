// The read around the walk: waiting for a Chromium-based window to fill, the thinness test, and
// the notes a read adds and their order.
#include <gtest/gtest.h>

#include <string>

#include "ProgramFixture.h"
#include "main/Reader.h"
#include "main/tavrin-mac.h"

namespace tavrin {
namespace reader_read_test {

using platform::Json;
using simtest::Call;

TEST(ReaderThin, WeighsTextByItsKindAndTheElementsBehindIt) {
  struct Case {
    const char* name;
    Json listing;
    bool finding;
    bool thin;
  };
  const std::string letters180(180, 'x');
  const Case cases[] = {
      {"five elements saying OK", {{"elements", 5}, {"text", "OK"}}, false, true},
      {"forty elements and 180 characters", {{"elements", 40}, {"text", letters180}}, false, false},
      {"few elements and 199 characters", {{"elements", 6}, {"text", std::string(199, 'x')}}, false, true},
      {"few elements and 200 characters", {{"elements", 6}, {"text", std::string(200, 'x')}}, false, false},
      {"input lines of 10 characters only", {{"elements", 40}, {"text", "[입력칸] «a»\n[입력칸]"}}, false, true},
      {"14 characters over lines", {{"elements", 40}, {"text", "1234567\n\n1234567"}}, false, true},
      {"15 characters over lines", {{"elements", 40}, {"text", "1234567\n12345678"}}, false, false},
      {"15 Hangul characters", {{"elements", 40}, {"text", "가나다라마바사아자차카타파하가"}}, false, false},
      {"elements that are no integer", {{"elements", 40.0}, {"text", std::string(180, 'x')}}, false, true},
      {"a find with 6 elements", {{"elements", 6}, {"text", std::string(500, 'x')}}, true, true},
      {"a find with 7 elements", {{"elements", 7}, {"text", ""}}, true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Reader::thin(c.listing, c.finding), c.thin) << c.name;
}

// A Chromium-based application (it offers AXManualAccessibility) whose window has 11 groups at
// first; `timeline` adds the groups declared for later.
std::string chromium(const std::string& later, const std::string& timeline, bool isChromium = true) {
  return R"({"version": 1, "applications": [{"pid": 91, "bundleId": "com.example.browser", "element": )" +
         std::string(isChromium ? R"({"settable": ["AXManualAccessibility"]})" : "{}") +
         R"(, "windows": [{"number": 1, "title": "Page", "frame": [0, 0, 800, 600], "tree": {"id": "win", "children": [
           {"id": "first", "role": "AXGroup"},
           {"repeat": {"count": 10, "element": {"role": "AXGroup"}}})" +
         later + R"(]}}]}], "timeline": [)" + timeline + "]}";
}

// A group declared for later holding `inner` groups.
std::string laterGroup(const std::string& id, int inner) {
  return R"(, {"id": ")" + id + R"(", "role": "AXGroup", "later": true, "children": [{"repeat": {"count": )" +
         std::to_string(inner) + R"(, "element": {"role": "AXGroup"}}}]})";
}

struct Settling {
  explicit Settling(const std::string& scene) : on(scene) {}
  Json read(Reader::Opts opts = {}) { return Reader::read(Target{"com.example.browser"}, on.sim.el("win"), opts); }
  int walks() { return on.sim.desktop().calls(on.sim.el("win"), Call::kBatchedRead); }
  simtest::Installed on;
};

TEST(ReaderSettle, WalksAgainUntilTheFirstWalkWithoutGrowthAfterAGrowth) {
  // 12 elements, then 40 from 0.2 s, then 41 from 0.6 s.
  Settling s(chromium(laterGroup("more", 27) + laterGroup("one", 0), R"({"at": 0.2, "add": "more"}, {"at": 0.6, "add": "one"})"));
  const Json listing = s.read();
  EXPECT_EQ(s.walks(), 3);
  EXPECT_NEAR(s.on.sim.now(), 0.8, 1e-6);
  EXPECT_EQ(listing["elements"], 41);
}

TEST(ReaderSettle, AWindowThatNeverGrowsIsWalkedFourMoreTimes) {
  Settling s(chromium("", ""));
  const Json listing = s.read();
  EXPECT_EQ(s.walks(), 5);
  EXPECT_NEAR(s.on.sim.now(), 1.6, 1e-6);
  EXPECT_EQ(listing["elements"], 12);
}

TEST(ReaderSettle, AWindowThatKeepsGrowingIsWalkedSixMoreTimesAtTheMost) {
  std::string later, timeline;
  for (int i = 0; i < 7; ++i) {
    later += laterGroup("g" + std::to_string(i), 9);
    if (i) timeline += ",";
    timeline += R"({"at": )" + std::to_string(0.2 + 0.4 * i) + R"(, "add": "g)" + std::to_string(i) + R"("})";
  }
  Settling s(chromium(later, timeline));
  const Json listing = s.read();
  EXPECT_EQ(s.walks(), 7);
  EXPECT_NEAR(s.on.sim.now(), 2.4, 1e-6);
  EXPECT_EQ(listing["elements"], 12 + 6 * 10);
}

TEST(ReaderSettle, NoWaitForOtherApplicationsWithinOrLargeWindows) {
  {
    Settling s(chromium(laterGroup("more", 27), R"({"at": 0.2, "add": "more"})", false));
    EXPECT_EQ(s.read()["elements"], 12);
    EXPECT_EQ(s.walks(), 1);
  }
  {
    Settling s(chromium(laterGroup("more", 27), R"({"at": 0.2, "add": "more"})"));
    s.read({.within = s.on.sim.el("first")});
    EXPECT_EQ(s.walks(), 0);
    EXPECT_NEAR(s.on.sim.now(), 0.0, 1e-6);
  }
  {
    Settling s(chromium(R"(, {"repeat": {"count": 48, "element": {"role": "AXGroup"}}})", ""));
    EXPECT_EQ(s.read()["elements"], 60);
    EXPECT_EQ(s.walks(), 1);
  }
}

Json result(const std::string& reply) {
  const platform::JsonParse parsed = platform::parseJson(reply);
  return parsed.value ? (*parsed.value)["result"] : Json();
}

TEST(ReaderSettle, AWebAreaAppearsOnceTheApplicationIsSwitchedOn) {
  // The page's tree exists only after the program has written AXManualAccessibility.
  simtest::Installed on(R"({"version": 1, "recognizer": "drawn", "applications": [{"pid": 92, "bundleId": "com.example.web",
    "element": {"settable": ["AXManualAccessibility"],
                "reactions": [{"set": "AXManualAccessibility", "do": [{"add": "page"}]}]},
    "windows": [{"number": 2, "title": "Web", "frame": [0, 0, 800, 600], "tree": {"children": [
      {"id": "page", "role": "AXWebArea", "later": true, "children": [
        {"role": "AXHeading", "title": "Welcome"},
        {"role": "AXLink", "title": "Sign up"}]}]}}]}]})");
  const Json listing = result(handle(R"({"op": "read", "bundle": "com.example.web"})"));
  // Still thin: the window's title bar, drawn above its frameless page, is read from the screen.
  EXPECT_EQ(listing["text"], "Welcome\nWeb");
  EXPECT_EQ(listing["controls"], Json::array({"[e1] 링크 「Sign up」", "[o1] Web"}));
  EXPECT_EQ(listing["elements"], 4);
}

// A minimised window holding a button that says only "button", on a desktop whose screen may not
// be recorded, and a window whose text is thick enough to stand alone.
constexpr std::string_view kNotes = R"({"version": 1, "permissions": {"screenCapture": false},
  "applications": [{"pid": 93, "bundleId": "com.example.notes", "windows": [
    {"number": 3, "title": "Small", "frame": [0, 0, 400, 300], "minimized": true, "tree": {"id": "small", "children": [
      {"role": "AXButton", "title": "button", "frame": [10, 10, 20, 20]},
      {"id": "group", "role": "AXGroup", "children": [{"role": "AXStaticText", "attributes": {"AXValue": "x"}}]}]}},
    {"number": 4, "title": "Thick", "frame": [0, 0, 400, 300], "tree": {"id": "thick", "children": [
      {"repeat": {"count": 8, "element": {"role": "AXGroup"}}},
      {"role": "AXStaticText", "attributes": {"AXValue": "Enough text to read"}}]}}]}]})";

TEST(ReaderNotes, MinimizedThenAmbiguityThenTheScreenNote) {
  simtest::Installed on(kNotes);
  const Target notes{"com.example.notes"};
  Json listing = Reader::read(notes, on.sim.el("small"), {});
  EXPECT_EQ(listing["note"],
            "이 창은 최소화돼 있다 — 앱에 따라(Electron · Chromium) 최소화된 창은 글이 안 읽힌다. 비었으면 app.launch "
            "로 띄운 뒤 다시 읽어라 이름을 알 수 없는 버튼 [e1]은 추측해서 누르지 마라. 화면 글자 표 [oN] 또는 app.shot "
            "에서 확인한 좌표로 눌러라 화면 기록 허락이 있으면 접근성에서 빠진 글자를 화면에서 확인할 수 있다");
  EXPECT_EQ(listing["ambiguous"], Json::array({"e1"}));
  // A thin listing inside one element asks for no screen text.
  listing = Reader::read(notes, on.sim.el("small"), {.within = on.sim.el("group")});
  EXPECT_EQ(listing["note"], "이 창은 최소화돼 있다 — 앱에 따라(Electron · Chromium) 최소화된 창은 글이 안 읽힌다. 비었으면 "
                             "app.launch 로 띄운 뒤 다시 읽어라");
  // Nor does a listing thick enough: no note at all, and the walk's own keys are gone.
  listing = Reader::read(notes, on.sim.el("thick"), {});
  EXPECT_FALSE(listing.contains("note"));
  EXPECT_FALSE(listing.contains("empty"));
  EXPECT_EQ(listing["text"], "Enough text to read");
}

}  // namespace reader_read_test
}  // namespace tavrin
