// The selection signature of a row and the checks built on it, under the virtual clock: what the
// signature reads and where it stops, the wait for a fresh selection to show, and each test of
// the check of an expected selection in its order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "main/AXAttr.h"
#include "main/Reader.h"
#include "main/Selection.h"

namespace selection_test {

using namespace simtest;
using platform::Json;
using tavrin::Fail;
using tavrin::Target;
namespace Selection = tavrin::Selection;

const Target kTarget{"com.example.list"};

// A table in a scroll area showing its first rows: a selected row with a cell, rows without
// AXPress whose AXSelected is settable, refused, turns true late or never, or retitles the row
// when set; a row scrolled out of view; a big row of nine cells of nine texts each; a second
// window with a selected row of its own.
std::string scene(const std::string& timeline = "") {
  return R"({"version": 1, "applications": [
    {"pid": 600, "bundleId": "com.example.list", "active": true, "focus": "cell1", "windows": [
      {"number": 60, "title": "main", "frame": [0, 0, 800, 600], "focused": true, "main": true, "tree": {"id": "win", "children": [
        {"id": "scroll", "role": "AXScrollArea", "frame": [10, 10, 400, 140], "children": [
          {"id": "table", "role": "AXTable", "frame": [10, 10, 400, 900],
           "attributes": {"AXSelectedRows": {"array": [{"element": "row1"}]}}, "children": [
            {"id": "row1", "role": "AXRow", "frame": [10, 10, 400, 20], "attributes": {"AXSelected": true}, "children": [
              {"id": "cell1", "role": "AXCell", "frame": [10, 10, 200, 20], "children": [
                {"id": "text1", "role": "AXStaticText", "frame": [10, 10, 100, 20], "attributes": {"AXValue": "one"}}]}]},
            {"id": "settable", "role": "AXRow", "frame": [10, 30, 400, 20], "settable": ["AXSelected"],
             "attributes": {"AXSelected": false}},
            {"id": "refused", "role": "AXRow", "frame": [10, 50, 400, 20], "settable": ["AXSelected"],
             "setErrors": {"AXSelected": -25200}, "attributes": {"AXSelected": false}},
            {"id": "late", "role": "AXRow", "frame": [10, 70, 400, 20], "settable": ["AXSelected"],
             "attributes": {"AXSelected": false},
             "reactions": [{"set": "AXSelected", "do": [{"set": {"element": "late", "attribute": "AXSelected", "value": false}}]}]},
            {"id": "never", "role": "AXRow", "frame": [10, 90, 400, 20], "settable": ["AXSelected"],
             "attributes": {"AXSelected": false},
             "reactions": [{"set": "AXSelected", "do": [{"set": {"element": "never", "attribute": "AXSelected", "value": false}}]}]},
            {"id": "retitled", "role": "AXRow", "title": "before", "frame": [10, 110, 400, 20], "settable": ["AXSelected"],
             "attributes": {"AXSelected": false},
             "reactions": [{"set": "AXSelected", "do": [{"set": {"element": "retitled", "attribute": "AXTitle", "value": "after"}}]}]},
            {"id": "far", "role": "AXRow", "frame": [10, 400, 400, 20], "attributes": {"AXSelected": true}},
            {"id": "big", "role": "AXRow", "title": "big", "frame": [10, 130, 400, 20], "children": [
              {"repeat": {"count": 9, "cycle": {"n": ["{i}"]}, "element":
                {"id": "c{i}", "role": "AXCell", "title": "cell {i}", "children": [
                  {"repeat": {"count": 9, "element":
                    {"id": "t{n}.{i}", "role": "AXStaticText", "attributes": {"AXValue": "v"}}}}]}}}]}]}]},
        {"id": "field", "role": "AXTextField", "frame": [500, 10, 100, 20]}]}},
      {"number": 61, "title": "other", "frame": [100, 100, 300, 200], "tree": {"children": [
        {"id": "elsewhere", "role": "AXRow", "frame": [100, 100, 100, 20], "attributes": {"AXSelected": true}}]}}]}],
    "timeline": [)" + timeline + "]}";
}

