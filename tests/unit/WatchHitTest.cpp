// Hits: which element a person means under a point, and how it is described.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "main/Watch.h"

namespace watch_hit_test {

using namespace simtest;
namespace Watch = tavrin::Watch;

constexpr std::string_view kScene = R"({
  "version": 1,
  "applications": [
    {"pid": 500, "bundleId": "com.example.notes", "name": "Notes", "active": true,
     "windows": [{"number": 1, "title": "Main", "frame": [0, 0, 1000, 1000], "focused": true,
       "tree": {"id": "win", "children": [
         {"id": "save", "role": "AXButton", "title": "Save", "frame": [10, 10, 80, 20], "children": [
           {"id": "saveText", "role": "AXStaticText", "frame": [12, 12, 40, 10], "attributes": {"AXValue": "Save"}},
           {"id": "lockedField", "role": "AXTextField", "frame": [60, 12, 20, 10]}]},
         {"id": "table", "role": "AXTable", "frame": [0, 100, 1000, 400], "children": [
           {"id": "row", "role": "AXRow", "frame": [0, 100, 1000, 20], "children": [
             {"id": "cell1", "role": "AXCell", "frame": [0, 100, 500, 20], "children": [
               {"id": "cell1Text", "role": "AXStaticText", "frame": [2, 102, 100, 16], "attributes": {"AXValue": "Report.pdf"}}]},
             {"id": "cell2", "role": "AXCell", "frame": [500, 100, 500, 20], "children": [
               {"id": "cell2Text", "role": "AXStaticText", "frame": [502, 102, 100, 16], "attributes": {"AXValue": "2 MB"}}]}]},
           {"id": "editRow", "role": "AXRow", "frame": [0, 120, 1000, 20], "children": [
             {"id": "rowField", "role": "AXTextField", "frame": [0, 120, 500, 20],
              "attributes": {"AXValue": "draft"}, "settable": ["AXValue", "AXFocused"]}]},
           {"id": "secretRow", "role": "AXRow", "frame": [0, 140, 1000, 20], "children": [
             {"role": "AXStaticText", "attributes": {"AXValue": "login"}},
             {"role": "AXTextField", "attributes": {"AXSubrole": "AXSecureTextField", "AXValue": "hunter2"}},
             {"role": "AXScrollBar", "children": [{"role": "AXStaticText", "attributes": {"AXValue": "hidden"}}]}]},
           {"id": "unansweredRow", "role": "AXRow", "frame": [0, 180, 1000, 20], "children": [
             {"role": "AXStaticText", "attributes": {"AXValue": "inrow"}, "errors": {"AXSubrole": -25204}},
             {"role": "AXTextField", "attributes": {"AXValue": "t0ps3cret"}, "errors": {"AXSubrole": -25204}},
             {"role": "AXTextArea", "attributes": {"AXValue": "plain"}, "errors": {"AXSubrole": -25205}}]},
           {"id": "twinRow", "role": "AXRow", "frame": [0, 160, 1000, 20], "children": [
             {"role": "AXCell", "children": [{"role": "AXStaticText", "attributes": {"AXValue": "same"}}]},
             {"role": "AXCell", "children": [{"role": "AXStaticText", "attributes": {"AXValue": "same"}}]},
             {"role": "AXButton", "title": "Open"},
             {"role": "AXLink", "title": "same"}]}]},
         {"id": "deep", "role": "AXButton", "title": "Far", "frame": [0, 600, 400, 100], "children": [
           {"role": "AXGroup", "children": [{"role": "AXGroup", "children": [{"role": "AXGroup", "children": [{"role": "AXGroup", "children": [{"role": "AXGroup", "children": [{"role": "AXGroup", "children": [{"role": "AXGroup", "children": [{"id": "deepField", "role": "AXTextField", "frame": [5, 605, 50, 10]}]}]}]}]}]}]}]}]},
         {"id": "near", "role": "AXButton", "title": "Near", "frame": [0, 700, 400, 100], "children": [
           {"role": "AXGroup", "children": [{"role": "AXGroup", "children": [{"role": "AXGroup", "children": [{"role": "AXGroup", "children": [{"role": "AXGroup", "children": [{"role": "AXGroup", "children": [{"id": "nearField", "role": "AXTextField", "frame": [5, 705, 50, 10]}]}]}]}]}]}]}]},
         {"id": "picGroup", "role": "AXGroup", "children": [
           {"id": "pic", "role": "AXImage", "frame": [500, 600, 20, 20], "attributes": {"AXDescription": "Logo"},
            "children": [{"id": "picInner", "role": "AXGroup", "frame": [501, 601, 5, 5]}]}]},
         {"id": "link", "role": "AXLink", "title": "More", "frame": [600, 600, 40, 20], "children": [
           {"id": "linkPic", "role": "AXImage", "frame": [600, 600, 20, 20], "attributes": {"AXDescription": "Arrow"}}]},
         {"id": "search", "role": "AXTextField", "frame": [700, 10, 200, 20],
          "attributes": {"AXPlaceholderValue": "Search", "AXEnabled": true}, "settable": ["AXValue"]},
         {"id": "disabled", "role": "AXTextField", "frame": [700, 40, 200, 20],
          "attributes": {"AXEnabled": false}, "settable": ["AXValue"]},
         {"id": "plainField", "role": "AXTextArea", "frame": [700, 70, 200, 20], "settable": ["AXValue"]},
         {"id": "close", "role": "AXButton", "frame": [2, 2, 8, 8], "attributes": {"AXSubrole": "AXCloseButton"}},
         {"id": "hello", "role": "AXStaticText", "frame": [100, 800, 50, 10], "attributes": {"AXValue": "Hello"}},
         {"id": "hinted", "role": "AXStaticText", "attributes": {"AXPlaceholderValue": "Hint", "AXValue": "Body"}},
         {"id": "labelled", "role": "AXPopUpButton", "frame": [300, 800, 50, 20],
          "attributes": {"AXTitleUIElement": {"element": "caption"}}, "children": [
            {"role": "AXMenu", "children": [{"id": "choice", "role": "AXMenuItem", "title": "Large"}]}]},
         {"id": "caption", "role": "AXStaticText", "frame": [250, 800, 40, 20], "attributes": {"AXValue": "Size:"}},
         {"id": "context", "role": "AXMenu", "children": [
           {"id": "copy", "role": "AXMenuItem", "title": "Copy", "attributes": {"AXMenuItemCmdChar": "c"}}]},
         {"id": "half", "role": "AXButton", "title": "Edge", "frame": [990, 0, 20, 10]},
         {"id": "outside", "role": "AXButton", "title": "Gone", "frame": [1200, 0, 20, 10]},
         {"id": "rounded", "role": "AXButton", "title": "R", "frame": [123.45, 12.5, 100, 100]},
         {"id": "long", "role": "AXButton", "title": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "frame": [0, 900, 10, 10]},
         {"id": "timedOut", "role": "AXTextField", "frame": [0, 950, 10, 10], "errors": {"AXSubrole": -25204}},
         {"id": "noSubrole", "role": "AXTextField", "frame": [20, 950, 10, 10], "errors": {"AXSubrole": -25205}}]}}],
     "menuBar": {"id": "bar", "children": [
       {"role": "AXMenuBarItem", "title": "File", "children": [
         {"role": "AXMenu", "children": [
           {"id": "saveAs", "role": "AXMenuItem", "title": "Save As…",
            "attributes": {"AXMenuItemCmdChar": "S", "AXMenuItemCmdModifiers": 1}},
           {"role": "AXMenuItem", "title": "Recent", "children": [
             {"role": "AXMenu", "children": [{"id": "recentOne", "role": "AXMenuItem", "title": "a.txt"}]}]}]}]}]}},
    {"pid": 600, "bundleId": "com.example.other", "windows": [
      {"number": 2, "frame": [2000, 0, 100, 100], "tree": {"children": [
        {"role": "AXButton", "title": "Theirs", "frame": [2010, 10, 50, 20]}]}}]}
  ]
})";

