// Screen text and its refs: the reading order, refs that survive re-reading while a line stays
// where it was, and a ref turned back into a screen point only while its line is still there.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ProgramFixture.h"
#include "main/Fail.h"
#include "main/Ocr.h"
#include "main/Reader.h"
#include "main/Text.h"
#include "main/tavrin-mac.h"
#include "platform/linux/TesseractRecognizer.h"

namespace tavrin {
namespace ocr_refs_test {

using platform::Json;
using simtest::failure;
using platform::ax::Point;
using platform::ax::Rect;
using platform::ax::Size;

Ocr::Line line(std::string text, double x, double y, double w = 40, double h = 12) {
  return Ocr::Line{std::move(text), Rect{{x, y}, {w, h}}};
}

std::vector<std::string> texts(const std::vector<Ocr::Line>& lines) {
  std::vector<std::string> out;
  for (const Ocr::Line& l : lines) out.push_back(l.text);
  return out;
}

TEST(OcrReadingOrder, RowsTopToBottomEachLeftToRight) {
  std::vector<Ocr::Line> lines = {line("c", 10, 40), line("b", 90, 2), line("a", 10, 0), line("d", 50, 41.5)};
  Ocr::readingOrder(lines);
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(OcrReadingOrder, AChainOfCloseTopsIsWhatAMergeOfTheHalvesGives) {
  // A and B share a row, B and C too, A and C do not: no consistent order exists. The halves [A]
  // and [B, C] merge as B (before A), then A (C is not before A), then C.
  std::vector<Ocr::Line> lines = {line("A", 50, 0), line("B", 0, 3), line("C", 25, 6)};
  Ocr::readingOrder(lines);
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"B", "A", "C"}));
  // Equal places keep their order.
  lines = {line("first", 5, 5), line("second", 5, 5), line("third", 5, 5)};
  Ocr::readingOrder(lines);
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"first", "second", "third"}));
}

TEST(OcrReadingOrder, ALongSlantedChainLosesAndRepeatsNoLine) {
  // Tops 3 points apart step by step, lefts falling: every neighbour pair shares a row, which
  // an inconsistent test in std::sort may answer by reading past the end.
  std::vector<Ocr::Line> lines;
  for (int i = 0; i < 2000; ++i) lines.push_back(line(std::to_string(i), (i * 7919) % 613, i * 3.0));
  Ocr::readingOrder(lines);
  std::vector<std::string> seen = texts(lines);
  std::sort(seen.begin(), seen.end());
  std::vector<std::string> all;
  for (int i = 0; i < 2000; ++i) all.push_back(std::to_string(i));
  std::sort(all.begin(), all.end());
  EXPECT_EQ(seen, all);
}

// Two windows of one application; "B" is 400 × 300 points at (500, 0).
constexpr std::string_view kTwo = R"({"version": 1, "applications": [
  {"pid": 501, "bundleId": "com.example.notes", "windows": [
    {"number": 1, "title": "A", "frame": [0, 0, 400, 300], "tree": {"id": "a"}},
    {"number": 2, "title": "B", "frame": [500, 0, 400, 300], "tree": {"id": "b"}}]}]})";

class OcrNameTest : public simtest::ProgramTest {
 protected:
  OcrNameTest() : ProgramTest(kTwo) {}
  const Target notes{"com.example.NOTES"};

  std::vector<std::string> ids(std::string_view window, const std::vector<Ocr::Line>& lines) {
    std::vector<std::string> out;
    for (const auto& [id, l] : Ocr::name(notes, el(window), lines)) out.push_back(id);
    return out;
  }
};

using Ids = std::vector<std::string>;

