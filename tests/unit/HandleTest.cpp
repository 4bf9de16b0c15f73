// handle: the hook sequence around an op and every shape a reply can take, seen as whole reply
// lines, with ops of the test's own put into the table.
#include "main/tavrin-mac.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/InputTrace.h"
#include "main/PreparedInput.h"
#include "main/Reset.h"
#include "main/Screen.h"
#include "main/Sharing.h"
#include "tests/unit/SimFixture.h"

namespace handle_test {

using platform::Json;
using namespace tavrin;

// Accessibility refused and screen capture allowed, so that the two can never pass for each other.
// One application, so that a request naming it can be saved as prepared input.
constexpr std::string_view kScene =
    R"({"version": 1, "permissions": {"accessibility": false, "screenCapture": true},
        "applications": [{"pid": 300, "bundleId": "com.example.held",
          "windows": [{"number": 30, "title": "Held", "frame": [0, 0, 300, 200]}]}]})";

class HandleTest : public ::testing::Test {
 protected:
  HandleTest() { resetComponents(); }
  ~HandleTest() override { resetComponents(); }

  std::string reply(const std::string& line) { return handle(line, table); }

  simtest::Sim sim{kScene};
  platform::Install install{sim.backend.platform()};
  std::function<Json()> act = [] { return Json::object(); };  // the body of op "act"
  int ran = 0;
  Dispatcher table{{
      {.name = "act",
       .run = [this](const Json&, const std::optional<Target>&) {
         ++ran;
         return act();
       }},
      {.name = "named",
       .needsTarget = true,
       .run = [](const Json&, const std::optional<Target>& target) {
         return Json{{"bundle", target->bundle}, {"key", target->key()}};
       }},
      {.name = "reads", .needsTarget = true, .needsAccess = true, .run = [](auto&, auto&) { return Json::object(); }},
      {.name = "twice", .run = [](auto&, auto&) { return Json{{"row", 1}}; }},
      {.name = "twice", .run = [](auto&, auto&) { return Json{{"row", 2}}; }},
  }};
};

TEST_F(HandleTest, FailureRepliesCarryTheirHookKeysOverTheFailuresOwn) {
  struct Case {
    const char* name;
    std::string request;
    std::function<Json()> act;
    std::string reply;
  } cases[] = {
      {"extra keys stand at the top level, and the delivery hook's keys win over them",
       R"({"id":1,"op":"act","actionId":"a1","observation":3})",
       [] () -> Json {
         throw Fail("x_code", "안 됐다",
                    {{"what", "mouse"}, {"actionId", "extra"}, {"delivery", "sent"}, {"observation", 99}});
       },
       R"({"actionId":"a1","code":"x_code","delivery":"not_sent","error":"안 됐다","id":1,"observation":3,)"
       R"("ok":false,"uncertain":false,"what":"mouse"})"},
      {"needs_screen before anything was sent keeps the request, or says it could not",
       R"({"id":2,"op":"act"})",
       [] () -> Json { throw Fail("needs_screen", "화면", {{"need", "mouse"}, {"delivery", "not_sent"}}); },
       R"({"code":"needs_screen","delivery":"not_sent","error":"화면","id":2,"need":"mouse","ok":false,)"
       R"("preparedUnavailable":true})"},
      {"needs_screen after an input may have gone out keeps nothing",
       R"({"id":3,"op":"act"})",
       [] () -> Json {
         ControlPolicy::uncertain();
         throw Fail("needs_screen", "화면", {{"need", "mouse"}});
       },
       R"({"code":"needs_screen","error":"화면","id":3,"need":"mouse","ok":false})"},
      {"a foreground step that started is reported over the failure's own key",
       R"({"id":"four","op":"act"})",
       [] () -> Json {
         Screen::state().entered = true;
         throw Fail("x_code", "m", {{"screen", "no"}});
       },
       R"({"code":"x_code","error":"m","id":"four","ok":false,"screen":true})"},
      {"aborted puts the screen back and reports it",
       R"({"id":5,"op":"act"})",
       [] () -> Json { throw Fail("aborted", "멈췄다", {{"what", "keys"}, {"restore", "extra"}}); },
       R"({"code":"aborted","error":"멈췄다","id":5,"ok":false,"restore":{"restored":false},"what":"keys"})"},
      {"a library error is failed with its description, without screen or restore",
       R"({"id":6,"op":"act","actionId":"a2"})",
       [] () -> Json {
         Screen::state().entered = true;
         throw std::runtime_error("디스크가 없다");
       },
       R"({"actionId":"a2","code":"failed","delivery":"not_sent","error":"디스크가 없다","id":6,"observation":0,)"
       R"("ok":false,"uncertain":false})"},
      {"anything else thrown is failed too",
       R"({"id":7,"op":"act"})",
       [] () -> Json { throw 42; },
       R"({"code":"failed","error":"알 수 없는 오류","id":7,"ok":false})"},
      {"a trace asked for lands at the top level of a failure",
       R"({"id":{"b":1,"a":2},"op":"act","profile":true})",
       [] () -> Json { throw Fail("x_code", "m", {{"timing", "extra"}}); },
       R"({"code":"x_code","error":"m","id":{"a":2,"b":1},"ok":false,)"
       R"("timing":{"attributes":{},"stages":[],"totalMs":0}})"},
      {"on success every hook key stands inside the result",
       R"({"id":9,"op":"act","actionId":"a3","profile":1})",
       [] () -> Json { return {{"done", true}}; },
       R"({"id":9,"ok":true,"result":{"actionId":"a3","delivery":"not_sent","done":true,"observation":0,)"
       R"("timing":{"attributes":{},"stages":[],"totalMs":0}}})"},
  };
  for (const Case& c : cases) {
    act = c.act;
    EXPECT_EQ(reply(c.request), c.reply) << c.name;
  }
}

