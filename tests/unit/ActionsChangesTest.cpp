// The change report of two snapshots and the after-snapshot's wait for the application to react.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "main/Actions.h"
#include "main/ControlPolicy.h"

namespace tavrin {
namespace actions_changes_test {

using platform::Json;
namespace ax = platform::ax;
using Actions::FrontWindow;
using Actions::Snap;

ax::Element window(uint64_t node) {
  return {500, node, 0};
}

const FrontWindow NOTES{500, "Notes", "com.example.notes", 5, "Notes"};
const FrontWindow MAIL_INBOX{600, "Mail", "com.example.mail", 7, "Inbox"};
const FrontWindow MAIL_DRAFT{600, "Mail", "com.example.mail", 8, "Draft"};

struct ChangeCase {
  const char* name;
  Snap before;
  Snap after;
  Json expected;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
  *os << c.name;
}

class Changes : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(Changes, ReportsTheLinesInTheirOrder) {
  EXPECT_EQ(Actions::changes(GetParam().before, GetParam().after), GetParam().expected);
}

const Json openMenu = Json::array({{{"title", "편집"}, {"items", {"복사"}}}});

INSTANTIATE_TEST_SUITE_P(
    Table, Changes,
    ::testing::Values(
        ChangeCase{"nothing at all", {}, {}, {{"changed", false}, {"menus", Json::array()}}},
        ChangeCase{"a retitle is one line",
                   {.windows = {"초안"}, .elems = {window(1)}},
                   {.windows = {"보고서"}, .elems = {window(1)}},
                   {{"changed", true}, {"after", {"창 이름 「초안」 → 「보고서」"}}, {"menus", Json::array()}}},
        ChangeCase{"titles are compared as values, a closed window whose title lives on included",
                   {.windows = {"초안", "보고서"}, .elems = {window(1), window(2)}},
                   {.windows = {"보고서", "메모"}, .elems = {window(1), window(3)}},
                   {{"changed", true},
                    {"after", {"창 이름 「초안」 → 「보고서」", "창 열림 「메모」"}},
                    {"menus", Json::array()}}},
        ChangeCase{"opened before closed, each in window order",
                   {.windows = {"가", "나", "다"}, .elems = {window(1), window(2), window(3)}},
                   {.windows = {"라", "나", "마"}, .elems = {window(4), window(2), window(5)}},
                   {{"changed", true},
                    {"after", {"창 열림 「라」", "창 열림 「마」", "창 닫힘 「가」", "창 닫힘 「다」"}},
                    {"menus", Json::array()}}},
        ChangeCase{"a third window of a shared title is no opened window",
                   {.windows = {"메모", "메모"}, .elems = {window(1), window(2)}, .sig = 1},
                   {.windows = {"메모", "메모", "메모"}, .elems = {window(1), window(2), window(3)}, .sig = 2},
                   {{"changed", true}, {"after", {"창 안의 모습이 바뀌었다"}}, {"menus", Json::array()}}},
        ChangeCase{"minimised and restored windows come by title",
                   {.windows = {"다", "가", "나", "라"}, .minimized = {"라", "마"}},
                   {.windows = {"다", "가", "나", "라", "마"}, .minimized = {"다", "가", "사"}},
                   {{"changed", true},
                    {"after", {"창 열림 「마」", "창 최소화 「가」", "창 최소화 「다」", "창 펼침 「라」", "창 펼침 「마」"}},
                    {"menus", Json::array()}}},
        ChangeCase{"a minimised window no longer listed",
                   {.windows = {"가", "나"}},
                   {.windows = {"가", "나"}, .minimized = {"다"}},
                   {{"changed", false}, {"menus", Json::array()}}},
        ChangeCase{"a focus moved to an element without focus text",
                   {.focus = "입력칸 「찾기」"},
                   {.focus = ""},
                   {{"changed", false}, {"menus", Json::array()}}},
        ChangeCase{"a focus line, and the content hash then unspoken",
                   {.focus = "입력칸 「찾기」", .sig = 1},
                   {.focus = "버튼 「확인」", .sig = 2},
                   {{"changed", true}, {"after", {"포커스 → 버튼 「확인」"}}, {"menus", Json::array()}}},
        ChangeCase{"the content only",
                   {.windows = {"가"}, .sig = 7},
                   {.windows = {"가"}, .sig = 8},
                   {{"changed", true}, {"after", {"창 안의 모습이 바뀌었다"}}, {"menus", Json::array()}}},
        ChangeCase{"an open menu, given whole",
                   {.menus = R"({"menus":[]})"},
                   {.menus = R"({"menus":[{"items":["복사"],"title":"편집"}]})", .menuItems = openMenu},
                   {{"changed", true}, {"after", {"열린 메뉴가 바뀌었다"}}, {"menus", openMenu}}},
        ChangeCase{"menus listed even when nothing changed",
                   {.menus = "m", .menuItems = openMenu},
                   {.menus = "m", .menuItems = openMenu},
                   {{"changed", false}, {"menus", openMenu}}},
        ChangeCase{"every kind at once, in order",
                   {.windows = {"가", "나", "다"}, .elems = {window(1), window(2), window(3)}, .minimized = {"라"},
                    .focus = "표", .sig = 1, .menus = "a"},
                   {.windows = {"갑", "다", "라", "마"}, .elems = {window(1), window(3), window(4), window(5)},
                    .minimized = {"다"}, .focus = "행", .sig = 2, .menus = "b"},
                   {{"changed", true},
                    {"after",
                     {"창 이름 「가」 → 「갑」", "창 열림 「라」", "창 열림 「마」", "창 닫힘 「나」", "창 최소화 「다」",
                      "창 펼침 「라」", "포커스 → 행", "열린 메뉴가 바뀌었다"}},
                    {"menus", Json::array()}}},
        ChangeCase{"another application came to the front",
                   {.pid = 500, .front = NOTES},
                   {.pid = 500, .front = MAIL_INBOX},
                   {{"changed", false},
                    {"menus", Json::array()},
                    {"observedApp", {{"app", "Mail"}, {"bundle", "com.example.mail"}, {"window", "Inbox"},
                                     {"reason", "front_changed"}}}}},
        ChangeCase{"nothing in front before",
                   {.pid = 500},
                   {.windows = {"가"}, .pid = 500, .front = MAIL_INBOX},
                   {{"changed", true},
                    {"after", {"창 열림 「가」"}},
                    {"menus", Json::array()},
                    {"observedApp", {{"app", "Mail"}, {"bundle", "com.example.mail"}, {"window", "Inbox"},
                                     {"reason", "front_changed"}}}}},
        ChangeCase{"the application in front turned to another of its windows",
                   {.pid = 500, .front = MAIL_INBOX},
                   {.pid = 500, .front = MAIL_DRAFT},
                   {{"changed", false},
                    {"menus", Json::array()},
                    {"observedApp", {{"app", "Mail"}, {"bundle", "com.example.mail"}, {"window", "Draft"},
                                     {"reason", "window_changed"}}}}},
        ChangeCase{"the same window of another application stays in front",
                   {.pid = 500, .front = MAIL_INBOX},
                   {.pid = 500, .front = FrontWindow{600, "Mail", "com.example.mail", 7, "Inbox 2"}},
                   {{"changed", false}, {"menus", Json::array()}}},
        ChangeCase{"the target itself in front",
                   {.pid = 500, .front = MAIL_INBOX},
                   {.pid = 500, .front = NOTES},
                   {{"changed", false}, {"menus", Json::array()}}},
        ChangeCase{"the field signature after",
                   {.focusSig = "AXTextField"},
                   {.focusSig = "AXTextArea < AXWindow"},
                   {{"changed", false}, {"menus", Json::array()}, {"focusSig", "AXTextArea < AXWindow"}}}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// Notes (pid 500) in front with its window Notes; Mail (pid 600) behind with Inbox; the dialog
// Saved, declared later. `timeline` adds the scene's timeline items.
std::string scene(const std::string& timeline) {
  return R"({"version": 1, "applications": [
  {"pid": 500, "bundleId": "com.example.notes", "active": true, "windows": [
    {"number": 5, "title": "Notes", "frame": [0, 0, 400, 300], "focused": true, "tree": {"id": "notes", "children": [
      {"id": "text", "role": "AXStaticText", "attributes": {"AXValue": "본문"}}]}},
    {"number": 6, "title": "Saved", "frame": [50, 50, 200, 100], "later": true, "tree": {"id": "saved"}}]},
  {"pid": 600, "bundleId": "com.example.mail", "name": "Mail", "windows": [
    {"number": 7, "title": "Inbox", "frame": [500, 0, 400, 300], "tree": {"id": "inbox"}}]}],
  "timeline": [)" + timeline + "]}";
}

const Target notes{"com.example.notes"};

class SnapAfter : public ::testing::Test {
 protected:
  void load(const std::string& timeline) {
    on.emplace(scene(timeline));
    sim().desktop().startTimeline(nullptr);
  }
  simtest::Sim& sim() { return on->sim; }
  ax::Element el(std::string_view id) { return sim().el(id); }
  Snap after(const Snap& before, bool content = true) {
    return Actions::snapAfter(notes, el("notes"), before, content);
  }