TEST_F(OcrNameTest, ALineThatStaysKeepsItsRefAndOneThatMovesGetsANewOne) {
  EXPECT_EQ(ids("a", {line("Open", 10, 10), line("Save", 60, 10), line("Save", 110, 10)}), (Ids{"o1", "o2", "o3"}));
  // Centres under 3 points and sizes under 4 points off keep their refs; two equal texts each
  // keep their own.
  EXPECT_EQ(ids("a", {line("Open", 9, 9, 43.5, 15.5), line("Save", 110, 10), line("Save", 60, 10)}),
            (Ids{"o1", "o3", "o2"}));
  // Each case in a table of its own: the first naming gives o1; the second keeps it or not.
  struct Case {
    Ocr::Line again;
    std::string id;
  } cases[] = {
      {line("Open", 11.5, 11.5, 40, 12), "o1"},      // centre 2.5 points off each way
      {line("Open", 8.25, 8.25, 43.5, 15.5), "o1"},  // 3.5 points larger, same centre
      {line("Open", 13, 10), "o2"},                   // centre 3 points right
      {line("Open", 10, 7), "o2"},                    // centre 3 points up
      {line("Open", 8, 10, 44, 12), "o2"},            // 4 points wider, same centre
      {line("Open", 10, 8, 40, 16), "o2"},            // 4 points taller, same centre
      {line("open", 10, 10), "o2"},                   // another text
  };
  int n = 0;
  for (const Case& c : cases) {
    const Target own{"com.example.case" + std::to_string(n++)};
    Ocr::name(own, el("a"), {line("Open", 10, 10)});
    const auto named = Ocr::name(own, el("a"), {c.again});
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].first, c.id) << n;
    // A ref that matched no line resolves no more.
    EXPECT_EQ(Ocr::state().refs[own.key()].count("o1"), c.id == "o1" ? 1u : 0u) << n;
  }
}

TEST_F(OcrNameTest, AResizeRenumbersEveryLineOfThatWindowOnly) {
  EXPECT_EQ(ids("a", {line("Open", 10, 10)}), (Ids{"o1"}));
  EXPECT_EQ(ids("b", {line("Open", 10, 10)}), (Ids{"o2"}));
  sim.desktop().apply(simtest::Change::set(el("a"), "AXSize", Size{400, 300.5}));
  EXPECT_EQ(ids("a", {line("Open", 10, 10)}), (Ids{"o3"}));
  // B's ref survived the readings of A.
  EXPECT_EQ(ids("b", {line("Open", 10, 10)}), (Ids{"o2"}));
  const auto& table = Ocr::state().refs["com.example.notes"];
  EXPECT_EQ(table.count("o1"), 0u);
  EXPECT_EQ(table.count("o3"), 1u);
  EXPECT_EQ(table.at("o3")->size, (Size{400, 300.5}));
}

TEST_F(OcrNameTest, AClosedWindowsRefsGoAtTheNextNamingAndAFramelessWindowNamesNothing) {
  ids("a", {line("Open", 10, 10)});
  ids("b", {line("Save", 10, 10)});
  sim.desktop().apply(simtest::Change::remove(el("a")));
  EXPECT_TRUE(Ocr::name(notes, el("a"), {line("Open", 10, 10)}).empty());
  EXPECT_EQ(Ocr::state().next["com.example.notes"], 3);
  EXPECT_EQ(ids("b", {line("Save", 10, 10)}), (Ids{"o2"}));
  EXPECT_EQ(Ocr::state().refs["com.example.notes"].count("o1"), 0u);
}

// The drawn recogniser reads back what the renderer drew. "Inbox" has a child near its top, so no
// title bar; its lines are a static text, a button and two texts painted outside the tree, one
// of them twice over nearly the same place. Two windows without a title: one painted with a line
// of 121 characters, one showing nothing at all.
constexpr std::string_view kScreen = R"({"version": 1, "recognizer": "drawn",
  "displays": [{"id": 1, "frame": [0, 0, 1600, 1000], "scale": 2}],
  "applications": [{"pid": 501, "bundleId": "com.example.mail", "active": true, "windows": [
    {"number": 11, "title": "Inbox", "frame": [0, 0, 600, 400], "focused": true, "tree": {"id": "inbox", "children": [
      {"id": "status", "role": "AXStaticText", "frame": [20, 10, 200, 24], "attributes": {"AXValue": "Ready"}},
      {"id": "send", "role": "AXButton", "title": "Send", "frame": [400, 10, 100, 24]},
      {"id": "later", "role": "AXStaticText", "frame": [20, 200, 300, 24], "attributes": {"AXValue": "Second line"}}]},
     "paint": [{"text": "Painted only", "frame": [20, 100, 200, 24]},
               {"text": "Twin", "frame": [20, 300, 100, 24]},
               {"text": "Twin", "frame": [22, 300, 100, 24]}]},
    {"number": 12, "title": "Small", "frame": [700, 0, 200, 100], "minimized": true,
     "tree": {"children": [{"role": "AXStaticText", "frame": [710, 40, 100, 20], "attributes": {"AXValue": "Hidden"}}]}},
    {"number": 13, "frame": [0, 500, 1500, 60], "tree": {"id": "long"},
     "paint": [{"text": "Quarterly report: revenue rose in every region, costs fell, and the board approved the plan for the coming two years, too",
                "frame": [10, 520, 1480, 30], "size": 10}]},
    {"number": 14, "frame": [700, 700, 300, 200], "tree": {"id": "bare"}}]}]})";

