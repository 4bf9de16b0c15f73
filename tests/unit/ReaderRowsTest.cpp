// Finds over table rows: the row memo, the order rows are read ahead in, the find's time budget
// and the rows it reports unseen, and what the memo spares the application.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "SeamDoubles.h"
#include "main/Reader.h"

namespace tavrin {
namespace reader_rows_test {

using platform::Json;
using platform::ax::Element;
using simtest::Call;
using simtest::Change;

constexpr std::string_view CAPPED_NOTE =
    "창이 커서 앞부분만 읽었다 — find(그 말이 든 것만) · within(표 하나의 안만)으로 좁혀 읽어라";

TEST(ReaderRowMemo, HoldsOneSummaryPerRowAndEmptiesPastItsBoundOnlyWhenTrimmed) {
  Reader::RowMemo memo;
  for (uint64_t n = 1; n <= Reader::ROWS_MAX; ++n) memo.put(Element{3, n}, {.text = "row " + std::to_string(n)});
  memo.trim();
  EXPECT_EQ(memo.size(), 6000u);
  // Every row is found again, also through another handle of the same element, and only its own.
  size_t found = 0;
  for (uint64_t n = 1; n <= Reader::ROWS_MAX; ++n) {
    const Reader::RowSeen* seen = memo.get(Element{3, n, 9});
    found += seen && seen->text == "row " + std::to_string(n);
  }
  EXPECT_EQ(found, Reader::ROWS_MAX);
  EXPECT_EQ(memo.get(Element{3, Reader::ROWS_MAX + 1}), nullptr);
  memo.put(Element{3, 1}, {.text = "again"});  // a row stored again is replaced, not added
  EXPECT_EQ(memo.size(), 6000u);
  ASSERT_NE(memo.get(Element{3, 1}), nullptr);
  EXPECT_EQ(memo.get(Element{3, 1})->text, "again");
  EXPECT_EQ(memo.get(Element{4, 1}), nullptr);
  memo.put(Element{3, 6001}, {.text = "full"});
  memo.put(Element{3, 6002}, {.text = "more"});
  EXPECT_EQ(memo.size(), 6002u);
  EXPECT_EQ(memo.get(Element{3, 1})->text, "again");
  memo.trim();
  EXPECT_EQ(memo.size(), 0u);
  EXPECT_EQ(memo.get(Element{3, 6002}), nullptr);
}

// One memo serves an application by its bundle, so a relaunch brings a new process whose nodes
// are numbered from the same start: its rows are not the old process's rows.
TEST(ReaderRowMemo, ARowOfAnotherProcessWithTheSameNodeIsAnotherRow) {
  Reader::RowMemo memo;
  for (uint64_t n = 1; n <= 100; ++n) memo.put(Element{3, n}, {.text = "old " + std::to_string(n)});
  size_t leaked = 0;
  for (uint64_t n = 1; n <= 100; ++n) leaked += memo.get(Element{4, n}) != nullptr;
  EXPECT_EQ(leaked, 0u);
  for (uint64_t n = 1; n <= 100; ++n) memo.put(Element{4, n}, {.text = "new " + std::to_string(n)});
  EXPECT_EQ(memo.size(), 200u);
  size_t own = 0;
  for (uint64_t n = 1; n <= 100; ++n) {
    const Reader::RowSeen* old = memo.get(Element{3, n});
    const Reader::RowSeen* now = memo.get(Element{4, n});
    own += old && old->text == "old " + std::to_string(n);
    own += now && now->text == "new " + std::to_string(n);
  }
  EXPECT_EQ(own, 200u);
}

// A window with one or more tables in scroll areas; rows are 20 points tall from the area's top,
// named "<table>{i}" from 0, each with a text "Row {i}".
struct Table {
  std::string name;
  int rows;
  int shownFrom, shownCount;  // the rows the scroll area shows
  double latency = 0;         // seconds each row takes to answer
};

std::string scene(const std::vector<Table>& tables) {
  std::string children;
  int y = 0;
  for (const Table& t : tables) {
    if (!children.empty()) children += ",";
    const int top = y + 20 * t.shownFrom;
    children += R"({"id": ")" + t.name + R"(.area", "role": "AXScrollArea", "frame": [0, )" + std::to_string(top) + R"(, 800, )" +
                std::to_string(20 * t.shownCount) + R"(], "children": [{"id": ")" + t.name +
                R"(", "role": "AXTable", "frame": [0, )" + std::to_string(y) + ", 800, " + std::to_string(20 * t.rows) +
                R"(], "children": [{"repeat": {"count": )" + std::to_string(t.rows) +
                R"(, "from": 0, "step": [0, 20], "element": {"id": ")" + t.name + R"({i}", "role": "AXRow", "frame": [0, )" +
                std::to_string(y) + R"(, 800, 20], "latency": )" + std::to_string(t.latency) +
                R"(, "children": [{"id": ")" + t.name + R"(.text{i}", "role": "AXStaticText", "attributes": {"AXValue": "Row {i}"}}]}}}]}]})";
    y += 20 * t.rows + 100;
  }
  return R"({"version": 1, "applications": [{"pid": 71, "bundleId": "com.example.rows", "windows": [
    {"number": 1, "title": "Rows", "frame": [0, 0, 800, 100000], "tree": {"id": "win", "children": [)" +
         children + "]}}]}]}";
}

class Rows {
 public:
  explicit Rows(const std::vector<Table>& tables) : on(scene(tables)) {}
  Json find(const std::string& text) {
    return Reader::walk(Target{"com.example.rows"}, on.sim.el("win"), {.find = text}).listing;
  }
  Element row(const std::string& table, int i) { return on.sim.el(table + std::to_string(i)); }
  int reads(const std::string& table, int i) {
    return on.sim.desktop().calls(row(table, i), Call::kBatchedRead);
  }
  simtest::Installed on;
};

TEST(ReaderRows, ReadAheadAlternatesBelowAndAboveTheShownRowsAndTheMemoSparesTheRest) {
  // Rows 9 and 10 show; every row takes a second, so the 10-second budget is spent long before
  // the 20 rows every find reads.
  Rows r({{"t", 30, 9, 2, 1.0}});
  seamtest::RecordingAccessibility recording(r.on.sim.ax());
  platform::Platform& real = r.on.sim.backend.platform();
  platform::Platform p = platform::replaced(real, {.ax = &recording});
  platform::Install install(p);
  auto rowsRead = [&] {
    std::vector<int> order;
    for (const Element& e : recording.batched) {
      for (int i = 0; i < 30; ++i) {
        if (e == r.row("t", i)) order.push_back(i);
      }
    }
    recording.batched.clear();
    return order;
  };

  Json listing = r.find("zzz");
  EXPECT_EQ(rowsRead(), (std::vector<int>{11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2, 18, 1, 19, 0, 20, 21,
                                          9, 10}));
  EXPECT_EQ(listing["note"], "「표」 30줄 가운데 22줄에서 찾았다(보이는 줄에서 가까운 것부터) — 아직 안 본 8줄은 같은 "
                             "find 를 다시 부르면 이어서 본다");
  EXPECT_EQ(listing["rows"], (Json{{"fresh", 22}, {"remembered", 0}}));

  // The same find goes on where it stopped; what it read before is not read again.
  listing = r.find("zzz");
  EXPECT_EQ(rowsRead(), (std::vector<int>{22, 23, 24, 25, 26, 27, 28, 29, 9, 10}));
  EXPECT_FALSE(listing.contains("note"));
  EXPECT_EQ(listing["rows"], (Json{{"fresh", 10}, {"remembered", 20}}));
}

TEST(ReaderRows, TheMinimumRowsAndTheDeadlineHoldForTheWholeWalkAcrossTables) {
  Rows r({{"a", 30, 0, 5, 1.0}, {"b", 15, 0, 5, 1.0}});
  const Json listing = r.find("zzz");
  EXPECT_EQ(listing["note"],
            "「표」 30줄 가운데 25줄에서 찾았다(보이는 줄에서 가까운 것부터) — 아직 안 본 5줄은 같은 find 를 다시 부르면 "
            "이어서 본다 「표」 15줄 가운데 5줄에서 찾았다(보이는 줄에서 가까운 것부터) — 아직 안 본 10줄은 같은 find "
            "를 다시 부르면 이어서 본다");
  EXPECT_EQ(r.reads("b", 5), 0);
}

TEST(ReaderRows, AFarRowOfTenThousandIsFoundWithinTheBudgetAndTheNextFindGoesOn) {
  // Two milliseconds a row: the 10 seconds read 5000 rows below the 20 that show.
  Rows r({{"t", 10000, 0, 20, 0.002}});
  Json listing = r.find("row 4000");
  EXPECT_EQ(listing["controls"], Json::array({"[e1] 항목 「Row 4000」"}));
  EXPECT_EQ(listing["text"], "Row 4000");
  EXPECT_EQ(listing["note"], "「표」 10000줄 가운데 5020줄에서 찾았다(보이는 줄에서 가까운 것부터) — 아직 안 본 "
                             "4980줄은 같은 find 를 다시 부르면 이어서 본다");
  EXPECT_EQ(listing["rows"], (Json{{"fresh", 5020}, {"remembered", 0}}));
  EXPECT_EQ(r.reads("t", 5019), 1);
  EXPECT_EQ(r.reads("t", 5020), 0);
  EXPECT_EQ(r.reads("t", 9000), 0);

  // The next find reads the other 4980 rows. Every remembered row it then lists counts toward the
  // element budget, which ends the walk after 7957 of them: row 7000 is met, and the reply says
  // the window was too large to read whole.
  listing = r.find("row 7000");
  EXPECT_EQ(listing["controls"], Json::array({"[e2] 항목 「Row 7000」"}));
  EXPECT_EQ(listing["note"], CAPPED_NOTE);
  EXPECT_EQ(listing["capped"], true);
  EXPECT_EQ(listing["rows"], (Json{{"fresh", 5000}, {"remembered", 7957 - 4980}}));
  EXPECT_EQ(r.reads("t", 4000), 1);
  EXPECT_EQ(r.reads("t", 9999), 1);
  // The rows that show are read again each time.
  EXPECT_EQ(r.reads("t", 0), 2);

  // Now past its bound, the memo empties before the next find, which starts over and says so.
  listing = r.find("row 9000");
  EXPECT_EQ(listing["controls"], Json::array());
  EXPECT_EQ(listing["note"], "「표」 10000줄 가운데 5020줄에서 찾았다(보이는 줄에서 가까운 것부터) — 아직 안 본 "
                             "4980줄은 같은 find 를 다시 부르면 이어서 본다");
  EXPECT_EQ(r.reads("t", 4000), 2);
}

TEST(ReaderRows, AFindThatReadsMoreRowsThanTheMemoHoldsStillLooksAtEveryRowItCounts) {
  // Nothing slows the rows down, so one find reads all 10000: more than the memo holds.
  Rows r({{"t", 10000, 0, 20}});
  const Json listing = r.find("row 3000");
  EXPECT_EQ(listing["text"], "Row 3000");
  // Nothing is left unseen; only the element budget ended the walk.
  EXPECT_EQ(listing["note"], CAPPED_NOTE);
}

TEST(ReaderRows, ShownRowsAreReadAgainWhileRememberedOnesKeepWhatTheyShowed) {
  Rows r({{"t", 5, 0, 2}});
  r.find("row");
  // One new text with a capital letter, one without: a find matches both the same way.
  r.on.sim.desktop().apply(Change::set(r.on.sim.el("t.text0"), "AXValue", "Changed 0"));
  r.on.sim.desktop().apply(Change::set(r.on.sim.el("t.text3"), "AXValue", "changed 3"));
  Json listing = r.find("changed");
  EXPECT_EQ(listing["controls"], Json::array({"[e1] 항목 「Changed 0」"}));
  EXPECT_EQ(listing["inView"], Json::array({"e1"}));
  // Once it shows, the changed row is read again; the row scrolled away is remembered as last read.
  r.on.sim.desktop().apply(Change::set(r.on.sim.el("t.area"), "scroll", platform::ax::Point{0, 60}));
  listing = r.find("changed");
  EXPECT_EQ(listing["controls"], Json::array({"[e1] 항목 「Changed 0」", "[e4] 항목 「changed 3」"}));
  EXPECT_EQ(listing["inView"], Json::array({"e4"}));
  // Scrolled away again, the row is remembered as read last, and found by that text only.
  r.on.sim.desktop().apply(Change::set(r.on.sim.el("t.area"), "scroll", platform::ax::Point{0, 0}));
  listing = r.find("Changed 3");
  EXPECT_EQ(listing["controls"], Json::array({"[e4] 항목 「changed 3」"}));
  EXPECT_EQ(listing["rows"], (Json{{"fresh", 2}, {"remembered", 3}}));
  listing = r.find("row 3");
  EXPECT_EQ(listing["controls"], Json::array());
  EXPECT_EQ(listing["text"], "");
}

TEST(ReaderRows, ShownRowsThatAreNotAmongTheRowsLeaveTheFirstRowToBeRead) {
  const std::string table = R"({"version": 1, "applications": [{"pid": 71, "bundleId": "com.example.rows", "windows": [
    {"number": 1, "title": "Rows", "frame": [0, 0, 800, 600], "tree": {"id": "win", "children": [
      {"id": "t", "role": "AXTable", "attributes": {"AXVisibleRows": {"array": [{"element": "stranger"}]}}, "children": [
        {"repeat": {"count": 5, "from": 0, "element": {"id": "t{i}", "role": "AXRow", "children": [
          {"role": "AXStaticText", "attributes": {"AXValue": "Row {i}"}}]}}}]},
      {"role": "AXList", "children": [{"id": "stranger", "role": "AXRow"}]}]}}]}]})";
  simtest::Installed on(table);
  const Json listing = Reader::walk(Target{"com.example.rows"}, on.sim.el("win"), {.find = "row 0"}).listing;
  EXPECT_EQ(listing["controls"], Json::array({"[e1] 항목 「Row 0」"}));
  EXPECT_FALSE(listing.contains("note"));
  EXPECT_EQ(on.sim.desktop().calls(on.sim.el("t0"), Call::kBatchedRead), 1);
}

