// How ops choose their window, element and point: the element of a ref and its window, menu
// items that belong to no window, a ref sent with the title of another window, the middle of an
// element, and the window keys of a reply.
#include "main/Choice.h"

#include <gtest/gtest.h>

#include <string>

#include "ProgramFixture.h"
#include "main/Fail.h"
#include "main/Reader.h"

namespace tavrin {
namespace choice_test {

using platform::Json;
using simtest::failure;
using platform::ax::Element;
using platform::ax::Point;

// "Inbox" is focused; "Panel" has no window number. The menu bar holds a menu with an item and
// a group that belongs to no window; "com.example.bare" has a menu bar and no window.
constexpr std::string_view kScene = R"({"version": 1, "applications": [
  {"pid": 81, "bundleId": "com.example.mail", "windows": [
    {"number": 1, "title": "Inbox", "frame": [0, 0, 600, 400], "focused": true, "tree": {"id": "inbox", "children": [
      {"id": "send", "role": "AXButton", "title": "Send", "frame": [100, 50, 60, 20]},
      {"id": "ghost", "role": "AXButton", "title": "Ghost", "frame": [10, 10, 0, 20]},
      {"id": "nowhere", "role": "AXButton", "title": "Nowhere"}]}},
    {"number": 2, "title": "Outbox", "frame": [50, 50, 600, 400], "tree": {"id": "outbox"}},
    {"title": "Panel", "frame": [70, 70, 200, 100], "tree": {"id": "panel"}}],
   "menuBar": {"children": [
     {"id": "file", "role": "AXMenuBarItem", "title": "File", "frame": [40, 0, 40, 24], "children": [
       {"role": "AXMenu", "children": [{"id": "new", "role": "AXMenuItem", "title": "New"}]}]},
     {"id": "extra", "role": "AXGroup", "frame": [500, 0, 20, 24]}]}},
  {"pid": 82, "bundleId": "com.example.bare", "menuBar": {"children": [
     {"id": "bareFile", "role": "AXMenuBarItem", "title": "File"}]}}]})";

class ChoiceTest : public simtest::ProgramTest {
 protected:
  ChoiceTest() : ProgramTest(kScene) {
    for (const char* id : {"send", "ghost", "nowhere", "file", "new", "extra", "inbox"}) refs[id] = Reader::refs(mail).id(el(id));
    refs["bareFile"] = Reader::refs(bare).id(el("bareFile"));
  }
  const Target mail{"com.example.mail"}, bare{"com.example.bare"};
  std::map<std::string, std::string> refs;
};

TEST_F(ChoiceTest, AimWithoutARefIsTheRequestsWindowAlone) {
  Aim a = aim(mail, Json::object());
  EXPECT_EQ(a.window, el("inbox"));
  EXPECT_EQ(a.element, std::nullopt);
  a = aim(mail, {{"window", "OUT"}, {"ref", ""}});
  EXPECT_EQ(a.window, el("outbox"));
  EXPECT_EQ(a.element, std::nullopt);
}

TEST_F(ChoiceTest, AimGivesARefsElementWithItsOwnWindow) {
  const std::string send = refs["send"];
  for (const char* window : {"", "inbox", " Inbox ", "\tINBOX", "box", "   "}) {
    const Aim a = aim(mail, {{"ref", send}, {"window", window}});
    EXPECT_EQ(a.window, el("inbox")) << window;
    EXPECT_EQ(a.element, el("send")) << window;
  }
  // A window text that is not text is no window text.
  EXPECT_EQ(aim(mail, {{"ref", send}, {"window", Json::array()}}).window, el("inbox"));
}

TEST_F(ChoiceTest, AimRefusesARefSentWithTheTitleOfAnotherWindow) {
  const Fail f = failure([&] { aim(mail, {{"ref", refs["send"]}, {"window", " Outbox "}}); });
  EXPECT_EQ(f.code, "ambiguous");
  EXPECT_EQ(f.message, "[" + refs["send"] + "] 은 「Inbox」 창의 것이다 — 창(window)을 빼거나 그 창을 읽은 표를 줘라");
}

TEST_F(ChoiceTest, AimTakesMenuItemsWithAnyWindowOrTheApplication) {
  for (const char* id : {"new", "file"}) {
    const Aim a = aim(mail, {{"ref", refs[id]}, {"window", "no such window"}});
    EXPECT_EQ(a.window, el("inbox")) << id;
    EXPECT_EQ(a.element, el(id)) << id;
  }
  const Aim a = aim(bare, {{"ref", refs["bareFile"]}});
  EXPECT_EQ(a.window, sim.ax().applicationElement(82));
  EXPECT_EQ(a.element, el("bareFile"));
  // An element outside any window that is no menu item takes the request's window unchecked.
  const Aim other = aim(mail, {{"ref", refs["extra"]}, {"window", "out"}});
  EXPECT_EQ(other.window, el("outbox"));
  EXPECT_EQ(other.element, el("extra"));
}