class ScreenTextTest : public simtest::ProgramTest {
 protected:
  ScreenTextTest() : ProgramTest(kScreen) {}
  const Target mail{"com.example.mail"};

  Json read(const std::string& extra = "") {
    return Json::parse(handle(R"({"op":"read","bundle":"com.example.mail","ocr":true)" + extra + "}"));
  }
};

TEST_F(ScreenTextTest, ReadWithOcrListsTheScreensLinesWithRefs) {
  const Json expected = {{"via", "ocr"},
                         {"text", "Ready\nSend\nPainted only\nSecond line\nTwin\nTwin"},
                         {"controls", {"[o1] Ready", "[o2] Send", "[o3] Painted only", "[o4] Second line", "[o5] Twin",
                                       "[o6] Twin"}},
                         {"cut", false},
                         {"elements", 0},
                         {"window", "Inbox"},
                         {"pid", 501},
                         {"windowId", 11}};
  EXPECT_EQ(read()["result"], expected);
  // Unchanged, read again: the same refs.
  EXPECT_EQ(read()["result"], expected);
  // With a find, only the lines that hold it; the others keep their refs all the same.
  const Json found = read(R"(,"find":" LINE ")")["result"];
  EXPECT_EQ(found["controls"], Json::array({"[o4] Second line"}));
  EXPECT_EQ(found["text"], "Second line");
}

TEST_F(ScreenTextTest, AChangedTextGetsANewRefAndTheOldOneNoLongerResolves) {
  read();
  sim.desktop().apply(simtest::Change::set(el("status"), "AXValue", "Sent"));
  const Json again = read()["result"];
  EXPECT_EQ(again["controls"][0], "[o7] Sent");
  EXPECT_EQ(again["controls"][1], "[o2] Send");
  EXPECT_EQ(failure([&] { Ocr::point(mail, "o1"); }).message, "[o1] 을 모른다 — app.read 로 다시 읽고 그 표를 써라");
}

TEST_F(ScreenTextTest, ARefResolvesToItsLinesCentreWhereverTheWindowMoved) {
  read();
  const Ocr::Found first = Ocr::point(mail, " [O3] ");
  EXPECT_EQ(first.window, el("inbox"));
  EXPECT_EQ(first.text, "Painted only");
  // Inside the painted frame.
  EXPECT_GT(first.point.x, 20);
  EXPECT_LT(first.point.x, 220);
  EXPECT_GT(first.point.y, 100);
  EXPECT_LT(first.point.y, 124);
  // A window that moved but kept its size: the same line, moved with it.
  sim.desktop().apply(simtest::Change::set(el("inbox"), "AXPosition", Point{150, 70}));
  const Ocr::Found moved = Ocr::point(mail, "o3");
  EXPECT_DOUBLE_EQ(moved.point.x, first.point.x + 150);
  EXPECT_DOUBLE_EQ(moved.point.y, first.point.y + 70);
  // Resolving changes no ref.
  EXPECT_EQ(read()["result"]["controls"][2], "[o3] Painted only");
}

