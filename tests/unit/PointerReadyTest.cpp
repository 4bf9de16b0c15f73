// The pointer-ready handshake under the virtual clock, with the host's answers on the timeline: each
// way it refuses an input, the ways it lets one go on, the line shapes, and a request that came
// instead of an answer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "PointerReadyHost.h"
#include "main/Background.h"
#include "main/Invocation.h"
#include "main/KeyCombination.h"
#include "main/Pending.h"
#include "main/Pointer.h"
#include "platform/sim/Scene.h"

namespace tavrin {
namespace pointer_ready_test {

using platform::Json;
using pointertest::allow;
using pointertest::hostLine;
using pointertest::onWill;
namespace ax = platform::ax;

// "front" (501) is in front; "back" (502) runs behind it with window 21.
std::string scene(const std::string& timeline) {
  return R"({"version": 1, "selfPid": 900, "host": "timeline", "applications": [
    {"pid": 501, "bundleId": "com.example.front", "active": true, "windows": [
      {"number": 11, "frame": [0, 0, 300, 200], "tree": {"id": "frontWin"}}]},
    {"pid": 502, "bundleId": "com.example.back", "focus": "ok", "windows": [
      {"number": 21, "title": "Back", "frame": [400, 100, 400, 300], "focused": true, "tree": {"id": "win", "children": [
        {"id": "ok", "role": "AXButton", "title": "OK", "frame": [500, 200, 80, 24]},
        {"id": "list", "role": "AXList", "frame": [420, 250, 200, 100],
         "attributes": {"AXSelectedChildren": {"array": [{"element": "one"}]}}, "children": [
          {"id": "one", "role": "AXStaticText", "title": "one", "frame": [420, 250, 200, 20]},
          {"id": "two", "role": "AXStaticText", "title": "two", "frame": [420, 270, 200, 20]},
          {"id": "twin", "role": "AXStaticText", "title": "one", "frame": [420, 250, 200, 20]}]}]}}]}],
    "timeline": [)" + timeline + "]}";
}

const Target BACK{"com.example.back"};
const Json REQUEST = {{"id", 7}, {"op", "act"}, {"bundle", "com.example.back"}, {"pointer", true}};

Json pointOf(const std::optional<ax::Point>& p) {
  return p ? Json::array({p->x, p->y}) : Json(nullptr);
}

std::vector<Json> pointerLines(const std::vector<Json>& lines) {
  std::vector<Json> out;
  for (const Json& line : lines) {
    if (line.value("event", "") == "pointer") out.push_back(line);
  }
  return out;
}

std::string move(int x, int y) {
  return R"("set": {"element": "win", "attribute": "AXPosition", "value": {"point": [)" + std::to_string(x) + ", " +
         std::to_string(y) + "]}}";
}

struct Row {
  const char* name;
  std::string timeline;
  const char* form;  // "point", "click" (element form), "key" (on the list) or "type" (into the focus)
  Json expected;     // the reply's code, error and extra keys; or "point" for a pass
  int wills = 1;
};

Json failed(const char* code, const char* error, Json extra = Json::object()) {
  Json reply = {{"code", code}, {"error", error}};
  for (const auto& [key, value] : extra.items()) reply[key] = value;
  return reply;
}

constexpr const char* CANCELLED = "배경 표시가 준비되지 않았거나 작업이 중단되어 입력하지 않았다";
constexpr const char* LOCK = "잠금 또는 대상 창 변경으로 배경 입력을 멈췄다 — app.read로 확인해라";
constexpr const char* FRONT = "대상 앱의 사용자 변경을 확인한 뒤 이어가야 한다 — app.read로 확인해라";
constexpr const char* USER =
    "사용자 입력 때문에 이 동작은 실행하지 않았다. 작업은 취소되지 않았다 — app.read 또는 app.shot으로 최신 창과 사용자 "
    "변경을 확인하고 이어가라";
constexpr const char* MOVING = "대상 위치가 계속 바뀌고 있어 입력하지 않았다 — 위치가 정해지면 다시 확인해라";

Json answer(int sequence, Json fields) {
  Json line = {{"op", "pointer-ready"}, {"id", 7}, {"sequence", sequence}};
  for (const auto& [key, value] : fields.items()) line[key] = value;
  return line;
}