TEST(ReaderFindBudget, IsTheEnvironmentsNumberOfSecondsReadOnce) {
  struct Case {
    std::optional<std::string> text;
    double budget;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {std::nullopt, 10}, {"0", 0},  {"2.5", 2.5}, {"1e1", 10}, {"-1", -1}, {"inf", inf},
      {"abc", 10},        {"", 10},  {" 3", 10},   {"3s", 10},  {"nan", 10},
  };
  simtest::Installed on(R"({"version": 1})");
  platform::Platform& real = on.sim.backend.platform();
  for (const Case& c : cases) {
    Reader::state() = {};
    std::map<std::string, std::string> env;
    if (c.text) env["TAVRIN_FIND_BUDGET"] = *c.text;
    seamtest::EnvironmentProcess process(real.process, env);
    platform::Platform p = platform::replaced(real, {.process = &process});
    platform::Install install(p);
    EXPECT_EQ(Reader::FIND_BUDGET(), c.budget) << c.text.value_or("(absent)");
    seamtest::EnvironmentProcess later(real.process, {{"TAVRIN_FIND_BUDGET", "99"}});
    platform::Platform q = platform::replaced(real, {.process = &later});
    platform::Install again(q);
    EXPECT_EQ(Reader::FIND_BUDGET(), c.budget) << "read again";
  }
}

TEST(ReaderFindBudget, NoBudgetReadsOnlyTheMinimumAndEachFindTheNextRows) {
  Rows r({{"t", 100, 0, 20}});
  platform::Platform& real = r.on.sim.backend.platform();
  seamtest::EnvironmentProcess process(real.process, {{"TAVRIN_FIND_BUDGET", "0"}});
  platform::Platform p = platform::replaced(real, {.process = &process});
  platform::Install install(p);
  Json listing = r.find("zzz");
  EXPECT_EQ(listing["note"], "「표」 100줄 가운데 40줄에서 찾았다(보이는 줄에서 가까운 것부터) — 아직 안 본 60줄은 같은 "
                             "find 를 다시 부르면 이어서 본다");
  EXPECT_EQ(listing["rows"], (Json{{"fresh", 40}, {"remembered", 0}}));
  listing = r.find("zzz");
  EXPECT_EQ(listing["rows"], (Json{{"fresh", 40}, {"remembered", 20}}));
  EXPECT_EQ(r.reads("t", 59), 1);
  EXPECT_EQ(r.reads("t", 60), 0);
}

}  // namespace reader_rows_test
}  // namespace tavrin
