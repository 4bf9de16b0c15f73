// Op "key" through handle under the virtual clock: which route a key takes and what reaches the
// target, the selection it may be tied to, and what an Enter did to its field.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Reader.h"
#include "main/Selection.h"
#include "main/tavrin-mac.h"

namespace tavrin {
namespace actions_key_test {

using platform::Json;
using platform::sim::Delivered;
using platform::sim::Route;
namespace input = platform::input;

const Target CHAT{"com.example.chat"};

struct Scene {
  std::string focus = "message";  // the chat application's focused element
  std::string input = "{}";       // the scene's input set-up
  std::string timeline = "";

  // "front" (501) in front; "chat" (502) behind it, its window "Chat" focused in its own
  // application: a chat field that Return empties, a text area, a field Return leaves alone, and an
  // outline whose selected row holds an inline rename field that Return removes. Its dialog "Save"
  // presses OK on Return in its field, and OK closes it.
  std::string text() const {
    return R"({"version": 1, "selfPid": 900, "input": )" + input + R"(, "applications": [
      {"pid": 501, "bundleId": "com.example.front", "active": true, "windows": [
        {"number": 11, "frame": [0, 0, 300, 200], "focused": true, "tree": {"id": "frontWin"}}]},
      {"pid": 502, "bundleId": "com.example.chat", "focus": ")" + focus + R"(",
       "element": {"settable": ["AXFrontmost"]}, "windows": [
        {"number": 21, "title": "Chat", "frame": [400, 100, 400, 300], "focused": true, "main": true,
         "tree": {"id": "win", "settable": ["AXMain"], "actions": {"AXRaise": 0},
                  "attributes": {"AXSubrole": "AXStandardWindow"}, "children": [
          {"id": "message", "role": "AXTextField", "frame": [410, 360, 300, 24], "settable": ["AXFocused"],
           "attributes": {"AXIdentifier": "message", "AXValue": "hello there", "AXSelectedTextRange": {"range": [0, 5]}},
           "reactions": [{"input": "key", "code": 36, "do": [{"set": {"element": "message", "attribute": "AXValue", "value": ""}}]}]},
          {"id": "notes", "role": "AXTextArea", "frame": [410, 130, 300, 60], "settable": ["AXFocused"],
           "attributes": {"AXValue": "first"}},
          {"id": "plain", "role": "AXTextField", "frame": [410, 200, 300, 24], "settable": ["AXFocused"],
           "attributes": {"AXValue": "keep"}},
          {"id": "files", "role": "AXOutline", "frame": [410, 240, 300, 100],
           "attributes": {"AXSelectedRows": {"array": [{"element": "row1"}]}}, "children": [
            {"id": "row1", "role": "AXRow", "frame": [410, 240, 300, 20], "attributes": {"AXSelected": true}, "children": [
              {"id": "rename", "role": "AXTextField", "frame": [420, 240, 200, 20], "attributes": {"AXValue": "draft"},
               "reactions": [{"input": "key", "code": 36, "do": [{"remove": "rename"}]}]}]},
            {"id": "row2", "role": "AXRow", "title": "two", "frame": [410, 260, 300, 20], "attributes": {"AXSelected": false}}]}]}},
        {"number": 22, "title": "Save", "frame": [450, 150, 200, 120],
         "tree": {"id": "dialog", "settable": ["AXMain"], "actions": {"AXRaise": 0},
                  "attributes": {"AXDefaultButton": {"element": "ok"}}, "children": [
          {"id": "name", "role": "AXTextField", "frame": [460, 190, 180, 24], "settable": ["AXFocused"],
           "attributes": {"AXValue": "report"}},
          {"id": "ok", "role": "AXButton", "title": "OK", "frame": [560, 230, 60, 24], "actions": {"AXPress": 0},
           "reactions": [{"perform": "AXPress", "do": [{"remove": "dialog"}]}]}]}}]}],
      "timeline": [)" + timeline + "]}";
  }
};

// The screen path: no window-relative locations for background events, and a grant.
const std::string NO_BACKGROUND = R"({"windowLocationSetter": false})";
const Json GRANT = {{"idle", 0}};

struct Key {
  uint32_t type;
  int64_t code;
  uint64_t flags;
  Route route;
  friend bool operator==(const Key&, const Key&) = default;
};

void PrintTo(const Key& k, std::ostream* os) {
  *os << "{" << k.type << ", " << k.code << ", " << k.flags << ", " << int(k.route) << "}";
}