std::vector<Row> rows() {
  const Json no = {{"uncertain", false}};
  std::string keepsMoving;
  for (int k = 1; k <= 6; ++k) {
    keepsMoving += onWill(k, move(400 + 10 * k, 100)) + "," + allow(k) + (k < 6 ? "," : "");
  }
  return {
      {"unmoved", allow(1), "point", {{"point", {540, 212}}}},
      {"moved, then settled", onWill(1, move(430, 120)) + "," + allow(1) + "," + allow(2), "point",
       {{"point", {570, 232}}}, 2},
      {"element form", allow(1), "click", {{"point", nullptr}}},
      {"no answer within 22 s", "", "point", failed("pointer_cancelled", CANCELLED, no)},
      {"wrong id", onWill(1, hostLine(answer(1, {{"id", 8}, {"allow", true}})), 0.05), "point",
       failed("pointer_cancelled", CANCELLED, no)},
      {"an id of 1e300", onWill(1, hostLine(answer(1, {{"id", 1e300}, {"allow", true}})), 0.05), "point",
       failed("pointer_cancelled", CANCELLED, no)},
      {"sequence ahead", onWill(1, hostLine(answer(2, {{"allow", true}})), 0.05), "point",
       failed("pointer_cancelled", CANCELLED, no)},
      {"old sequence", onWill(1, move(430, 120)) + "," + allow(1) + "," + onWill(2, hostLine(answer(1, {{"allow", true}})), 0.05),
       "point", failed("pointer_cancelled", CANCELLED, no), 2},
      {"allow as text", onWill(1, hostLine(answer(1, {{"allow", "true"}})), 0.05), "point",
       failed("pointer_cancelled", CANCELLED, no)},
      {"refused without reason", onWill(1, hostLine(answer(1, {{"allow", false}})), 0.05), "point",
       failed("pointer_cancelled", CANCELLED, no)},
      {"refused for another reason", onWill(1, hostLine(answer(1, {{"allow", 0}, {"reason", "later"}})), 0.05), "point",
       failed("pointer_cancelled", CANCELLED, no)},
      {"not JSON", onWill(1, R"("hostLine": "pointer-ready")", 0.05), "point", failed("pointer_cancelled", CANCELLED, no)},
      {"end of input", onWill(1, R"("hostEnd": true)", 0.05), "point", failed("pointer_cancelled", CANCELLED, no)},
      {"pointer unavailable", onWill(1, hostLine(answer(1, {{"allow", false}, {"reason", "pointer_unavailable"}})), 0.05),
       "point",
       failed("pointer_unavailable",
              "최신 창 관찰·포인터 표시가 준비되지 않아 입력하지 않았다. 작업은 취소되지 않았다 — app.read로 다시 "
              "확인하고 이어가라",
              no)},
      {"user activity", onWill(1, hostLine(answer(1, {{"allow", false}, {"reason", "user_activity"}})), 0.05), "point",
       failed("user_activity", USER, no)},
      {"user busy", onWill(1, hostLine(answer(1, {{"allow", false}, {"reason", "user_busy"}})), 0.05), "point",
       failed("user_busy", USER, no)},
      {"screen locked", onWill(1, R"("session": "lock")") + "," + allow(1), "point", failed("window_changed", LOCK, no)},
      {"window closed", onWill(1, R"("remove": "win")") + "," + allow(1), "point", failed("window_changed", LOCK, no)},
      {"window renumbered", onWill(1, R"("renumber": {"window": "win", "number": 99})") + "," + allow(1), "point",
       failed("window_changed", LOCK, no)},
      {"target came to front", onWill(1, R"("activate": 502)") + "," + allow(1), "point",
       failed("user_activity", FRONT, no)},
      {"target came to front, host saw it", onWill(1, R"("activate": 502)") + "," +
           allow(1, 7, {{"foreground", {{"pid", 502}, {"keys", 0}, {"clicks", 0}, {"scrolls", 0}}}}),
       "point", {{"point", {540, 212}}}},
      {"target came to front, host saw other keys", onWill(1, R"("activate": 502)") + "," +
           allow(1, 7, {{"foreground", {{"pid", 502}, {"keys", 1}, {"clicks", 0}}}}),
       "point", failed("user_activity", FRONT, no)},
      {"keeps moving", keepsMoving, "point", failed("window_changed", MOVING, no), 6},
      {"resized", onWill(1, R"("set": {"element": "win", "attribute": "AXSize", "value": {"size": [300, 300]}})") + "," +
           allow(1), "point", failed("window_changed", "창 크기가 바뀌었다 — app.read 또는 app.shot 으로 새 배치를 확인해라")},
      {"selection changed", onWill(1, R"("set": {"element": "list", "attribute": "AXSelectedChildren", "value": {"array": [{"element": "two"}]}})") +
           "," + allow(1), "key",
       failed("target_changed", "포인터 이동 중 대상 내용·포커스가 바뀌었다 — app.read로 다시 확인해라", {{"delivery", "not_sent"}})},
      // A row that reads and lies exactly as the selected one did is still another row.
      {"selection moved to an identical row",
       onWill(1, R"("set": {"element": "list", "attribute": "AXSelectedChildren", "value": {"array": [{"element": "twin"}]}})") +
           "," + allow(1),
       "key",
       failed("target_changed", "포인터 이동 중 대상 내용·포커스가 바뀌었다 — app.read로 다시 확인해라", {{"delivery", "not_sent"}})},
      {"focus moved", onWill(1, R"("set": {"element": "list", "attribute": "AXFocused", "value": true})") + "," + allow(1),
       "type",
       failed("target_changed", "포인터 이동 중 대상 내용·포커스가 바뀌었다 — app.read로 다시 확인해라", {{"delivery", "not_sent"}})},
      {"focus stayed", allow(1), "type", {{"point", nullptr}}},
      {"title changed", onWill(1, R"("set": {"element": "ok", "attribute": "AXTitle", "value": "Cancel"})") + "," + allow(1),
       "click",
       failed("target_changed", "포인터 이동 중 대상 내용·포커스가 바뀌었다 — app.read로 다시 확인해라", {{"delivery", "not_sent"}})},
  };
}