class WatchHit : public ProgramTest {
 protected:
  WatchHit() : ProgramTest(kScene) { Watch::state().pid = 500; }
  Watch::Hit described(std::string_view id) { return Watch::describe(el(id)); }
};

TEST_F(WatchHit, ClimbsToTheControlAPersonMeans) {
  struct Case {
    std::string_view start, expected, why;
  };
  const Case cases[] = {
      {"saveText", "save", "text inside a button: the button"},
      {"cell2Text", "row", "text in a cell of a row: the row"},
      {"rowField", "editRow", "a field in a row that is not focused: the row"},
      {"lockedField", "save", "a field whose value cannot be set inside a button: the button"},
      {"deepField", "deepField", "the button is the 9th element: not examined, so the start"},
      {"nearField", "near", "the button is the 8th element: examined"},
      {"picInner", "pic", "an image with a description and no stop role above: the image"},
      {"linkPic", "link", "an image with a stop role above: that control"},
      {"hello", "hello", "static text alone: itself"},
  };
  for (const Case& c : cases) EXPECT_EQ(described(c.start).el, el(c.expected)) << c.why;
}

TEST_F(WatchHit, AFocusedEditableFieldInARowIsTheField) {
  sim.desktop().apply(Change::set(el("rowField"), "AXFocused", true));
  const Watch::Hit hit = described("rowField");
  EXPECT_EQ(hit.el, el("rowField"));
  EXPECT_EQ(hit.name, "");
  EXPECT_TRUE(hit.editable);
}

TEST_F(WatchHit, NamesByTheFixedOrderOfFallbacks) {
  struct Case {
    std::string_view id, name;
  };
  const Case cases[] = {
      {"save", "Save"},   {"row", "Report.pdf · 2 MB"}, {"search", "Search"}, {"close", "닫기"},
      {"hello", "Hello"}, {"labelled", "Size"},         {"pic", "Logo"},      {"hinted", "Body"},
  };
  for (const Case& c : cases) EXPECT_EQ(Watch::hitOf(el(c.id)).name, c.name) << c.id;
  // A placeholder names only text inputs: "hinted", static text, goes by its value.
  EXPECT_EQ(Watch::hitOf(el("editRow")).name, "draft");
}