TEST_F(ScreenTextTest, ARefIsRefusedWhenItsWindowOrLineChanged) {
  read();
  const std::string changed =
      "]의 글자나 창 안의 위치가 바뀌었거나 대상이 모호해 누르지 않았다 — app.read 또는 app.shot 으로 지금 대상을 다시 "
      "확인해라";
  // Two equal texts over the stored place: ambiguous, never a guess.
  EXPECT_EQ(failure([&] { Ocr::point(mail, "o5"); }).message, "[o5" + changed);
  // The text under the ref changed.
  sim.desktop().apply(simtest::Change::set(el("later"), "AXValue", "Another line"));
  EXPECT_EQ(failure([&] { Ocr::point(mail, "o4"); }).message, "[o4" + changed);
  // Exactly one point larger still counts as the same window; more does not.
  sim.desktop().apply(simtest::Change::set(el("inbox"), "AXSize", Size{601, 400}));
  EXPECT_EQ(Ocr::point(mail, "o3").text, "Painted only");
  sim.desktop().apply(simtest::Change::set(el("inbox"), "AXSize", Size{601.5, 400}));
  EXPECT_EQ(failure([&] { Ocr::point(mail, "o3"); }).message, "[o3] 을 읽은 뒤 창 크기가 바뀌었다 — app.read 로 다시 읽어라");
  sim.desktop().apply(simtest::Change::remove(el("inbox")));
  const Fail closed = failure([&] { Ocr::point(mail, "o3"); });
  EXPECT_EQ(closed.code, "stale_ref");
  EXPECT_EQ(closed.message, "[o3] 의 창이 닫혔다 — app.read 로 다시 읽어라");
}

// Screen-text lines join the listing only while it has fewer than 400 control lines; each control
// line is cut at 120 characters, its text line is not.
TEST_F(ScreenTextTest, ScreenTextStopsAtFourHundredControlLinesAndCutsEachAtOneHundredTwenty) {
  Json listing = {{"via", "ax"}, {"controls", Json::array()}};
  for (int i = 1; i <= 399; ++i) listing["controls"].push_back("[e" + std::to_string(i) + "] 버튼");
  Reader::ocr(mail, el("inbox"), {}, listing);
  const Json& full = listing;
  EXPECT_EQ(full["controls"].size(), 400u);
  EXPECT_EQ(full["controls"][399], "[o1] Ready");
  EXPECT_EQ(full["capped"], true);
  EXPECT_EQ(full["text"], "Ready");
  EXPECT_EQ(full["ocrLines"], 1);
  EXPECT_EQ(full["via"], "ax+ocr");

  Json wide = Json::object();
  Reader::ocr(mail, el("long"), {}, wide);
  EXPECT_EQ(wide["controls"], Json::array({"[o7] Quarterly report: revenue rose in every region, costs fell, "
                                           "and the board approved the plan for the coming two years, to…"}));
  EXPECT_EQ(wide["text"],
            "Quarterly report: revenue rose in every region, costs fell, and the board approved the plan for "
            "the coming two years, too");
  EXPECT_FALSE(wide.contains("capped"));
}

// A window that shows no text on the screen either keeps the note that nothing was found.
TEST_F(ScreenTextTest, AnEmptyWindowWhoseScreenShowsNothingKeepsItsNote) {
  const Json listing = Reader::read(mail, el("bare"), {});
  EXPECT_EQ(listing["via"], "ax+ocr");
  EXPECT_EQ(listing["controls"], Json::array());
  EXPECT_EQ(listing["note"],
            "이 창(이름 없음)에서 글자를 못 찾았다 — 요소 1개. 직접 그린 창은 접근성으로 안 읽힌다. "
            "셸 · 스크립트로 파고들지 말고, 다른 창(window)을 고르거나 app.shot 으로 화면을 보거나 "
            "사용자에게 무엇이 보이는지 물어라.");
  EXPECT_FALSE(listing.contains("ocrLines"));
}

TEST_F(ScreenTextTest, ScreenTextOnlyNeedsThePermissionAndAWindowOnScreen) {
  const Json minimized = read(R"(,"window":"Small")");
  EXPECT_EQ(minimized["code"], "minimized");
  EXPECT_EQ(minimized["error"], "창이 최소화돼 있어 글자 인식을 못 한다 — app.launch 로 띄운 뒤 다시 읽어라");
  sim.desktop().apply(simtest::Change::revoke(platform::sim::Permission::kScreenCapture));
  EXPECT_EQ(read()["code"], "no_screen_access");
  EXPECT_EQ(sim.desktop().screenCaptureRequests(), 1);
  // Without "ocr" a thin window says what is missing instead.
  const Json thin = Json::parse(handle(R"({"op":"read","bundle":"com.example.mail","window":"Small"})"));
  EXPECT_EQ(thin["result"]["via"], "ax") << thin.dump();
}