class KeyOp : public ::testing::Test {
 protected:
  void load(const Scene& scene) {
    on.reset();
    on.emplace(scene.text());
    on->sim.desktop().startTimeline(nullptr);
  }
  simtest::Sim& sim() { return on->sim; }
  std::string ref(const char* id) { return Reader::refs(CHAT).id(sim().el(id)); }

  // The reply of a "key" request to the chat application with `extra` keys.
  Json ask(Json extra) {
    Json request = {{"op", "key"}, {"bundle", "com.example.chat"}, {"actionId", "a1"}};
    request.update(extra);
    const Json reply = Json::parse(handle(request.dump()));
    // Whatever the outcome, the next press runs without the op's check.
    EXPECT_FALSE(Actions::state().keyPrecondition);
    return reply;
  }

  // The key events the chat application received, modifiers and the key itself.
  std::vector<Key> keys() {
    std::vector<Key> out;
    for (const Delivered& d : sim().desktop().delivered(502)) {
      if (d.event.type != input::kKeyDown && d.event.type != input::kKeyUp) continue;
      out.push_back({d.event.type, d.event.integer(input::kKeyboardKeyCode), d.event.flags, d.route});
    }
    return out;
  }

  std::optional<simtest::Installed> on;
};

constexpr uint32_t DOWN = input::kKeyDown, UP = input::kKeyUp;
constexpr uint64_t CMD = input::kCommand;

TEST_F(KeyOp, EachKeyTakesItsRoute) {
  struct Case {
    const char* name;
    Scene scene;
    Json request;
    const char* via;
    std::optional<std::string> reason;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"a plain key behind the front", {}, {{"key", "tab"}}, "bg-keys", std::nullopt,
       {{DOWN, 48, 0, Route::kProcess}, {UP, 48, 0, Route::kProcess}}},
      {"the background path declines", {.input = NO_BACKGROUND}, {{"key", "tab"}, {"screen", GRANT}}, "keys",
       "pid_api_unavailable", {{DOWN, 48, 0, Route::kHid}, {UP, 48, 0, Route::kHid}}},
      // The background path could serve it, yet copy goes to the screen.
      {"copy", {}, {{"key", "command+c"}, {"screen", GRANT}}, "keys", "shared_clipboard",
       {{DOWN, 8, CMD, Route::kHid}, {UP, 8, CMD, Route::kHid}}},
      {"cut", {}, {{"key", "cmd+shift+x"}, {"screen", GRANT}}, "keys", "shared_clipboard",
       {{DOWN, 7, CMD | input::kShift, Route::kHid}, {UP, 7, CMD | input::kShift, Route::kHid}}},
      // Control is not Command: an ordinary key.
      {"control+v", {}, {{"key", "control+v"}}, "bg-keys", std::nullopt,
       {{DOWN, 59, input::kControl, Route::kProcess}, {DOWN, 9, input::kControl, Route::kProcess},
        {UP, 9, input::kControl, Route::kProcess}, {UP, 59, 0, Route::kProcess}}},
  };
  for (const Case& c : cases) {
    load(c.scene);
    const Json reply = ask(c.request);
    ASSERT_EQ(reply["ok"], true) << c.name << " " << reply.dump();
    const Json& result = reply["result"];
    EXPECT_EQ(result["via"], c.via) << c.name;
    EXPECT_EQ(result["delivery"], "sent") << c.name;
    EXPECT_EQ(result.contains("backgroundReason") ? std::optional(result["backgroundReason"].get<std::string>())
                                                  : std::nullopt,
              c.reason)
        << c.name;
    EXPECT_EQ(result["window"], "Chat") << c.name;
    EXPECT_EQ(result["pid"], 502) << c.name;
    EXPECT_EQ(keys(), c.keys) << c.name;
    // Not an Enter: nothing about a field.
    for (const char* key : {"ref", "sig", "closed", "newline", "cleared"}) EXPECT_FALSE(result.contains(key)) << c.name;
    EXPECT_TRUE(sim().desktop().delivered(501).empty()) << c.name;
  }
}