TEST(PointerReady, EachAnswerAndChangeEndsTheHandshakeAsItMust) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    pointertest::Host host(scene(row.timeline));
    const Json reply = host.run(REQUEST, [&]() -> Json {
      if (std::string(row.form) == "point") {
        return {{"point", pointOf(Pointer::before(502, host.el("win"), ax::Point{540, 212}, "click", false))}};
      }
      const std::string form = row.form;
      const std::optional<ax::Element> element =
          form == "type" ? std::nullopt : std::optional(host.el(form == "key" ? "list" : "ok"));
      Pointer::before(BACK, host.el("win"), element, row.form, false);
      return {{"point", nullptr}};
    });
    Json got = reply.value("ok", false) ? reply["result"] : reply;
    if (!reply.value("ok", false)) {
      for (const char* key : {"id", "ok"}) got.erase(key);
    }
    EXPECT_EQ(got, row.expected) << row.name;
    const std::vector<Json> lines = pointerLines(host.lines());
    int wills = 0;
    for (const Json& line : lines) wills += line["phase"] == "will";
    EXPECT_EQ(wills, row.wills) << row.name;
    ASSERT_FALSE(lines.empty()) << row.name;
    EXPECT_EQ(lines.back()["phase"], "end") << row.name;
    EXPECT_EQ(lines.back()["sequence"], row.wills) << row.name;
  }
}

// The announced point may lie up to 2 points outside the window's frame; farther out the will line
// names no point, and the input goes on all the same.
TEST(PointerReady, APointWithinTwoPointsOutsideTheFrameIsAnnounced) {
  struct Case {
    ax::Point at;
    bool announced;
  } cases[] = {
      {{398, 98}, true}, {{801.5, 212}, true}, {{540, 401.5}, true}, {{397.5, 212}, false}, {{540, 402}, false},
  };
  for (const Case& c : cases) {
    pointertest::Host host(scene(allow(1)));
    const Json reply = host.run(REQUEST, [&]() -> Json {
      return {{"point", pointOf(Pointer::before(502, host.el("win"), c.at, "click", false))}};
    });
    const Json at = {c.at.x, c.at.y};
    EXPECT_EQ(reply["result"], (Json{{"point", at}})) << at;
    const std::vector<Json> lines = pointerLines(host.lines());
    ASSERT_FALSE(lines.empty()) << at;
    EXPECT_EQ(lines[0]["phase"], "will") << at;
    EXPECT_EQ(lines[0].value("point", Json()), c.announced ? at : Json()) << at;
  }
}