  std::optional<simtest::Installed> on;
};

const std::string TEXT_AT_1 = R"({"at": 1, "set": {"element": "text", "attribute": "AXValue", "value": "바뀐 본문"}})";

TEST_F(SnapAfter, NothingDeliveredMeansNoWait) {
  load(TEXT_AT_1);
  const Snap before = Actions::snap(notes, el("notes"));
  const Snap s = after(before);
  EXPECT_EQ(sim().now(), 0);
  EXPECT_EQ(s.sig, before.sig);
}

TEST_F(SnapAfter, AnEffectWithinTheWaitIsReported) {
  load(TEXT_AT_1);
  const Snap before = Actions::snap(notes, el("notes"));
  ControlPolicy::delivered();
  const Snap s = after(before);
  EXPECT_EQ(sim().now(), 1.0) << "the look that first saw it ends the wait";
  EXPECT_EQ(Actions::changes(before, s)["after"], Json({"창 안의 모습이 바뀌었다"}));
}

TEST_F(SnapAfter, AnEffectAfterTheWaitIsNot) {
  load(R"({"at": 6, "set": {"element": "text", "attribute": "AXValue", "value": "바뀐 본문"}})");
  const Snap before = Actions::snap(notes, el("notes"));
  ControlPolicy::uncertain();
  const Snap s = after(before);
  EXPECT_EQ(sim().now(), Actions::AFTER_WAIT);
  EXPECT_EQ(Actions::changes(before, s)["changed"], false);
  sim().sleep(1);
  EXPECT_NE(Actions::snap(notes, el("notes")).sig, before.sig) << "the effect came, later";
}

TEST_F(SnapAfter, ALockedScreenEndsTheWait) {
  load(R"({"at": 1, "session": "lock"}, )" +
       std::string(R"({"at": 2, "set": {"element": "text", "attribute": "AXValue", "value": "바뀐 본문"}})"));
  const Snap before = Actions::snap(notes, el("notes"));
  ControlPolicy::delivered();
  const Snap s = after(before);
  EXPECT_EQ(sim().now(), 1.0);
  EXPECT_EQ(Actions::changes(before, s)["changed"], false);
}

TEST_F(SnapAfter, AnotherApplicationComingForwardEndsTheWait) {
  load(R"({"at": 0.5, "activate": 600})");
  const Snap before = Actions::snap(notes, el("notes"));
  ControlPolicy::delivered();
  const Snap s = after(before);
  EXPECT_EQ(sim().now(), 0.5);
  const Json report = Actions::changes(before, s);
  EXPECT_EQ(report["changed"], false);
  EXPECT_EQ(report["observedApp"],
            Json({{"app", "Mail"}, {"bundle", "com.example.mail"}, {"window", "Inbox"}, {"reason", "front_changed"}}));
}

TEST_F(SnapAfter, WithoutTheContentWalkOneLookServes) {
  load(TEXT_AT_1);
  const Snap before = Actions::snap(notes, el("notes"), false);
  ControlPolicy::delivered();
  after(before, false);
  EXPECT_EQ(sim().now(), 0);
}

TEST_F(SnapAfter, EveryWindowGoneIsLookedAtOnceMore) {
  load(R"({"at": 0.1, "add": "saved"})");
  const Snap before = Actions::snap(notes, el("notes"), false);
  sim().desktop().apply(simtest::Change::remove(el("notes")));
  const Snap s = after(before, false);
  EXPECT_EQ(sim().now(), Actions::AFTER_POLL);
  EXPECT_EQ(s.windows, std::vector<std::string>{"Saved"});
  EXPECT_EQ(Actions::changes(before, s)["after"], Json({"창 열림 「Saved」", "창 닫힘 「Notes」"}));
}

TEST_F(SnapAfter, ARetitledWindowIsTheSameElement) {
  load("");
  const Snap before = Actions::snap(notes, el("notes"));
  sim().desktop().apply(simtest::Change::set(el("notes"), "AXTitle", "Notes 2"));
  const Snap s = Actions::snap(notes, el("notes"));
  EXPECT_EQ(Actions::changes(before, s)["after"], Json({"창 이름 「Notes」 → 「Notes 2」"}));
}

}  // namespace actions_changes_test
}  // namespace tavrin