TEST_F(KeyOp, CopyLeavesTheSelectionOnThePasteboard) {
  load({});
  const Json reply = ask({{"key", "command+c"}, {"screen", GRANT}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(sim().desktop().pasteboardState()["items"],
            Json::parse(R"([[{"type": "public.utf8-plain-text", "text": "hello"}]])"));
}

TEST_F(KeyOp, CopyWithoutAGrantNeverTriesTheBackground) {
  load({});
  const Json reply = ask({{"key", "command+c"}});
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["code"], "needs_screen");
  EXPECT_EQ(reply["backgroundReason"], "shared_clipboard");
  EXPECT_EQ(reply["delivery"], "not_sent");
  // Not even the fake activation that the background path starts with.
  EXPECT_TRUE(sim().desktop().delivered(502).empty());
}

TEST_F(KeyOp, TheSelectionIsCheckedBeforeAnythingAndAgainAtThePress) {
  struct Case {
    const char* name;
    const char* row;
    std::string timeline;
    bool passes;
    bool activated;  // the background path got as far as its fake activation
  };
  // The focus moves to the chat field right after the activation, before the key.
  const std::string moveFocus =
      R"({"on": {"posted": 502}, "set": {"element": "message", "attribute": "AXFocused", "value": true}})";
  const Case cases[] = {
      {"still selected and focused", "row1", "", true, true},
      {"deselected before the request", "row2", "", false, false},
      {"focus moved before the press", "row1", moveFocus, false, true},
  };
  for (const Case& c : cases) {
    load({.focus = "files", .timeline = c.timeline});
    const Json expected = {{"ref", ref(c.row)}, {"signature", Selection::signature(sim().el(c.row))}};
    const Json reply = ask({{"key", "space"}, {"expectSelection", expected}});
    EXPECT_EQ(reply["ok"], c.passes) << c.name << " " << reply.dump();
    if (c.passes) {
      EXPECT_EQ(keys(), (std::vector<Key>{{DOWN, 49, 0, Route::kProcess}, {UP, 49, 0, Route::kProcess}})) << c.name;
      continue;
    }
    EXPECT_EQ(reply["code"], "selection_changed") << c.name;
    EXPECT_EQ(reply["delivery"], "not_sent") << c.name;
    EXPECT_TRUE(keys().empty()) << c.name;
    EXPECT_EQ(sim().desktop().delivered(502).empty(), !c.activated) << c.name;
  }
}

TEST_F(KeyOp, ASelectionMustBeAnObject) {
  load({.focus = "files"});
  // A text in its place is no expectation at all: the key goes.
  const Json reply = ask({{"key", "space"}, {"expectSelection", "e1"}});
  EXPECT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(keys().size(), 2u);
}

TEST_F(KeyOp, WhatAnEnterDidToItsField) {
  const std::string chatSig = "AXTextField/message < AXWindow/AXStandardWindow";
  struct Case {
    const char* name;
    Scene scene;
    const char* field;  // given by ref when `byRef`, else focused
    bool byRef;
    Json request;
    Json expected;  // the field keys, "ref" added below
  };
  const Case cases[] = {
      {"a chat field emptied", {.focus = "files"}, "message", true, Json::object(),
       {{"sig", chatSig}, {"cleared", true}}},
      {"a field left as it was", {.focus = "plain"}, "plain", false, Json::object(),
       {{"sig", "AXTextField < AXWindow/AXStandardWindow"}, {"cleared", false}}},
      {"a text area given a line", {.focus = "notes"}, "notes", false, Json::object(),
       {{"sig", "AXTextArea < AXWindow/AXStandardWindow"}, {"newline", true}}},
      {"an inline rename committed", {.focus = "rename"}, "rename", false, Json::object(),
       {{"sig", "AXTextField < AXRow < AXOutline < AXWindow/AXStandardWindow"}, {"closed", true}, {"cleared", true}}},
      // The dialog's default button closes the whole window: the field went with it.
      {"a dialog closed by its default button", {.input = NO_BACKGROUND}, "name", true,
       {{"window", "Save"}, {"screen", GRANT}}, {{"sig", "AXTextField < AXWindow"}, {"cleared", true}}},
  };
  for (const Case& c : cases) {
    load(c.scene);
    Json request = {{"key", "return"}};
    request.update(c.request);
    if (c.byRef) request["ref"] = ref(c.field);
    const Json reply = ask(request);
    ASSERT_EQ(reply["ok"], true) << c.name << " " << reply.dump();
    const Json& result = reply["result"];
    Json expected = c.expected;
    expected["ref"] = ref(c.field);
    Json got = Json::object();
    for (const char* key : {"ref", "sig", "closed", "newline", "cleared"}) {
      if (result.contains(key)) got[key] = result[key];
    }
    EXPECT_EQ(got, expected) << c.name;
    EXPECT_EQ(result["changed"], c.expected.value("cleared", false) || c.expected.contains("newline")) << c.name;
    EXPECT_EQ(keys().size(), 2u) << c.name;
  }
}

TEST_F(KeyOp, AnEnterTowardAFieldOutsideExpectIsNotPressed) {
  const std::string chatSig = "AXTextField/message < AXWindow/AXStandardWindow";
  const std::string tail = ") — 치지 않았다. app.read 로 지금 포커스를 보고 다시 해라";
  struct Case {
    const char* name;
    std::string focus;
    Json expect;
    std::optional<std::string> message;  // absent: pressed
  };
  const Case cases[] = {
      {"another field", "message", Json::array({"AXTextField < AXWindow/AXStandardWindow"}),
       "엔터가 갈 칸이 묻고 받은 칸이 아니다(" + chatSig + tail},
      {"no text field focused", "files", "AXTextField < AXWindow", "엔터가 갈 칸이 묻고 받은 칸이 아니다(글 칸 아님" + tail},
      {"the field named as one text", "message", chatSig, std::nullopt},
      {"the field among several", "message", Json::array({"x", chatSig}), std::nullopt},
      {"the empty text for no field", "files", Json::array({""}), std::nullopt},
      {"the empty text while a field is focused", "message", Json::array({""}),
       "엔터가 갈 칸이 묻고 받은 칸이 아니다(" + chatSig + tail},
      // Not a list of texts and not a text: no expectation.
      {"a list with a number", "message", Json::array({"x", 1}), std::nullopt},
  };
  for (const Case& c : cases) {
    load({.focus = c.focus});
    const Json reply = ask({{"key", "enter"}, {"expect", c.expect}});
    if (!c.message) {
      EXPECT_EQ(reply["ok"], true) << c.name << " " << reply.dump();
      EXPECT_EQ(keys().size(), 2u) << c.name;
      continue;
    }
    EXPECT_EQ(reply["code"], "not_commit_field") << c.name;
    EXPECT_EQ(reply["error"], *c.message) << c.name;
    EXPECT_EQ(reply["delivery"], "not_sent") << c.name;
    EXPECT_TRUE(keys().empty()) << c.name;
  }
}

TEST_F(KeyOp, AFieldGivenByRefTakesTheFocusFirst) {
  // A mark in the journal at the moment the focus is written.
  load({.focus = "plain",
        .timeline = R"({"on": {"set": {"element": "notes", "attribute": "AXFocused"}},
                        "set": {"element": "plain", "attribute": "AXDescription", "value": "mark"}})"});
  const Json reply = ask({{"key", "a"}, {"ref", ref("notes")}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(AXAttr::boolValue(sim().el("notes"), "AXFocused"), true);
  std::optional<double> focusedAt;
  for (const Json& entry : sim().desktop().journal()) {
    if (entry.value("by", "") == "trigger") {
      focusedAt = entry["t"].get<double>();
    }
  }
  ASSERT_TRUE(focusedAt);
  std::vector<Delivered> got;
  for (const Delivered& d : sim().desktop().delivered(502)) {
    if (d.event.type == input::kKeyDown) got.push_back(d);
  }
  ASSERT_EQ(got.size(), 1u);
  // The key went 80 ms after the field was focused.
  EXPECT_EQ(got[0].event.integer(input::kKeyboardKeyCode), 0);
  EXPECT_EQ(std::lround((got[0].t - *focusedAt) * 1000), 80);
}

// A background key only goes to the field it was meant for: the rename field refuses the focus,
// which stays on the chat field, and nothing is pressed.
TEST_F(KeyOp, AFieldGivenByRefThatDidNotTakeTheFocusGetsNoBackgroundKey) {
  load({});
  const Json reply = ask({{"key", "a"}, {"ref", ref("rename")}});
  EXPECT_EQ(reply["code"], "background_focus") << reply.dump();
  EXPECT_EQ(reply["error"], "배경 입력칸의 포커스가 확인되지 않았다 — 다시 보내지 말고 app.read 로 확인해라");
  EXPECT_EQ(reply["delivery"], "not_sent");
  EXPECT_EQ(keys(), std::vector<Key>{});
  EXPECT_EQ(AXAttr::boolValue(sim().el("message"), "AXFocused"), true);
}

}  // namespace actions_key_test
}  // namespace tavrin