TEST(PointerReady, TheWindowThatMovedIsAnnouncedAgainWithItsNewFrame) {
  pointertest::Host host(scene(onWill(1, move(430, 120)) + "," + allow(1) + "," + allow(2)));
  host.run(REQUEST, [&]() -> Json {
    return {{"point", pointOf(Pointer::before(502, host.el("win"), ax::Point{540, 212}, "click", false))}};
  });
  const std::vector<Json> lines = pointerLines(host.lines());
  ASSERT_EQ(lines.size(), 3u);
  const Json common = {{"event", "pointer"}, {"id", 7},           {"actionId", ""},   {"observation", 0},
                       {"bundle", "com.example.back"}, {"pid", 502}, {"window", 21},
                       {"action", "click"}, {"caret", false},      {"scope", "window"}, {"phase", "will"}};
  Json first = common, second = common;
  first.update({{"sequence", 1}, {"frame", {400, 100, 400, 300}}, {"point", {540, 212}}});
  second.update({{"sequence", 2}, {"frame", {430, 120, 400, 300}}, {"point", {570, 232}}});
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[1], second);
  // Each answer waited its 0.05 s.
  EXPECT_NEAR(host.now(), 0.10, 0.005);
}

TEST(PointerReady, NoAnswerCancelsAfterTwentyTwoSecondsOfPolling) {
  pointertest::Host host(scene(""));
  const Json reply = host.run(REQUEST, [&]() -> Json {
    Pointer::before(502, host.el("win"), ax::Point{540, 212}, "click", false);
    return {};
  });
  EXPECT_EQ(reply["code"], "pointer_cancelled");
  EXPECT_GE(host.now(), 22.0);
  EXPECT_LT(host.now(), 22.05);
}

// The mend: any line the host sent instead of the answer is kept for the request loop, which
// answers it as it answers any line; a stale answer is not, since as a request it would be
// answered under this request's id, and a blank line is owed no reply.
TEST(PointerReady, ALineInsteadOfTheAnswerIsHandedBackAndAStaleAnswerIsDropped) {
  const std::string request = Json{{"id", 8}, {"op", "ping"}}.dump();
  const std::string foreign =
      Json{{"id", 7}, {"sequence", 1}, {"op", "pointer-gone"}, {"allow", true}}.dump();
  struct Case {
    std::string line;
    std::optional<Pending::Line> kept;
  } cases[] = {
      {request, Pending::Line{request}},
      {foreign, Pending::Line{foreign}},
      {answer(0, {{"allow", true}}).dump(), std::nullopt},
      {"[1]", Pending::Line{"[1]"}},
      {"allow it", Pending::Line{"allow it"}},
      {" \t ", std::nullopt},
  };
  for (const Case& c : cases) {
    pointertest::Host host(scene(onWill(1, R"("hostLine": )" + Json(c.line).dump(), 0.05)));
    const Json reply = host.run(REQUEST, [&]() -> Json {
      Pointer::before(502, host.el("win"), ax::Point{540, 212}, "click", false);
      return {};
    });
    EXPECT_EQ(reply["code"], "pointer_cancelled") << c.line;
    EXPECT_EQ(Pending::take(), c.kept) << c.line;
    EXPECT_EQ(Pending::take(), std::nullopt);
  }
}

TEST(PointerReady, FrameUnreadableAtTheNextAttemptMeansTheWindowIsGone) {
  pointertest::Host host(scene(allow(1)));
  const Json reply = host.run(REQUEST, [&]() -> Json {
    platform::Runtime& rt = host.backend->runtime();
    // Between the will line and its answer the window's size stops reading as a number.
    auto spoil = rt.spawn("spoil", [&] {
      rt.sleep(0.01);
      constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
      host.backend->desktop().apply(platform::sim::Change::set(host.el("win"), "AXSize", ax::Value(ax::Size{NaN, 300})));
    });
    Pointer::before(502, host.el("win"), ax::Point{540, 212}, "click", false);
    return {};
  });
  EXPECT_EQ(reply["code"], "window_changed");
  EXPECT_EQ(reply["error"], "조작할 창이 사라졌다");
  EXPECT_FALSE(reply.contains("uncertain"));
}