// Counts the recognitions it is asked for and hands each to the desktop's own recogniser, or fails
// the next one when told to; its languages can be changed between reads.
class CountingRecognizer final : public platform::Recognizer {
 public:
  explicit CountingRecognizer(platform::Recognizer& inner) : inner_(inner) {}
  std::optional<std::vector<std::string>> supportedLanguages() override { return languages; }
  Result recognize(const platform::Bitmap& picture, const platform::RecognitionRequest& request) override {
    ++calls;
    if (failNext) {
      failNext = false;
      return platform::PlatformError{"test", 1, "engine gave up"};
    }
    return inner_.recognize(picture, request);
  }

  int calls = 0;
  bool failNext = false;
  std::optional<std::vector<std::string>> languages = std::vector<std::string>{"ko-KR", "en-US"};

 private:
  platform::Recognizer& inner_;
};

class KeptScreenTextTest : public ScreenTextTest {
 protected:
  CountingRecognizer counting{sim.backend.platform().recognizer};
  platform::Platform counted = platform::replaced(sim.backend.platform(), {.recognizer = &counting});
  platform::Install install{counted};

  std::string status(const std::string& text) {
    sim.desktop().apply(simtest::Change::set(el("status"), "AXValue", text));
    return read()["result"]["controls"][0];
  }
};

// An unchanged window is recognised once: read again, and its refs turned back into points, from
// the kept lines; a window that moved shows the same picture.
TEST_F(KeptScreenTextTest, AnUnchangedWindowIsRecognisedOnce) {
  const Json first = read()["result"];
  EXPECT_EQ(counting.calls, 1);
  EXPECT_EQ(read()["result"], first);
  EXPECT_EQ(Ocr::point(mail, "o3").text, "Painted only");
  sim.desktop().apply(simtest::Change::set(el("inbox"), "AXPosition", Point{150, 70}));
  EXPECT_EQ(Ocr::point(mail, "o2").text, "Send");
  EXPECT_EQ(counting.calls, 1);
  // A changed picture is read anew, and so are the languages asked for.
  EXPECT_EQ(status("Sent"), "[o7] Sent");
  EXPECT_EQ(counting.calls, 2);
  counting.languages = std::vector<std::string>{"en-US"};
  read();
  EXPECT_EQ(counting.calls, 3);
}

TEST_F(KeptScreenTextTest, AFailedRecognitionIsNotKept) {
  counting.failNext = true;
  EXPECT_EQ(read()["error"], "글자 인식에 실패했다 — engine gave up. app.shot 으로 봐라");
  EXPECT_EQ(read()["result"]["controls"][0], "[o1] Ready");
  EXPECT_EQ(counting.calls, 2);
}

// The last four pictures are kept: a fifth pushes out the one least lately read.
TEST_F(KeptScreenTextTest, TheLastFourPicturesAreKept) {
  struct Case {
    std::vector<std::string> between;  // statuses shown after "Ready" and before it comes back
    int calls;                         // recognitions in all
  };
  for (const Case& c : {Case{{"One", "Two", "Three"}, 4}, Case{{"One", "Two", "Three", "Four"}, 6},
                        Case{{"One", "Two", "Three", "Ready", "Four"}, 5}}) {
    Ocr::state() = {};
    counting.calls = 0;
    status("Ready");
    for (const std::string& text : c.between) status(text);
    const std::string again = status("Ready");
    EXPECT_EQ(again.substr(again.find(']')), "] Ready");
    EXPECT_EQ(counting.calls, c.calls) << c.between.size();
  }
}

// Another recogniser does not answer from what the last one read.
TEST_F(KeptScreenTextTest, AnotherRecogniserReadsAgain) {
  read();
  CountingRecognizer other{sim.backend.platform().recognizer};
  platform::Platform withOther = platform::replaced(sim.backend.platform(), {.recognizer = &other});
  platform::Install installed{withOther};
  read();
  EXPECT_EQ(other.calls, 1);
  EXPECT_EQ(counting.calls, 1);
}

}  // namespace ocr_refs_test
}  // namespace tavrin