TEST_F(WatchHit, RowTextHidesPasswordsSkipsScrollBarsAndKeepsAdjacentTwinsOnce) {
  struct Case {
    std::string_view row, text;
  };
  const Case cases[] = {
      {"secretRow", "login · (비밀번호 칸 · 값 가림)"},
      // A text input whose subrole did not answer may be a password field; one that has none is not,
      // nor is a text whose subrole did not answer.
      {"unansweredRow", "inrow · (비밀번호 칸 · 값 가림) · plain"},
      // The link's "same" follows the button, not the other "same".
      {"twinRow", "same · Open · same"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Watch::rowText(el(c.row)), c.text) << c.row;
    EXPECT_EQ(Watch::hitOf(el(c.row)).name, c.text) << c.row;
  }
}

TEST_F(WatchHit, EditableOnlyForEnabledTextInputsWhoseValueCanBeSet) {
  EXPECT_TRUE(Watch::hitOf(el("search")).editable);
  EXPECT_FALSE(Watch::hitOf(el("disabled")).editable);
  EXPECT_TRUE(Watch::hitOf(el("plainField")).editable) << "no AXEnabled does not prevent editing";
  EXPECT_FALSE(Watch::hitOf(el("lockedField")).editable);
  EXPECT_FALSE(Watch::hitOf(el("hello")).editable);
}

TEST_F(WatchHit, BoxIsTheVisiblePartAsFractionsRoundedToThreeDecimals) {
  EXPECT_EQ(Watch::hitOf(el("save")).box, (std::vector<double>{0.01, 0.01, 0.08, 0.02}));
  EXPECT_EQ(Watch::hitOf(el("half")).box, (std::vector<double>{0.99, 0, 0.01, 0.01}));
  EXPECT_EQ(Watch::hitOf(el("outside")).box, std::nullopt);
  EXPECT_EQ(Watch::hitOf(el("rounded")).box, (std::vector<double>{0.123, 0.013, 0.1, 0.1}));
  EXPECT_EQ(Watch::hitOf(el("context")).box, std::nullopt) << "no frame";
  EXPECT_EQ(Watch::q3(-0.0625), -0.063);
}

TEST_F(WatchHit, WindowAndProcessAndLabel) {
  const Watch::Hit save = Watch::hitOf(el("save"));
  EXPECT_EQ(save.window, "Main");
  EXPECT_EQ(save.pid, 500);
  EXPECT_EQ(save.role, "AXButton");
  EXPECT_EQ(save.label(), "버튼 「Save」");
  EXPECT_EQ(Watch::hitOf(el("long")).label(), "버튼 「" + std::string(60, 'a') + "…」");
}

TEST_F(WatchHit, MenuItemsKnowTheirPathOwnerAndShortcut) {
  const Watch::Hit saveAs = Watch::hitOf(el("saveAs"));
  EXPECT_EQ(saveAs.path, (std::vector<std::string>{"File", "Save As…"}));
  EXPECT_EQ(saveAs.owner, "bar");
  EXPECT_EQ(saveAs.ownerLabel, std::nullopt);
  EXPECT_EQ(saveAs.shortcut, "command+shift+s");
  EXPECT_EQ(Watch::hitOf(el("recentOne")).path, (std::vector<std::string>{"File", "Recent", "a.txt"}));

  const Watch::Hit copy = Watch::hitOf(el("copy"));
  EXPECT_EQ(copy.owner, "context");
  EXPECT_EQ(copy.path, (std::vector<std::string>{"Copy"}));
  EXPECT_EQ(copy.shortcut, "command+c");

  const Watch::Hit large = Watch::hitOf(el("choice"));
  EXPECT_EQ(large.owner, "popup");
  EXPECT_EQ(large.ownerLabel, "고르개 「Size」");
  EXPECT_EQ(large.shortcut, std::nullopt);
  EXPECT_EQ(Watch::hitOf(el("save")).path, std::nullopt) << "only menu items";
}

TEST_F(WatchHit, ASubroleThatDidNotAnswerIsToldApartFromNone) {
  EXPECT_TRUE(Watch::hitOf(el("timedOut")).subroleFailed);
  EXPECT_FALSE(Watch::hitOf(el("noSubrole")).subroleFailed);
  EXPECT_FALSE(Watch::hitOf(el("search")).subroleFailed);
  EXPECT_TRUE(Watch::secureField(Watch::hitOf(el("timedOut"))));
  EXPECT_FALSE(Watch::secureField(Watch::hitOf(el("noSubrole"))));
}

TEST_F(WatchHit, HitAtDescribesOnlyTheTargetsElements) {
  const std::optional<Watch::Hit> hit = Watch::hitAt({20, 15});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->el, el("save"));
  EXPECT_FALSE(Watch::hitAt({2020, 15})) << "another application's button";
  EXPECT_FALSE(Watch::hitAt({5000, 5000})) << "nothing there";
  Watch::state().pid = 0;
  EXPECT_FALSE(Watch::hitAt({20, 15})) << "nothing attached";
}

}  // namespace watch_hit_test