// Without the display nothing is written or read; the point follows its window all the same.
TEST(PointerReady, WithoutTheDisplayNothingIsAnnounced) {
  struct Case {
    const char* name;
    Json request;
  } cases[] = {
      {"pointer off", {{"id", 7}, {"op", "act"}, {"bundle", "com.example.back"}}},
      {"screen granted", {{"id", 7}, {"op", "act"}, {"pointer", true}, {"screen", Json::object()}}},
      {"id as text", {{"id", "7"}, {"op", "act"}, {"pointer", true}}},
      {"id 0", {{"id", 0}, {"op", "act"}, {"pointer", true}}},
      {"negative id", {{"id", -7}, {"op", "act"}, {"pointer", true}}},
      {"id 1e300", {{"id", 1e300}, {"op", "act"}, {"pointer", true}}},
      {"secret", {{"id", 7}, {"op", "act"}, {"pointer", true}, {"secret", true}}},
      {"secure", {{"id", 7}, {"op", "act"}, {"pointer", true}, {"secure", 1}}},
  };
  for (const Case& c : cases) {
    pointertest::Host host(scene(allow(1)));
    const Json reply = host.run(c.request, [&]() -> Json {
      host.backend->desktop().apply(platform::sim::Change::set(host.el("win"), "AXPosition", ax::Value(ax::Point{410, 90})));
      return {{"point", pointOf(Pointer::before(502, host.el("win"), ax::Point{540, 212}, "click", false))}};
    });
    EXPECT_EQ(reply["result"], (Json{{"point", {540, 212}}})) << c.name;
    EXPECT_TRUE(pointerLines(host.lines()).empty()) << c.name;
  }
}

TEST(PointerReady, UnderOnceNothingIsAnnounced) {
  pointertest::Host host(scene(allow(1)));
  Invocation::state().once = true;
  const Json reply = host.run(REQUEST, [&]() -> Json {
    return {{"point", pointOf(Pointer::before(502, host.el("win"), ax::Point{540, 212}, "click", false))}};
  });
  EXPECT_EQ(reply["result"], (Json{{"point", {540, 212}}}));
  EXPECT_TRUE(pointerLines(host.lines()).empty());
}

// The phases of one input: the will payload repeated, the key's hint from executing on, the
// request's own "bundle" and delivery facts, and one end line.
TEST(PointerEvents, ThePhasesOfOneInputCarryItsPayloadAndKeyHint) {
  pointertest::Host host(scene(onWill(1, hostLine({{"op", "pointer-ready"}, {"id", 1}, {"sequence", 1}, {"allow", true}}), 0.05)));
  const Json request = {{"id", true},          {"op", "act"},           {"bundle", "com.Example.BACK"},
                        {"pointer", true},     {"actionId", "step-3"}, {"observation", 12}};
  std::vector<Json> replies;
  host.run(request, [&]() -> Json {
    Pointer::executing(std::nullopt);  // before any will line: no line
    Pointer::before(502, host.el("win"), ax::Point{540, 212}, "key", true);
    auto key = [](uint16_t code, uint64_t flags) { return KeySpec{code, flags, ""}; };
    Pointer::executing(key(36, KeySpec::COMMAND));
    Pointer::executing(key(36, 0));
    Pointer::executing(key(76, 0));
    Pointer::executing(key(48, 0));
    Pointer::executing(key(53, 0));
    Pointer::executing(key(0, KeySpec::SHIFT));
    Pointer::executing(key(0, 0));
    Pointer::did(true);
    Pointer::verifying();
    return {};
  });
  const std::vector<Json> lines = pointerLines(host.lines());
  const Json base = {{"event", "pointer"}, {"id", 1}, {"sequence", 1}, {"actionId", "step-3"},
                     {"observation", 12},  {"bundle", "com.Example.BACK"}};
  Json will = base;
  will.update({{"phase", "will"}, {"pid", 502}, {"window", 21}, {"frame", {400, 100, 400, 300}}, {"action", "key"},
               {"caret", true}, {"scope", "window"}, {"point", {540, 212}}});
  std::vector<Json> expected = {will};
  for (const char* hint : {"shortcut", "enter", "enter", "tab", "escape", "shortcut", "key"}) {
    Json line = will;
    line.update({{"phase", "executing"}, {"keyHint", hint}});
    expected.push_back(line);
  }
  for (const char* phase : {"performed", "verifying", "verifying"}) {
    Json line = will;
    line.update({{"phase", phase}, {"keyHint", "key"}});
    expected.push_back(line);
  }
  Json end = base;
  end["phase"] = "end";
  expected.push_back(end);
  EXPECT_EQ(lines, expected);
}

TEST(PointerEvents, ASecondRequestStartsAgainAtOne) {
  const std::string second =
      R"({"on": {"line": {"event": "pointer", "phase": "will", "id": 9}}, "after": 0.05, )" +
      hostLine({{"op", "pointer-ready"}, {"id", 9}, {"sequence", 1}, {"allow", true}}) + "}";
  pointertest::Host host(scene(allow(1) + "," + second));
  for (int id : {7, 9}) {
    Json request = REQUEST;
    request["id"] = id;
    const Json reply = host.run(request, [&]() -> Json {
      Pointer::before(502, host.el("win"), ax::Point{540, 212}, "click", false);
      return {};
    });
    EXPECT_TRUE(reply["ok"].get<bool>()) << reply;
  }
  std::vector<Json> sequences;
  for (const Json& line : pointerLines(host.lines())) sequences.push_back({line["id"], line["phase"], line["sequence"]});
  EXPECT_EQ(sequences, (std::vector<Json>{{7, "will", 1}, {7, "end", 1}, {9, "will", 1}, {9, "end", 1}}));
}

}  // namespace pointer_ready_test
}  // namespace tavrin