TEST(SelectionSignature, ReadsTheRowAndEightChildrenOfEightCappedAtTwentyFour) {
  {
    Installed on(scene());
    Sim& sim = on.sim;
    const std::string before = Selection::signature(sim.el("big"));
    EXPECT_EQ(Selection::signature(sim.el("big")), before);  // stable within the run
    EXPECT_EQ(sim.desktop().calls(Call::kBatchedRead), 2 * 24);
    EXPECT_NE(Selection::signature(sim.el("row1")), before);
  }
  // Depth first: big, c1, t1.1 to t1.8, c2, t2.1 to t2.8, c3, t3.1 to t3.4 is the twenty-fourth.
  const struct {
    const char* element;
    const char* attribute;
    const char* value;
    bool changes;
  } cases[] = {
      {"big", "AXTitle", "renamed", true},
      {"c1", "AXTitle", "renamed", true},
      {"t1.1", "AXRole", "AXButton", true},
      {"t1.1", "AXIdentifier", "id", true},
      {"t1.1", "AXDescription", "d", true},
      {"t1.8", "AXValue", "w", true},
      {"t3.4", "AXValue", "w", true},
      {"t3.5", "AXValue", "w", false},   // the twenty-fifth
      {"t1.9", "AXValue", "w", false},   // a ninth grandchild
      {"c9", "AXTitle", "w", false},     // a ninth child
      {"t1.1", "AXHelp", "help", false}, // not hashed
  };
  for (const auto& c : cases) {
    Installed fresh(scene());
    const std::string original = Selection::signature(fresh.sim.el("big"));
    fresh.sim.desktop().apply(Change::set(fresh.sim.el(c.element), c.attribute, std::string(c.value)));
    EXPECT_EQ(Selection::signature(fresh.sim.el("big")) != original, c.changes) << c.element << " " << c.attribute;
  }
}

TEST(SelectionSignature, KeepsEachAttributeApartAndCountsAMissingValueAsEmpty) {
  Installed on(scene());
  Sim& sim = on.sim;
  const ax::Element t = sim.el("t1.1");
  const std::string start = Selection::signature(sim.el("big"));
  // The same text moved from the value to the description is another row.
  sim.desktop().apply(Change::set(t, "AXValue", std::string("")));
  sim.desktop().apply(Change::set(t, "AXDescription", std::string("v")));
  EXPECT_NE(Selection::signature(sim.el("big")), start);
  // An empty value hashes as a missing one; a number as its text.
  sim.desktop().apply(Change::set(t, "AXDescription", std::string("")));
  const std::string empty = Selection::signature(sim.el("big"));
  sim.desktop().apply(Change::set(t, "AXDescription", ax::Value()));
  EXPECT_EQ(Selection::signature(sim.el("big")), empty);
  sim.desktop().apply(Change::set(t, "AXValue", int64_t(5)));
  const std::string number = Selection::signature(sim.el("big"));
  sim.desktop().apply(Change::set(t, "AXValue", std::string("5")));
  EXPECT_EQ(Selection::signature(sim.el("big")), number);
}

TEST(SelectionConfirm, WaitsForTheRowToShowItselfSelected) {
  const struct {
    const char* row;
    std::string timeline;
    std::string code;  // empty: confirmed
    double elapsed;
  } cases[] = {
      {"settable", "", "", 0},
      {"late", R"({"on": {"set": {"element": "late", "attribute": "AXSelected"}}, "after": 0.2,
                   "set": {"element": "late", "attribute": "AXSelected", "value": true}})", "", 0.21},
      {"never", "", "selection_unconfirmed", 0.3},
      {"retitled", "", "selection_changed", 0},
      {"settable", R"({"at": 0.1, "remove": "settable"})", "", 0},
      {"never", R"({"at": 0.1, "remove": "never"})", "selection_changed", 0.12},
      {"never", R"({"at": 0.1, "set": {"element": "never", "attribute": "AXTitle", "value": "x"}})",
       "selection_changed", 0.12},
  };
  for (const auto& c : cases) {
    Installed on(scene(c.timeline));
    Sim& sim = on.sim;
    const ax::Element row = sim.el(c.row);
    const std::string sig = Selection::signature(row);
    ASSERT_TRUE(tavrin::AXAttr::set(row, "AXSelected", true)) << c.row;
    if (c.code.empty()) {
      Selection::confirm(row, sig);
    } else {
      const Fail f = failure([&] { Selection::confirm(row, sig); });
      EXPECT_EQ(f.code, c.code) << c.row;
      if (c.code == "selection_unconfirmed") {
        EXPECT_EQ(f.message, "선택 상태가 확인되지 않아 다음 동작을 중단했다 — app.read로 다시 확인해라");
        EXPECT_EQ(f.extra, (Json{{"uncertain", true}}));
      } else {
        EXPECT_EQ(f.extra, Json::object());
      }
    }
    EXPECT_NEAR(sim.now(), c.elapsed, 1e-9) << c.row << " " << c.timeline;
  }
}

TEST(SelectionConfirm, ARefusedSelectionIsNeverStored) {
  Installed on(scene());
  EXPECT_FALSE(tavrin::AXAttr::set(on.sim.el("refused"), "AXSelected", true));
  EXPECT_EQ(tavrin::AXAttr::boolValue(on.sim.el("refused"), "AXSelected"), false);
}

// An expected selection of the row with `id`, its ref issued now.
Json expect(Sim& sim, const char* id) {
  const ax::Element e = sim.el(id);
  return Json{{"ref", tavrin::Reader::refs(kTarget).id(e)}, {"signature", Selection::signature(e)}};
}

