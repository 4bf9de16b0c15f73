// The ops "read" and "menus" as the host meets them through handle: the target and the
// permission first, the window or the element to read, and every failure in its own words.
#include <gtest/gtest.h>

#include <string>

#include "ProgramFixture.h"
#include "main/Reader.h"
#include "main/tavrin-mac.h"

namespace tavrin {
namespace read_op_test {

using platform::Json;

// Thin windows add their screen text: the drawn recogniser reads the title bars, which the
// renderer draws above the frameless trees.
constexpr std::string_view kScene = R"({"version": 1, "recognizer": "drawn", "applications": [
  {"pid": 1001, "bundleId": "com.example.mail", "windows": [
    {"number": 1, "title": "Inbox", "frame": [0, 0, 600, 400], "focused": true, "tree": {"children": [
      {"id": "list", "role": "AXList", "children": [
        {"role": "AXStaticText", "attributes": {"AXValue": "One"}},
        {"role": "AXStaticText", "attributes": {"AXValue": "Two"}}]},
      {"id": "send", "role": "AXButton", "title": "Send"}]}},
    {"number": 2, "title": "Outbox", "frame": [0, 0, 600, 400], "tree": {"children": [
      {"role": "AXStaticText", "attributes": {"AXValue": "Nothing sent yet, nothing waiting."}}]}}]},
  {"pid": 1002, "bundleId": "com.example.quiet"}]})";

class ReadOpTest : public simtest::ProgramTest {
 protected:
  ReadOpTest() : ProgramTest(kScene) {}
};

TEST_F(ReadOpTest, FailuresInTheirOwnWords) {
  Reader::refs(Target{"com.example.mail"}).id(el("list"));  // e1
  sim.desktop().apply(simtest::Change::remove(el("list")));
  struct Case {
    std::string request, reply;
  } cases[] = {
      {R"({"id":1,"op":"read"})", R"({"code":"bad_request","error":"bundle(앱의 번들 id)이 필요하다","id":1,"ok":false})"},
      {R"({"id":2,"op":"menus","bundle":""})",
       R"({"code":"bad_request","error":"bundle(앱의 번들 id)이 필요하다","id":2,"ok":false})"},
      {R"({"id":3,"op":"read","bundle":"com.example.missing"})",
       R"({"code":"not_running","error":"앱이 실행 중이 아니다 — app.launch 로 켜라","id":3,"ok":false})"},
      {R"({"id":4,"op":"menus","bundle":"com.example.missing"})",
       R"({"code":"not_running","error":"앱이 실행 중이 아니다 — app.launch 로 켜라","id":4,"ok":false})"},
      {R"({"id":5,"op":"read","bundle":"com.example.quiet"})",
       R"({"code":"no_window","error":"앞에 열린 창이 없다 — app.launch 로 띄우거나 app.inspect 로 창을 봐라","id":5,"ok":false})"},
      {R"({"id":6,"op":"read","bundle":"com.example.mail","window":"Drafts"})",
       R"({"code":"not_found","error":"「Drafts」이 든 창이 없다 — 지금 창: 「Inbox」 · 「Outbox」","id":6,"ok":false})"},
      {R"({"id":7,"op":"read","bundle":"com.example.mail","within":" [O2] "})",
       R"({"code":"bad_request","error":"within 은 [e] 표(목록 · 판 · 묶음)여야 한다 — [ [O2] ] 는 화면 글자의 줄이다","id":7,"ok":false})"},
      {R"({"id":8,"op":"read","bundle":"com.example.mail","within":"e1"})",
       R"({"code":"stale_ref","error":"[e1] 이 없어졌다(창이 닫혔거나 다시 그려졌다) — app.read 로 다시 읽어라","id":8,"ok":false})"},
      {R"({"id":9,"op":"read","bundle":"com.example.mail","within":"e2"})",
       R"({"code":"stale_ref","error":"[e2] 을 모른다 — app.read 로 다시 읽고 그 표를 써라","id":9,"ok":false})"},
      {R"({"id":10,"op":"read","bundle":"com.example.mail","menu":"Edit"})",
       R"({"code":"not_found","error":"이 앱은 메뉴 막대를 내놓지 않는다","id":10,"ok":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(handle(c.request), c.reply) << c.request;
}

TEST_F(ReadOpTest, WithinReadsOneElementOfItsOwnWindow) {
  const std::string list = Reader::refs(Target{"com.example.mail"}).id(el("list"));
  // The element's window is read, whatever window the request names.
  EXPECT_EQ(handle(R"({"id":1,"op":"read","bundle":"com.example.mail","window":"Outbox","within":"[)" + list + R"(]"})"),
            R"({"id":1,"ok":true,"result":{"controls":[],"cut":false,"elements":3,"pid":1001,"text":"One\nTwo",)"
            R"("via":"ax","window":"Inbox","windowId":1}})");
  // An empty within is none: the named window is read whole.
  EXPECT_EQ(handle(R"({"id":2,"op":"read","bundle":"com.example.mail","window":"Outbox","within":""})"),
            R"({"id":2,"ok":true,"result":{"controls":["[o1] Outbox"],"cut":false,"elements":2,"pid":1001,)"
            R"("text":"Nothing sent yet, nothing waiting.\nOutbox","via":"ax+ocr","window":"Outbox","windowId":2}})");
}

TEST_F(ReadOpTest, RefsStayTheSameFromReadToRead) {
  const std::string first = handle(R"({"op":"read","bundle":"com.example.mail"})");
  EXPECT_NE(first.find(R"("controls":["[e1] 버튼 「Send」","[o1] Inbox"])"), std::string::npos) << first;
  handle(R"({"op":"read","bundle":"com.example.mail","window":"Outbox"})");
  const std::string again = handle(R"({"op":"read","bundle":"com.example.mail","find":"send"})");
  EXPECT_NE(again.find(R"("controls":["[e1] 버튼 「Send」"])"), std::string::npos) << again;
}

TEST(ReadOpAccess, WithoutThePermissionBothOpsFailAndThePromptShowsOnce) {
  simtest::Installed on(R"({"version": 1, "permissions": {"accessibility": false},
    "applications": [{"pid": 1003, "bundleId": "com.example.mail"}]})");
  const std::string noAccess =
      R"x({"code":"no_access","error":"손쉬운 사용 권한이 없다 — 사용자에게 시스템 설정 › 개인정보 보호 및 보안 › 손쉬운 )x"
      R"x(사용에서 Tavrin 를 켜 달라고 해라(켠 뒤 앱을 다시 띄우면 된다)","id":null,"ok":false})x";
  EXPECT_EQ(handle(R"({"op":"read","bundle":"com.example.mail"})"), noAccess);
  EXPECT_EQ(on.sim.desktop().trustPrompts(), 1);
  EXPECT_EQ(handle(R"({"op":"menus","bundle":"com.example.mail"})"), noAccess);
  EXPECT_EQ(handle(R"({"op":"read","bundle":"com.example.mail","menu":""})"), noAccess);
  EXPECT_EQ(on.sim.desktop().trustPrompts(), 1);
}

}  // namespace read_op_test
}  // namespace tavrin