namespace tavrin {
namespace pointer_ready_test {

// The request loop itself, with the host's lines on the timeline: one reply per request id, and a
// request sent instead of the answer answered right after the reply it interrupted.
TEST(PointerReadyLoop, TheLoopAnswersEveryRequestOnceWhateverTheHostSendsMeanwhile) {
  const Json click = {{"id", 7}, {"op", "act"}, {"bundle", "com.example.back"}, {"pointer", true}};
  const Json ping = {{"id", 8}, {"op", "echo"}};
  const Json ready = {{"op", "pointer-ready"}, {"id", 7}, {"sequence", 1}, {"allow", true}};
  struct Case {
    const char* name;
    Json meanwhile;                  // what the host writes 0.05 s after the will line
    std::vector<std::string> order;  // the lines after the ready line: event phases and reply ids
  } cases[] = {
      {"answered", ready, {"will", "executing", "performed", "end", "7 ok"}},
      {"a request instead", ping, {"will", "end", "7 pointer_cancelled", "8 ok"}},
  };
  for (const Case& c : cases) {
    pointertest::Host host(scene(R"({"at": 0, "hostLine": )" + Json(click.dump()).dump() + "}," +
                                 onWill(1, hostLine(c.meanwhile), 0.05) + R"(, {"at": 1, "hostEnd": true})"));
    const Dispatcher table({{.name = "act",
                             .run =
                                 [&](auto&, auto&) {
                                   Pointer::before(502, host.el("win"), ax::Point{540, 212}, "click", false);
                                   Pointer::executing(std::nullopt);
                                   Pointer::did(false);
                                   return Json::object();
                                 }},
                            {.name = "echo", .run = [](auto&, auto&) { return Json::object(); }}});
    serve(table);
    std::vector<std::string> order;
    const std::vector<Json> lines = host.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front()["ready"], true);
    for (size_t i = 1; i < lines.size(); ++i) {
      const Json& line = lines[i];
      if (line.contains("event")) {
        order.push_back(line["phase"]);
      } else {
        order.push_back(line["id"].dump() + " " + (line["ok"] == true ? "ok" : line["code"].get<std::string>()));
      }
    }
    EXPECT_EQ(order, c.order) << c.name;
  }
}

TEST(PointerReady, TheHostConfirmsFirstOnlyForATargetInFrontThatIsNotAllowed) {
  struct Case {
    const char* name;
    bool pointer;
    bool front;
    std::optional<Json> snapshot;
    bool needed;
  } cases[] = {
      {"in front", true, true, std::nullopt, true},
      {"in front, host allows", true, true, Json{{"pid", 502}, {"keys", 0}, {"clicks", 0}}, false},
      {"behind", true, false, std::nullopt, false},
      {"pointer off", false, true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    pointertest::Host host(scene(""));
    Json request = REQUEST;
    request["pointer"] = c.pointer;
    if (c.snapshot) request["pointerForeground"] = *c.snapshot;
    const Json reply = host.run(request, [&]() -> Json {
      if (c.front) host.backend->desktop().apply(platform::sim::Change::activate(502));
      return {{"needed", Pointer::needsForegroundCheck(BACK)}};
    });
    EXPECT_EQ(reply["result"]["needed"], c.needed) << c.name;
  }
}

// A refusal after background events of the same request went out says the input may have been
// partly delivered.
TEST(PointerReady, FailuresSayWhetherBackgroundEventsAlreadyWentOut) {
  pointertest::Host host(scene(onWill(1, hostLine(answer(1, {{"allow", false}, {"reason", "user_busy"}})), 0.05)));
  const Json reply = host.run(REQUEST, [&]() -> Json {
    Background::state().sent = true;
    Pointer::before(502, host.el("win"), ax::Point{540, 212}, "click", false);
    return {};
  });
  EXPECT_EQ(reply["code"], "user_busy");
  EXPECT_EQ(reply["uncertain"], true);
}

}  // namespace pointer_ready_test
}  // namespace tavrin