TEST(SelectionCheck, EachTestInItsOrderRefusesWithSelectionChanged) {
  using Setup = void (*)(Sim&, Json&);
  const struct {
    const char* name;
    const char* row;
    Setup setup;
    bool focused;
    bool passes;
  } cases[] = {
      {"the selected row", "row1", [](Sim&, Json&) {}, false, true},
      {"focus on a cell of the row", "row1", [](Sim&, Json&) {}, true, true},
      {"focus on the text in the cell", "row1",
       [](Sim& s, Json&) { s.desktop().apply(Change::set(s.el("text1"), "AXFocused", true)); }, true, true},
      {"focus on the table whose one selected row it is", "row1",
       [](Sim& s, Json&) { s.desktop().apply(Change::set(s.el("table"), "AXFocused", true)); }, true, true},
      {"a ref that is no text", "row1", [](Sim&, Json& e) { e["ref"] = 1; }, false, false},
      {"no signature", "row1", [](Sim&, Json& e) { e.erase("signature"); }, false, false},
      {"a signature that is no text", "row1", [](Sim&, Json& e) { e["signature"] = 5; }, false, false},
      {"no object", "row1", [](Sim&, Json& e) { e = Json::array(); }, false, false},
      {"an unknown ref", "row1", [](Sim&, Json& e) { e["ref"] = "e999"; }, false, false},
      {"a ref only written otherwise", "row1",
       [](Sim&, Json& e) { e["ref"] = "[" + e["ref"].get<std::string>() + "]"; }, false, false},
      {"a removed row", "row1", [](Sim& s, Json&) { s.desktop().apply(Change::remove(s.el("row1"))); }, false, false},
      {"a row of another window", "elsewhere", [](Sim&, Json&) {}, false, false},
      {"deselected", "row1",
       [](Sim& s, Json&) { s.desktop().apply(Change::set(s.el("row1"), "AXSelected", false)); }, false, false},
      {"selected absent", "row1",
       [](Sim& s, Json&) { s.desktop().apply(Change::set(s.el("row1"), "AXSelected", ax::Value())); }, false, false},
      {"retitled", "row1",
       [](Sim& s, Json&) { s.desktop().apply(Change::set(s.el("row1"), "AXTitle", std::string("new"))); }, false,
       false},
      {"a cell's text changed", "row1",
       [](Sim& s, Json&) { s.desktop().apply(Change::set(s.el("text1"), "AXValue", std::string("uno"))); }, false,
       false},
      {"scrolled out of view", "far", [](Sim&, Json&) {}, false, false},
      {"focus on another field of the window", "row1",
       [](Sim& s, Json&) { s.desktop().apply(Change::set(s.el("field"), "AXFocused", true)); }, true, false},
      {"the same focus, unasked", "row1",
       [](Sim& s, Json&) { s.desktop().apply(Change::set(s.el("field"), "AXFocused", true)); }, false, true},
      {"focus in another window", "row1",
       [](Sim& s, Json&) { s.desktop().apply(Change::set(s.el("elsewhere"), "AXFocused", true)); }, true, false},
      {"no focus", "row1",
       [](Sim& s, Json&) { s.desktop().apply(Change::set(s.el("cell1"), "AXFocused", false)); }, true, false},
      {"focus on a table with two selected rows", "row1",
       [](Sim& s, Json&) {
         s.desktop().apply(Change::set(s.el("table"), "AXFocused", true));
         s.desktop().apply(Change::set(s.el("table"), "AXSelectedRows", ax::Array{s.el("row1"), s.el("far")}));
         // Two selected rows decide it: the children's selection is not asked.
         s.desktop().apply(Change::set(s.el("table"), "AXSelectedChildren", ax::Array{s.el("row1")}));
       },
       true, false},
      {"focus on a table with another selected row", "row1",
       [](Sim& s, Json&) {
         s.desktop().apply(Change::set(s.el("table"), "AXFocused", true));
         s.desktop().apply(Change::set(s.el("table"), "AXSelectedRows", ax::Array{s.el("far")}));
       },
       true, false},
  };
  for (const auto& c : cases) {
    Installed on(scene());
    Sim& sim = on.sim;
    Json expected = expect(sim, c.row);
    c.setup(sim, expected);
    const ax::Element window = sim.el("win");
    if (c.passes) {
      EXPECT_NO_THROW(Selection::check(kTarget, window, expected, c.focused)) << c.name;
      continue;
    }
    const Fail f = failure([&] { Selection::check(kTarget, window, expected, c.focused); });
    EXPECT_EQ(f.code, "selection_changed") << c.name;
    EXPECT_EQ(f.message,
              "선택한 항목이나 키 입력 대상이 바뀌어 다음 입력은 실행하지 않았다 — app.read로 현재 선택과 창을 다시 확인해라")
        << c.name;
    EXPECT_EQ(f.extra, Json::object()) << c.name;
  }
}

}  // namespace selection_test
