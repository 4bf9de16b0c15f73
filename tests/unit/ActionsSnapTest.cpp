// Snapshots of the target application, the field signature and what a table shows.
#include <gtest/gtest.h>

#include <string>

#include "ProgramFixture.h"
#include "main/Actions.h"

namespace tavrin {
namespace actions_snap_test {

using platform::Json;
namespace ax = platform::ax;

// Notes (pid 500): the window Notes with a search field in a group, a table showing two of its
// three rows and an outline without visible rows; the minimized window Old; a field nested 13
// groups deep.
std::string scene() {
  std::string deep = R"({"id": "deepField", "role": "AXTextField", "attributes": {"AXIdentifier": "inner"}})";
  for (int i = 0; i < 13; ++i) deep = R"({"role": "AXGroup", "children": [)" + deep + "]}";
  return R"({"version": 1, "applications": [
  {"pid": 500, "bundleId": "com.example.notes", "active": true, "focus": "search", "windows": [
    {"number": 5, "title": "Notes", "frame": [0, 0, 400, 300], "focused": true, "tree": {"id": "notes",
     "attributes": {"AXSubrole": "AXStandardWindow"}, "children": [
      {"id": "group", "role": "AXGroup", "children": [
        {"id": "search", "role": "AXTextField", "title": "찾기", "frame": [10, 10, 200, 24],
         "attributes": {"AXPlaceholderValue": "Search", "AXValue": ""}},
        {"id": "tagged", "role": "AXTextField", "attributes": {"AXSubrole": "AXSearchField", "AXIdentifier": "q"}}]},
      {"id": "list", "role": "AXTable", "frame": [10, 50, 200, 48], "children": [
        {"id": "row1", "role": "AXRow", "frame": [10, 50, 200, 24]},
        {"id": "row2", "role": "AXRow", "frame": [10, 74, 200, 24]},
        {"id": "row3", "role": "AXRow", "frame": [10, 98, 200, 24],
         "children": [{"id": "hidden", "role": "AXStaticText", "attributes": {"AXValue": "셋"}}]}]},
      {"id": "tree", "role": "AXOutline", "children": [{"id": "branch", "role": "AXRow"}]},
      {"id": "text", "role": "AXStaticText", "attributes": {"AXValue": "본문"}},
      {"id": "blankTitle", "role": "AXButton", "title": "", "attributes": {"AXDescription": "설명"}},
      {"id": "untitled", "role": "AXButton", "attributes": {"AXDescription": "설명"}},
      )" +
         deep + R"(]}},
    {"number": 6, "title": "Old", "frame": [0, 400, 200, 100], "minimized": true, "tree": {"id": "old"}}]}]})";
}

const Target notes{"com.example.notes"};

class ActionsSnapTest : public simtest::ProgramTest {
 protected:
  ActionsSnapTest() : ProgramTest(scene()) {}
};

TEST_F(ActionsSnapTest, FieldSignatureClimbsToTheWindowAndEndsWithThePlaceholder) {
  EXPECT_EQ(Actions::fieldSig(el("search")), "AXTextField < AXGroup < AXWindow/AXStandardWindow «Search»");
  EXPECT_EQ(Actions::fieldSig(el("tagged")), "AXTextField/AXSearchField/q < AXGroup < AXWindow/AXStandardWindow");
  // Twelve levels, the field's and eleven groups'; the window lies beyond them.
  std::string expected = "AXTextField/inner";
  for (int i = 0; i < 11; ++i) expected += " < AXGroup";
  EXPECT_EQ(Actions::fieldSig(el("deepField")), expected);
}

TEST_F(ActionsSnapTest, ShownIsTheVisibleRowsOfATableOrTheChildrenGiven) {
  const std::vector<ax::Element> given = {el("text")};
  EXPECT_EQ(Actions::shown(el("list"), "AXTable", given), (std::vector{el("row1"), el("row2")}));
  EXPECT_EQ(Actions::shown(el("list"), "AXGroup", given), given) << "only tables and outlines";
  EXPECT_EQ(Actions::shown(el("tree"), "AXOutline", given), given) << "an outline showing no rows";
}

TEST_F(ActionsSnapTest, SnapshotReadsWindowsMinimizedFocusAndProcess) {
  const Actions::Snap s = Actions::snap(notes, el("notes"));
  EXPECT_EQ(s.windows, (std::vector<std::string>{"Notes", "Old"}));
  EXPECT_EQ(s.elems, (std::vector{el("notes"), el("old")}));
  EXPECT_EQ(s.minimized, (std::set<std::string>{"Old"}));
  EXPECT_EQ(s.focus, "입력칸 「찾기」");
  EXPECT_EQ(s.focusSig, "AXTextField < AXGroup < AXWindow/AXStandardWindow «Search»");
  EXPECT_EQ(s.pid, 500);
  EXPECT_EQ(s.front, (Actions::FrontWindow{500, "com.example.notes", "com.example.notes", 5, "Notes"}));
  EXPECT_EQ(s.menuItems, Json::array());
  EXPECT_EQ(s.menus, R"({"menus":[]})");

  // A title that is there, even empty, is the label; the description only stands in for none.
  sim.desktop().apply(simtest::Change::set(el("blankTitle"), "AXFocused", true));
  EXPECT_EQ(Actions::snap(notes, el("notes")).focus, "버튼");
  sim.desktop().apply(simtest::Change::set(el("untitled"), "AXFocused", true));
  EXPECT_EQ(Actions::snap(notes, el("notes")).focus, "버튼 「설명」");

  const Actions::Snap gone = Actions::snap(Target{"com.example.none"}, el("notes"));
  EXPECT_TRUE(gone.windows.empty() && gone.elems.empty() && gone.minimized.empty());
  EXPECT_EQ(gone.pid, 0);
  EXPECT_EQ(gone.sig, 0);
  EXPECT_EQ(gone.focus, "");
  EXPECT_EQ(gone.front, std::nullopt);
}

TEST_F(ActionsSnapTest, ContentHashFollowsWhatTheWindowShows) {
  const int64_t before = Actions::snap(notes, el("notes")).sig;
  EXPECT_EQ(Actions::snap(notes, el("notes")).sig, before) << "nothing changed";
  sim.desktop().apply(simtest::Change::set(el("hidden"), "AXValue", "넷"));
  EXPECT_EQ(Actions::snap(notes, el("notes")).sig, before) << "a row the table does not show";
  sim.desktop().apply(simtest::Change::set(el("text"), "AXValue", "본문 2"));
  const int64_t changed = Actions::snap(notes, el("notes")).sig;
  EXPECT_NE(changed, before);
  // Title and value are fed as separate items: text moved from the value into the title, joined
  // the same, is a change too.
  sim.desktop().apply(simtest::Change::set(el("text"), "AXTitle", "본문 "));
  sim.desktop().apply(simtest::Change::set(el("text"), "AXValue", "2"));
  EXPECT_NE(Actions::snap(notes, el("notes")).sig, changed);

  const int64_t bare = Actions::snap(notes, el("notes"), false).sig;
  sim.desktop().apply(simtest::Change::set(el("text"), "AXValue", "또 다른"));
  EXPECT_EQ(Actions::snap(notes, el("notes"), false).sig, bare) << "without the content walk";
  EXPECT_EQ(Actions::snap(notes, el("old"), false).sig, bare);
  sim.desktop().apply(simtest::Change::remove(el("old")));
  EXPECT_EQ(Actions::snap(notes, el("old")).sig, bare) << "a window gone before the walk";
}

}  // namespace actions_snap_test
}  // namespace tavrin