namespace tavrin {
namespace ocr_refs_test {

// Real Tesseract on text the renderer drew: large, dark on light, Korean and English.
TEST(ScreenTextTesseract, ReadsRenderedKoreanAndEnglishAndResolvesARef) {
  simtest::Installed on(R"({"version": 1,
    "displays": [{"id": 1, "frame": [0, 0, 1600, 1000], "scale": 1}],
    "applications": [{"pid": 501, "bundleId": "com.example.mail", "active": true, "windows": [
      {"number": 11, "title": "Inbox", "frame": [0, 0, 700, 300], "focused": true, "tree": {"children": [
        {"role": "AXGroup", "frame": [0, 0, 700, 20]}]},
       "paint": [{"text": "Quarterly report", "frame": [40, 60, 600, 50], "size": 32},
                 {"text": "주간 회의록", "frame": [40, 180, 600, 50], "size": 32}]}]}]})");
  const Json reply = Json::parse(handle(R"({"op":"read","bundle":"com.example.mail","ocr":true})"));
  ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
  std::string english, korean;
  for (const Json& control : reply["result"]["controls"]) {
    const std::string lineText = control.get<std::string>();
    const std::string id = lineText.substr(1, lineText.find(']') - 1);
    const std::string bare = lower(withoutSpaces(lineText.substr(lineText.find(']') + 1)));
    if (bare == "quarterlyreport") english = id;
    if (bare == "주간회의록") korean = id;
  }
  EXPECT_FALSE(english.empty()) << reply.dump();
  EXPECT_FALSE(korean.empty()) << reply.dump();
  if (korean.empty()) return;
  const Ocr::Found found = Ocr::point(Target{"com.example.mail"}, korean);
  EXPECT_GT(found.point.y, 180);
  EXPECT_LT(found.point.y, 230);
  EXPECT_GT(found.point.x, 40);
  EXPECT_LT(found.point.x, 640);
}

// Past its deadline the real recogniser has failed: a read with "ocr" fails with its description,
// one without keeps its thin listing and says why in its note.
TEST(ScreenTextTesseract, ARecognitionPastItsDeadlineFailsTheScreenTextOnly) {
  simtest::Installed on(R"({"version": 1,
    "displays": [{"id": 1, "frame": [0, 0, 1600, 1000], "scale": 1}],
    "applications": [{"pid": 501, "bundleId": "com.example.mail", "active": true, "windows": [
      {"number": 11, "title": "Inbox", "frame": [0, 0, 700, 300], "focused": true, "tree": {"children": [
        {"role": "AXStaticText", "frame": [40, 40, 200, 20], "attributes": {"AXValue": "Hello"}}]},
       "paint": [{"text": "Quarterly report", "frame": [40, 120, 600, 50], "size": 32}]}]}]})");
  platform::native::TesseractRecognizer late({.seconds = 0});
  platform::Platform withLate = platform::replaced(on.sim.backend.platform(), {.recognizer = &late});
  platform::Install installed{withLate};
  const std::string why = "글자 인식에 실패했다 — recognition took too long. app.shot 으로 봐라";
  EXPECT_EQ(Json::parse(handle(R"({"id":1,"op":"read","bundle":"com.example.mail","ocr":true})")),
            (Json{{"id", 1}, {"ok", false}, {"code", "failed"}, {"error", why}}));
  EXPECT_EQ(Json::parse(handle(R"({"id":2,"op":"read","bundle":"com.example.mail"})")),
            (Json{{"id", 2},
                  {"ok", true},
                  {"result",
                   {{"controls", Json::array()},
                    {"cut", false},
                    {"elements", 2},
                    {"note", "글자 인식은 못 했다(" + why + ")"},
                    {"pid", 501},
                    {"text", "Hello"},
                    {"via", "ax"},
                    {"window", "Inbox"},
                    {"windowId", 11}}}}));
}

}  // namespace ocr_refs_test
}  // namespace tavrin