TEST_F(HandleTest, AFailingBeginHookEndsTheRequestBeforeTheOp) {
  Sharing::state().blocked.insert("L1");
  EXPECT_EQ(reply(R"({"id":1,"op":"act","sharingLease":"L1"})"),
            R"({"code":"sharing_stopped","error":"사용자가 앱 공유를 중단했다 — 새 요청 전에는 다시 조작하지 마라",)"
            R"("id":1,"ok":false,"uncertain":false})");
  EXPECT_EQ(reply(R"({"id":2,"op":"act","prepared":"gone"})"),
            R"({"code":"stale_prepared","delivery":"not_sent","error":"대기 중 대상 창·내용·입력 칸이 바뀌었거나 )"
            R"(실행 근거가 만료돼 입력하지 않았다 — app.read 또는 app.shot으로 확인한 뒤 다음 동작을 정해라",)"
            R"("id":2,"ok":false})");
  EXPECT_EQ(ran, 0);
  // The lease ends with its request.
  EXPECT_EQ(reply(R"({"id":3,"op":"act"})"), R"({"id":3,"ok":true,"result":{}})");
  EXPECT_EQ(ran, 1);
}

TEST_F(HandleTest, OnlyBusyKeepsThePreparedInputOfAFailedRequest) {
  struct Case {
    std::function<Json()> act;
    bool kept;
  } cases[] = {
      {[]() -> Json { throw Fail("busy", "바쁘다"); }, true},
      {[]() -> Json { throw Fail("aborted", "멈췄다"); }, false},
      {[]() -> Json { throw std::runtime_error("x"); }, false},
      {[]() -> Json { return Json::object(); }, false},
  };
  const Json request = {{"op", "act"}, {"bundle", "com.example.held"}};
  for (const Case& c : cases) {
    PreparedInput::state().entries.clear();
    const std::string token = PreparedInput::save(request);
    PreparedInput::state().entries["other"] = {};
    Json resent = request;
    resent["prepared"] = token;
    act = c.act;
    reply(resent.dump());
    EXPECT_EQ(ran, &c - cases + 1) << "the resent request held, so its op ran";
    EXPECT_EQ(PreparedInput::state().entries.count(token), c.kept ? 1u : 0u);
    EXPECT_EQ(PreparedInput::state().entries.count("other"), 1u);
  }
}

TEST_F(HandleTest, LinesThatAreNoRequestGetTheEarlyReplyAndTouchNoState) {
  using namespace std::string_literals;
  ControlPolicy::state().action = "earlier";
  ControlPolicy::state().delivery = ControlPolicy::SENT;
  struct Case {
    std::string line;
    std::string reply;
  } cases[] = {
      {"[1,2]", R"({"code":"bad_request","error":"요청이 JSON 이 아니다","id":null,"ok":false})"},
      {"{\"id\":7,\"op\":\"act\"}\0{\"id\":8,\"op\":\"act\"}"s,
       R"x({"code":"failed","error":"JSON text holds a NUL byte (byte 19)","id":null,"ok":false})x"},
      {R"({"id":1,"op":"type","text":"hunter2-secret\q"})",
       R"({"code":"failed","error":"parse error at line 1, column 44: syntax error while parsing value - )"
       R"(invalid string: forbidden character after backslash","id":null,"ok":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(reply(c.line), c.reply);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(ControlPolicy::state().action, "earlier");
  EXPECT_EQ(ControlPolicy::state().delivery, ControlPolicy::SENT);
}

TEST_F(HandleTest, TheTableNamesTheTargetBeforeItAsksForAccess) {
  struct Case {
    std::string request;
    std::string reply;
  } cases[] = {
      {R"({"op":"reads"})", R"x({"code":"bad_request","error":"bundle(앱의 번들 id)이 필요하다","id":null,"ok":false})x"},
      {R"({"op":"named","bundle":""})",
       R"x({"code":"bad_request","error":"bundle(앱의 번들 id)이 필요하다","id":null,"ok":false})x"},
      {R"({"op":"named","bundle":"Com.Example.MÜNCHEN"})",
       R"({"id":null,"ok":true,"result":{"bundle":"Com.Example.MÜNCHEN","key":"com.example.münchen"}})"},
      {R"({"op":"twice"})", R"({"id":null,"ok":true,"result":{"row":1}})"},
      {R"({"op":"Act"})", R"({"code":"bad_request","error":"모르는 요청이다: Act","id":null,"ok":false})"},
      {R"({"op":5})", R"({"code":"bad_request","error":"모르는 요청이다: 5","id":null,"ok":false})"},
      {R"({})", R"({"code":"bad_request","error":"모르는 요청이다: ","id":null,"ok":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(reply(c.request), c.reply) << c.request;
  // With a target named, the missing permission is what stops the op.
  const auto parsed = platform::parseJson(reply(R"({"op":"reads","bundle":"com.example.x"})"));
  ASSERT_TRUE(parsed.value);
  EXPECT_EQ((*parsed.value)["code"], "no_access");
}

TEST_F(HandleTest, PingReportsEachPermissionUnderItsOwnKey) {
  EXPECT_EQ(handle(R"({"id":1,"op":"ping"})"), R"({"id":1,"ok":true,"result":{"screen":true,"trusted":false,"version":1}})");
}

TEST_F(HandleTest, TheTraceIsOffAgainAfterEveryRequest) {
  for (const char* request : {R"({"op":"act","profile":true})", R"({"op":"nothing","profile":true})"}) {
    reply(request);
    EXPECT_FALSE(InputTrace::enabled()) << request;
  }
}

}  // namespace handle_test