TEST_F(ChoiceTest, AimPassesOnStaleRefs) {
  sim.desktop().apply(simtest::Change::remove(el("send")));
  EXPECT_EQ(failure([&] { aim(mail, {{"ref", refs["send"]}}); }).code, "stale_ref");
  EXPECT_EQ(failure([&] { aim(mail, {{"ref", "e999"}}); }).message, "[e999] 을 모른다 — app.read 로 다시 읽고 그 표를 써라");
}

TEST_F(ChoiceTest, SpotIsTheMiddleOfARefsElementInItsWindow) {
  Spot s = spot(mail, {{"ref", refs["send"]}}, "ref", "x", "y", std::nullopt);
  EXPECT_EQ(s.window, el("inbox"));
  EXPECT_EQ(s.point, (Point{130, 60}));
  // An element of no window lies in the fallback window, else in the request's.
  s = spot(mail, {{"toRef", refs["file"]}}, "toRef", "toX", "toY", el("outbox"));
  EXPECT_EQ(s.window, el("outbox"));
  EXPECT_EQ(s.point, (Point{60, 12}));
  s = spot(mail, {{"ref", refs["file"]}, {"window", "panel"}}, "ref", "x", "y", std::nullopt);
  EXPECT_EQ(s.window, el("panel"));
}

TEST_F(ChoiceTest, SpotRefusesElementsWithoutPlaceUnknownLinesAndPointsWithoutPicture) {
  struct Case {
    Json request;
    std::string code, message;
  };
  const Case cases[] = {
      {{{"ref", " " + refs["ghost"]}}, "not_clickable",
       "[ " + refs["ghost"] + "] 의 자리를 모른다(크기가 없는 요소다) — 다른 표를 골라라"},
      {{{"ref", refs["nowhere"]}}, "not_clickable",
       "[" + refs["nowhere"] + "] 의 자리를 모른다(크기가 없는 요소다) — 다른 표를 골라라"},
      // A screen-text ref goes the screen-text way, never the element table's.
      {{{"ref", "[O3]"}}, "stale_ref", "[o3] 을 모른다 — app.read 로 다시 읽고 그 표를 써라"},
      {{{"x", 10}, {"y", 10}}, "bad_request", "그 창의 app.shot 을 먼저 찍어라 — 자리는 그 그림의 좌표다"},
  };
  for (const Case& c : cases) {
    const Fail f = failure([&] { spot(mail, c.request, "ref", "x", "y", std::nullopt); });
    EXPECT_EQ(f.code, c.code) << c.request.dump();
    EXPECT_EQ(f.message, c.message) << c.request.dump();
  }
  // The window is chosen first, so its own failures come before the coordinates'.
  EXPECT_EQ(failure([&] { spot(bare, {{"x", 1}}, "ref", "x", "y", std::nullopt); }).code, "no_window");
}

TEST_F(ChoiceTest, SpotMapsPictureCoordinatesThroughTheFallbackWindow) {
  // Outbox lies at (50, 50), 600 × 400 points; its picture was 300 × 200 pixels.
  const Json request = {{"toX", 150}, {"toY", 20}, {"shotW", 300}, {"shotH", 200}, {"window", "Inbox"}};
  Spot s = spot(mail, request, "toRef", "toX", "toY", el("outbox"));
  EXPECT_EQ(s.window, el("outbox"));
  EXPECT_EQ(s.point, (Point{350, 90}));
  // Without a fallback, the request's window.
  s = spot(mail, request, "toRef", "toX", "toY", std::nullopt);
  EXPECT_EQ(s.window, el("inbox"));
  EXPECT_EQ(s.point, (Point{300, 40}));
}

TEST_F(ChoiceTest, WithWritesTheWindowKeysOverTheResultsOwn) {
  const Json mine = {{"window", "mine"}, {"pid", -1}, {"windowId", 77}, {"done", true}};
  EXPECT_EQ(with(el("inbox"), mine), (Json{{"window", "Inbox"}, {"pid", 81}, {"windowId", 1}, {"done", true}}));
  // Without a number the result keeps its own.
  EXPECT_EQ(with(el("panel"), mine), (Json{{"window", "Panel"}, {"pid", 81}, {"windowId", 77}, {"done", true}}));
  EXPECT_EQ(with(std::nullopt, mine), mine);
  sim.desktop().apply(simtest::Change::remove(el("outbox")));
  EXPECT_EQ(with(el("outbox"), Json::object()), (Json{{"window", ""}, {"pid", 0}}));
}

}  // namespace choice_test
}  // namespace tavrin
