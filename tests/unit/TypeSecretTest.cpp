// Op "type" with a secret: by the field's value where it takes one, else key by key on the screen;
// verified from masks or character counts only, and nothing of the secret in any reply.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "TypeFixture.h"
#include "main/Actions.h"
#include "main/Guard.h"
#include "platform/Utf8.h"

namespace type_secret_test {

using namespace simtest;
using platform::Json;

const std::string SMILE = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
const std::string SIGNED =
    R"("signing": {"valid": true, "team": "TEAM123456", "certificates": ["Example Signer"]},)";

TEST(TypeSecret, TheValueRouteIsVerifiedOnlyFromWhatTheFieldLetsOut) {
  struct Case {
    std::string name;
    std::string field;
    std::string pin;  // how the secure field "pin" hides its value
    std::string secret;
    Json verified;  // null: absent
  } cases[] = {
      {"eight masks for eight characters", "pin", R"({"shows": "mask", "count": "none"})", "hunter22", true},
      {"seven masks for eight", "sevenMasks", R"({"shows": "mask"})", "hunter22", false},
      {"seven masks, but eight counted", "sevenCountsEight", R"({"shows": "mask"})", "hunter22", true},
      {"masks for emoji", "pin", R"({"shows": "mask", "count": "none"})", SMILE + SMILE + "a", true},
      {"nothing shown, UTF-16 units counted", "pin", R"({"shows": "nothing", "count": "utf16"})",
       SMILE + SMILE + "a", true},
      {"nothing shown, characters counted", "pin", R"({"shows": "nothing", "count": "characters"})",
       SMILE + SMILE + "a", true},
      {"a secure field that lets nothing out", "pin", R"({"shows": "nothing", "count": "none"})", "hunter22",
       nullptr},
      {"a plain field that shows nothing", "blank", R"({"shows": "mask"})", "hunter22", false},
      {"a plain field that shows the secret", "clear", R"({"shows": "mask"})", "hunter22", true},
  };
  for (const Case& c : cases) {
    Installed on(Editor{.pin = c.pin}.scene());
    const Json reply = ask(typing(on.sim, c.field, c.secret, {{"secret", true}}));
    ASSERT_EQ(reply["ok"], true) << c.name << ": " << reply;
    const Json& result = reply["result"];
    EXPECT_EQ(result["via"], "ax-value") << c.name;
    EXPECT_EQ(result.value("verified", Json()), c.verified) << c.name;
    EXPECT_EQ(result["secret"], true) << c.name;
    EXPECT_EQ(result["delivery"], "sent") << c.name;
    EXPECT_EQ(reply.dump().find(c.secret), std::string::npos) << c.name;
    EXPECT_TRUE(on.sim.desktop().pasteboardState()["history"].empty()) << c.name;
  }
}

// Key by key: select all, Delete, then one key per character carrying it, verified by the count.
TEST(TypeSecret, ALineFeedOrResumingKeysTypesKeyByKey) {
  struct Case {
    std::string name;
    std::string field;
    std::string secret;
    Json extra;
    std::string held;  // what the field holds afterwards
  } cases[] = {
      {"a line feed", "clear", "ab\ncd", granted(), "ab\ncd"},
      {"resumed as keys", "clear", "s3cret", granted({{"resume", "keys"}}), "s3cret"},
      {"a field without a settable value", "keyed", SMILE + "x", granted(), "\u2022\u2022"},
  };
  for (const Case& c : cases) {
    Installed on(Editor{}.scene());
    Sim& sim = on.sim;
    sim.desktop().apply(Change::set(sim.el(c.field), "AXValue", "old"));
    Json extra = c.extra;
    extra["secret"] = true;
    const Json reply = ask(typing(sim, c.field, c.secret, extra));
    ASSERT_EQ(reply["ok"], true) << c.name << ": " << reply;
    EXPECT_EQ(reply["result"]["via"], "keys") << c.name;
    EXPECT_EQ(reply["result"]["secret"], true) << c.name;
    EXPECT_EQ(reply["result"]["delivery"], "sent") << c.name;
    EXPECT_EQ(reply["result"]["screen"], true) << c.name;
    EXPECT_EQ(attribute(sim, c.field, "AXValue"), c.held) << c.name;
    EXPECT_EQ(reply.dump().find(c.secret), std::string::npos) << c.name;
    // The field keeps no count for the plain one here; the secure field counts UTF-16 units.
    EXPECT_EQ(reply["result"]["verified"], c.field == "keyed") << c.name;
  }
}

// The secret route has no announcement before it: its own look at the user's input is all that
// stops it when the user just clicked or typed in the window.
TEST(TypeSecret, TheUsersInputInTheWindowStopsTheSecretBeforeAnythingGoesIn) {
  const std::string text = Editor{}.scene();
  for (const char* input : {R"({"click": {"at": [600, 400]}})", R"({"key": {"code": 0, "text": "x"}})"}) {
    Installed on(text);
    Sim& sim = on.sim;
    ask({{"op", "ping"}});  // the first request starts the activity monitor
    sim.sleep(3);
    sim.desktop().apply(platform::sim::parseChange(Json::parse(input), platform::sim::parseScene(text)));
    sim.sleep(0.001);
    const Json reply = ask(typing(sim, "pin", "hunter22", {{"secret", true}}));
    EXPECT_EQ(reply["code"], "user_activity") << input;
    EXPECT_EQ(reply["delivery"], "not_sent") << input;
    EXPECT_EQ(sim.desktop().calls(sim.el("pin"), Call::kSet, "AXValue"), 0) << input;
    EXPECT_EQ(attribute(sim, "pin", "AXNumberOfCharacters"), 0) << input;
    for (const platform::sim::Delivered& d : sim.desktop().delivered(600)) {
      EXPECT_EQ(d.route, platform::sim::Route::kUser) << input << ": the program posted " << d.event.type;
    }
  }
}

TEST(TypeSecret, WithoutAGrantTheKeysNeedTheScreen) {
  Installed on(Editor{}.scene());
  const Json reply = ask(typing(on.sim, "keyed", "hunter22", {{"secret", true}}));
  EXPECT_EQ(reply["code"], "needs_screen");
  EXPECT_EQ(reply["need"], "keys");
  EXPECT_EQ(reply["backgroundReason"], "secure_ax_unavailable");
  EXPECT_EQ(reply["delivery"], "not_sent");
  EXPECT_EQ(reply.dump().find("hunter22"), std::string::npos);
}

TEST(TypeSecret, NoFieldInEitherWording) {
  struct Case {
    std::string name;
    std::string focus;
    std::string ref;
    Json flags;
    std::string message;
  } cases[] = {
      {"a secret with no text input focused",
       "button",
       "",
       {{"secret", true}},
       "비밀을 넣을 칸을 못 찾았다 — 그 칸을 app.click 으로 누른 뒤 ref 를 주고 다시 하라"},
      {"a saved login on a plain field",
       "note",
       "name",
       {{"secure", true}},
       "이 창에서 비밀번호 칸을 못 찾았다 — 로그인 화면인지 app.read 로 보고 다시 하라"},
  };
  for (const Case& c : cases) {
    Installed on(Editor{.app = SIGNED, .focus = c.focus}.scene());
    const Json reply = ask(typing(on.sim, c.ref, "hunter22", c.flags));
    EXPECT_EQ(reply["code"], "no_field") << c.name;
    EXPECT_EQ(reply["error"], c.message) << c.name;
    EXPECT_EQ(reply["delivery"], "not_sent") << c.name;
    EXPECT_EQ(reply["uncertain"], false) << c.name;
  }
}

// A saved login: the window's secure field is found without a ref, and the signer's keys are
// written over the result.
TEST(TypeSecret, ASavedLoginGoesToTheWindowsSecureField) {
  Installed on(Editor{.app = SIGNED}.scene());
  const Json reply = ask(typing(on.sim, "", "hunter22", {{"secure", true}, {"team", "TEAM123456"}}));
  ASSERT_EQ(reply["ok"], true) << reply;
  const Json& result = reply["result"];
  EXPECT_EQ(result["via"], "ax-value");
  EXPECT_EQ(result["verified"], true);
  EXPECT_EQ(result["secret"], true);
  EXPECT_EQ(result["team"], "TEAM123456");
  EXPECT_EQ(result["signer"], "Example Signer");
  EXPECT_EQ(result["focusSig"], "AXTextField/AXSecureTextField < AXWindow");
  EXPECT_EQ(attribute(on.sim, "pin", "AXNumberOfCharacters"), 8);
  EXPECT_EQ(reply.dump().find("hunter22"), std::string::npos);
}

// One key per character, however many code points it is made of, each carrying the character:
// down, 8 ms, up, 12 ms. A character whose events cannot be made is left out.
TEST(TypeChars, OneMarkedKeyPerCharacter) {
  const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // woman, joiner, girl
  struct Case {
    std::string input;  // the scene's input set-up
    std::string text;
    std::vector<std::string> typed;
  } cases[] = {
      {"{}", "a" + family + "e\xCC\x81", {"a", family, "e\xCC\x81"}},
      {R"({"fail": {"key": [3]}})", "abc", {"a", "c"}},
  };
  for (const Case& c : cases) {
    Installed on(Editor{.top = R"("input": )" + c.input + ", "}.scene());
    Sim& sim = on.sim;
    tavrin::Actions::typeChars(c.text);
    const std::vector<platform::sim::Delivered> log = sim.desktop().delivered(600);
    ASSERT_EQ(log.size(), 2 * c.typed.size()) << c.text;
    for (size_t i = 0; i < log.size(); ++i) {
      const platform::input::Event& e = log[i].event;
      EXPECT_EQ(e.type, uint32_t(i % 2 ? platform::input::kKeyUp : platform::input::kKeyDown)) << i;
      EXPECT_EQ(e.integer(platform::input::kKeyboardKeyCode), 0) << i;
      EXPECT_EQ(e.flags, 0u) << i;
      EXPECT_EQ(e.integer(platform::input::kSourceUserData), tavrin::Guard::MARK) << i;
      EXPECT_EQ(platform::fromUtf16(e.text), c.typed[i / 2]) << i;
      // Each key is held 8 ms, and the next comes 12 ms after its release.
      if (i > 0) {
        EXPECT_EQ(std::lround((log[i].t - log[i - 1].t) * 1000), i % 2 ? 8 : 12) << i;
      }
    }
    EXPECT_EQ(std::lround(sim.now() * 1000), 20 * long(c.typed.size())) << c.text;
  }
  Installed on(Editor{}.scene());
  tavrin::Actions::typeChars("xy");
  EXPECT_EQ(attribute(on.sim, "note", "AXValue"), "abxy") << "typed at the caret of the focused field";
}

// The keys each screen route presses, their flags and the pause before each event: select-all
// and the paste, or select-all, Delete and the secret's characters.
struct Key {
  uint32_t type;
  int64_t code;
  uint64_t flags;
  long ms;  // since the event before
  friend bool operator==(const Key&, const Key&) = default;
};

void PrintTo(const Key& k, std::ostream* os) {
  *os << "{" << k.type << ", " << k.code << ", " << k.flags << ", " << k.ms << "}";
}

TEST(TypeKeys, EachScreenRoutePressesItsKeysWithItsPauses) {
  const uint32_t down = platform::input::kKeyDown, up = platform::input::kKeyUp;
  const uint64_t command = platform::input::kCommand;
  struct Case {
    std::string name;
    std::string ref;
    Json extra;
    std::vector<Key> keys;
  } cases[] = {
      {"the paste",
       "webField",
       granted(),
       {{down, 0, command, 0}, {up, 0, command, 15}, {down, 9, command, 60}, {up, 9, command, 15}}},
      {"a secret key by key",
       "keyed",
       granted({{"secret", true}}),
       {{down, 0, command, 0},
        {up, 0, command, 15},
        {down, 51, 0, 40},
        {up, 51, 0, 15},
        {down, 0, 0, 40},
        {up, 0, 0, 8},
        {down, 0, 0, 12},
        {up, 0, 0, 8}}},
  };
  for (const Case& c : cases) {
    Installed on(Editor{}.scene());
    const Json reply = ask(typing(on.sim, c.ref, "ab", c.extra));
    ASSERT_EQ(reply["ok"], true) << c.name << ": " << reply;
    std::vector<Key> keys;
    const std::vector<platform::sim::Delivered> log = on.sim.desktop().delivered(600);
    for (size_t i = 0; i < log.size(); ++i) {
      const platform::input::Event& e = log[i].event;
      const long ms = i ? std::lround((log[i].t - log[i - 1].t) * 1000) : 0;
      keys.push_back({e.type, e.integer(platform::input::kKeyboardKeyCode), e.flags, ms});
    }
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

}  // namespace type_secret_test
