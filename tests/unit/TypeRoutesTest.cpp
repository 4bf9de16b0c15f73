// Op "type" for plain text: which route each control takes (a slider's number, a field's value, the
// selected text outside web content, the paste last), what the reply says about it, and what the
// field holds afterwards.
#include <gtest/gtest.h>

#include <string>

#include "TypeFixture.h"
#include "main/Actions.h"

namespace type_routes_test {

using namespace simtest;
using platform::Json;

struct Route {
  std::string name;
  std::string ref;  // empty: no ref
  std::string text;
  Json extra;
  std::string via;
  Json verified;   // null: absent
  Json value;      // of `field` afterwards
  Json selection;  // null: not looked at
  Json count;      // null: not looked at
  std::string field;
  std::string focusSig;  // empty: absent
  std::string app = "";
};

TEST(TypeRoutes, EachControlTakesItsRoute) {
  const std::string area = "AXTextArea < AXWindow";
  const std::string field = "AXTextField < AXWindow";
  const Route routes[] = {
      {"a slider's number", "slider", "0.5", Json::object(), "ax-value", true, 0.5, nullptr, nullptr,
       "slider", area},
      {"an exponent", "slider", "-2.5e-1", Json::object(), "ax-value", true, -0.25, nullptr, nullptr,
       "slider", area},
      {"a slider that clamps", "clamp", "5", Json::object(), "ax-value", false, 1.0, nullptr, nullptr,
       "clamp", area},
      {"a word on a slider", "slider", "loud", granted(), "paste", false, 0.25, nullptr, nullptr, "slider",
       ""},
      {"nan on a slider", "slider", "nan", granted(), "paste", false, 0.25, nullptr, nullptr, "slider", ""},
      {"inf on a slider", "slider", "inf", granted(), "paste", false, 0.25, nullptr, nullptr, "slider", ""},
      {"a blank before the number", "slider", " 0.5", granted(), "paste", false, 0.25, nullptr, nullptr,
       "slider", ""},
      {"a single-line field", "name", "new", Json::object(), "ax-value", true, "new", nullptr, 3, "name",
       field},
      {"a combo box", "combo", "two", Json::object(), "ax-value", true, "two", nullptr, 3, "combo",
       "AXComboBox < AXWindow"},
      {"a field that changes what it gets", "upper", "new", Json::object(), "ax-value", false, "NEW", nullptr,
       3, "upper", field},
      // Selected-text writes never move the focus.
      {"a line feed in a single-line field", "name", "a\nb", Json::object(), "ax-insert", true, "a\nb",
       Json{3, 0}, 3, "name", area},
      {"a text area", "area", "x\r\ny", Json::object(), "ax-insert", true, "x\r\ny", Json{4, 0}, 4, "area",
       area},
      {"a text area that changes what it gets", "mangle", "words", Json::object(), "ax-insert", false, "?",
       nullptr, 1, "mangle", area},
      {"a field in a web page", "webField", "hello", granted(), "paste", true, "hello", Json{5, 0}, 5,
       "webField", "AXTextField < AXGroup < AXWebArea < AXWindow"},
      {"resumed as a paste", "name", "new", granted({{"resume", "paste"}}), "paste", true, "new", Json{3, 0},
       3, "name", field},
      // Replaced, the field must end holding the text; what it held before is only part of it.
      {"a ref, the paste never lands", "webField", "draft two", granted(), "paste", false, "draft",
       Json{0, 5}, 5, "webField", "AXTextField < AXGroup < AXWebArea < AXWindow", R"("paste": "never",)"},
      {"no ref: the focused field, added to", "", "ab", granted(), "paste", true, "abab", Json{4, 0}, 4,
       "note", area},
      // Holding "ab" already, the field shows the text without it having landed.
      {"no ref, the paste never lands", "", "ab", granted(), "paste", false, "ab", Json{2, 0}, 2, "note",
       area, R"("paste": "never",)"},
      {"no ref, the paste lands late", "", "cd", granted(), "paste", true, "abcd", Json{4, 0}, 4, "note",
       area, R"("paste": 2.5,)"},
  };
  for (const Route& r : routes) {
    Installed on(Editor{.app = r.app}.scene());
    Sim& sim = on.sim;
    sim.desktop().startTimeline(nullptr);
    const Json request = typing(sim, r.ref, r.text, r.extra);
    const Json reply = ask(request);
    ASSERT_EQ(reply["ok"], true) << r.name << ": " << reply;
    const Json& result = reply["result"];
    EXPECT_EQ(result["via"], r.via) << r.name;
    EXPECT_EQ(result.value("verified", Json()), r.verified) << r.name;
    EXPECT_EQ(result["delivery"], "sent") << r.name;
    EXPECT_EQ(result["windowId"], 60) << r.name;
    EXPECT_EQ(result.value("focusSig", ""), r.focusSig) << r.name;
    EXPECT_EQ(attribute(sim, r.field, "AXValue"), r.value) << r.name;
    if (!r.selection.is_null()) {
      EXPECT_EQ(attribute(sim, r.field, "AXSelectedTextRange"), r.selection) << r.name;
    }
    if (!r.count.is_null()) {
      EXPECT_EQ(attribute(sim, r.field, "AXNumberOfCharacters"), r.count) << r.name;
    }
    // Only the paste borrows the screen and the clipboard; it names the field only when none was given.
    const Json board = sim.desktop().pasteboardState();
    EXPECT_EQ(board["history"].empty(), r.via != "paste") << r.name;
    EXPECT_EQ(result.value("screen", false), r.via == "paste") << r.name;
    if (r.ref.empty()) {
      EXPECT_EQ(result["ref"], tavrin::Reader::refs(EDITOR).id(sim.el(r.field))) << r.name;
    } else {
      EXPECT_FALSE(result.contains("ref")) << r.name;
    }
    EXPECT_FALSE(result.contains("clipboard")) << r.name;
  }
}

TEST(TypeRoutes, ARefusedNumberIsNotSettableAndNothingWasSent) {
  Installed on(Editor{}.scene());
  const Json reply = ask(typing(on.sim, "dial", "4"));
  EXPECT_EQ(reply["code"], "not_settable");
  EXPECT_EQ(reply["error"], "이 칸은 값을 받지 않는다");
  EXPECT_EQ(reply["delivery"], "not_sent");
  EXPECT_EQ(reply["uncertain"], false);
  EXPECT_EQ(attribute(on.sim, "dial", "AXValue"), 3);
}

// A value write that could not complete may have reached the field: no second route may type the
// text again.
TEST(TypeRoutes, AValueWriteThatCouldNotCompleteStopsBeforeAnyOtherRoute) {
  Installed on(Editor{}.scene());
  on.sim.desktop().startTimeline(nullptr);
  const Json reply = ask(typing(on.sim, "stuck", "x", granted()));
  EXPECT_EQ(reply["code"], "result_pending");
  EXPECT_EQ(reply["delivery"], "maybe_sent");
  EXPECT_EQ(reply["uncertain"], true);
  EXPECT_FALSE(reply.contains("screen"));
  EXPECT_TRUE(on.sim.desktop().pasteboardState()["history"].empty());
}

// Without a grant the paste asks for the screen, naming the clipboard as why the background
// cannot serve, and nothing was typed.
TEST(TypeRoutes, APasteWithoutAGrantNeedsTheScreen) {
  Installed on(Editor{}.scene());
  const Json reply = ask(typing(on.sim, "webField", "hello"));
  EXPECT_EQ(reply["code"], "needs_screen");
  EXPECT_EQ(reply["need"], "paste");
  EXPECT_EQ(reply["resume"], "paste");
  EXPECT_EQ(reply["backgroundReason"], "shared_clipboard");
  EXPECT_EQ(reply["delivery"], "not_sent");
  EXPECT_EQ(attribute(on.sim, "webField", "AXValue"), "draft");
  EXPECT_TRUE(on.sim.desktop().pasteboardState()["history"].empty());
}

TEST(TypeRoutes, WebContentIsFoundAmongTheFirstFortyAncestorsOnly) {
  // A web area above a chain of groups: `depth` groups between it and the field.
  const auto nested = [](int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      open += R"({"role": "AXGroup", "children": [)";
      close += "]}";
    }
    return R"({"version": 1, "applications": [{"pid": 600, "bundleId": "com.example.editor", "windows": [
      {"number": 60, "frame": [0, 0, 800, 600], "tree": {"children": [{"role": "AXWebArea", "children": [)" +
           open + R"({"id": "deep", "role": "AXTextField"})" + close + "]}]}}]}]}";
  };
  struct Case {
    int groups;
    bool web;
  } cases[] = {{0, true}, {39, true}, {40, false}};
  for (const Case& c : cases) {
    Installed on(nested(c.groups));
    EXPECT_EQ(tavrin::Actions::inWeb(on.sim.el("deep")), c.web) << c.groups;
  }
  Installed on(Editor{}.scene());
  EXPECT_FALSE(tavrin::Actions::inWeb(on.sim.el("page"))) << "the element itself is not looked at";
  EXPECT_FALSE(tavrin::Actions::inWeb(on.sim.el("name")));
}

TEST(TypeRoutes, TextIsRequiredBeforeTheRefIsLookedAt) {
  Installed on(Editor{}.scene());
  const Json missing = ask({{"op", "type"}, {"bundle", "com.example.editor"}, {"ref", "o3"}});
  EXPECT_EQ(missing["code"], "bad_request");
  EXPECT_EQ(missing["error"], "text 가 필요하다");
  const Json screenText =
      ask({{"op", "type"}, {"bundle", "com.example.editor"}, {"ref", "[o3]"}, {"text", ""}});
  EXPECT_EQ(screenText["code"], "bad_request");
  EXPECT_EQ(
      screenText["error"],
      "[[o3]] 는 화면 글자의 줄이라 칠 칸이 아니다 — 그 칸을 app.click 으로 누른 뒤 ref 없이 app.type 해라");
}

}  // namespace type_routes_test
