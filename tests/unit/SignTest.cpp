// Who signed an application and where its password field is: the signing facts at every step the
// check can fail, the field search's bounds, and the checks before a saved login is typed, with
// their exact messages.
#include "main/Sign.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ProgramFixture.h"
#include "main/Fail.h"

namespace tavrin {
namespace sign_test {

using platform::Json;
using platform::ax::Element;

// A window whose secure field lies `depth` levels below it.
std::string nested(const std::string& id, int depth) {
  std::string tree = R"({"id": ")" + id + R"(", "role": "AXTextField", "attributes": {"AXSubrole": "AXSecureTextField"}})";
  for (int i = 1; i < depth; ++i) tree = R"({"role": "AXGroup", "children": [)" + tree + "]}";
  return tree;
}

std::string scene() {
  return R"({
  "version": 1,
  "applications": [
    {"pid": 401, "bundleId": "com.example.bank", "name": "Bank", "active": true,
     "signing": {"valid": true, "team": "TEAM1", "certificates": ["Developer ID Application: Bank, TEAM1"]},
     "windows": [
       {"number": 1, "title": "Login", "frame": [0, 0, 400, 300], "tree": {"id": "login", "children": [
         {"id": "user", "role": "AXTextField"},
         {"role": "AXGroup", "children": [{"id": "password", "role": "AXTextField", "attributes": {"AXSubrole": "AXSecureTextField"}}]}]}},
       {"number": 2, "title": "Plain", "frame": [0, 0, 400, 300], "tree": {"id": "plain", "children": [{"id": "note", "role": "AXTextField"}]}},
       {"number": 3, "title": "Deep", "frame": [0, 0, 400, 300], "tree": {"id": "deep", "children": [)" +
         nested("tooDeep", 25) + R"(]}},
       {"number": 4, "title": "Deepest", "frame": [0, 0, 400, 300], "tree": {"id": "deepest", "children": [)" +
         nested("deepEnough", 24) + R"(]}}]},
    {"pid": 402, "bundleId": "com.example.bank", "name": "Bank Helper",
     "windows": [{"number": 5, "title": "Fake", "frame": [0, 0, 400, 300], "tree": {"id": "fake", "children": [
       {"id": "fakePassword", "role": "AXTextField", "attributes": {"AXSubrole": "AXSecureTextField"}}]}}]},
    {"pid": 403, "bundleId": "com.example.adhoc", "name": "Adhoc", "signing": {"valid": true},
     "windows": [{"number": 6, "title": "In", "frame": [0, 0, 400, 300], "tree": {"id": "adhocLogin", "children": [
       {"id": "adhocPassword", "role": "AXTextField", "attributes": {"AXSubrole": "AXSecureTextField"}}]}}]},
    {"pid": 404, "bundleId": "com.example.broken", "signing": {"valid": false, "team": "TEAM1"},
     "windows": [{"number": 7, "title": "B", "frame": [0, 0, 400, 300], "tree": {"id": "broken"}}]},
    {"pid": 410, "bundleId": "step.guest", "signing": {"valid": true, "team": "T", "certificates": ["S"], "fail": "guest"}},
    {"pid": 411, "bundleId": "step.static", "signing": {"valid": true, "team": "T", "certificates": ["S"], "fail": "static"}},
    {"pid": 412, "bundleId": "step.information", "signing": {"valid": true, "team": "T", "certificates": ["S"], "fail": "information"}},
    {"pid": 413, "bundleId": "step.notDictionary", "signing": {"valid": true, "team": "T", "certificates": ["S"], "fail": "notDictionary"}},
    {"pid": 414, "bundleId": "step.teamNotText", "signing": {"valid": true, "team": 12345, "certificates": ["S"]}},
    {"pid": 415, "bundleId": "step.noCertificates", "signing": {"valid": true, "team": "T", "certificates": []}},
    {"pid": 416, "bundleId": "step.certificatesNotList", "signing": {"valid": true, "team": "T", "certificates": "S"}},
    {"pid": 417, "bundleId": "step.noSummary", "signing": {"valid": true, "team": "T", "certificates": [null, "Second"]}},
    {"pid": 418, "bundleId": "step.invalid", "signing": {"valid": false, "team": "T", "certificates": ["S"]}},
    {"pid": 419, "bundleId": "step.unsigned"}
  ]
})";
}

class SignTest : public simtest::ProgramTest {
 protected:
  SignTest() : ProgramTest(scene()) {}

  // The failure of a secure check as "code: message", or "passed".
  std::string outcome(const std::string& bundle, const std::string& window, std::optional<std::string> ref,
                      const Json& request) {
    try {
      std::optional<Element> element;
      if (ref) element = el(*ref);
      Sign::check(Target{bundle}, el(window), element, request);
      return "passed";
    } catch (const Fail& f) {
      return f.code + ": " + f.message;
    }
  }
};

struct Step {
  pid_t pid;
  std::optional<std::string> team, name;
  bool valid;
};

TEST_F(SignTest, FactsAreAbsentFromTheStepWhereTheCheckFails) {
  const Step cases[] = {
      {410, std::nullopt, std::nullopt, false},  // no running code: not even valid
      {411, std::nullopt, std::nullopt, true},   // no static code: validity only
      {412, std::nullopt, std::nullopt, true},   // no signing information
      {413, std::nullopt, std::nullopt, true},   // information that is no dictionary
      {414, std::nullopt, "S", true},            // a team that is no text
      {415, "T", std::nullopt, true},            // an empty certificate list
      {416, "T", std::nullopt, true},            // certificates that are no list
      {417, "T", std::nullopt, true},            // only the first certificate's summary counts
      {418, "T", "S", false},                    // invalid code still tells who signed it
      {419, std::nullopt, std::nullopt, false},  // unsigned
      {401, "TEAM1", "Developer ID Application: Bank, TEAM1", true},
      {999, std::nullopt, std::nullopt, false},  // no such process
  };
  for (const Step& c : cases) {
    const Sign::Facts facts = Sign::of(c.pid);
    EXPECT_EQ(facts.team, c.team) << c.pid;
    EXPECT_EQ(facts.name, c.name) << c.pid;
    EXPECT_EQ(facts.valid, c.valid) << c.pid;
  }
}

TEST_F(SignTest, TheSecureCheckRefusesInItsOwnWordsBeforeAnyInput) {
  const std::string noField = "no_field: 이 창에서 비밀번호 칸을 못 찾았다 — 로그인 화면인지 app.read 로 보고 다시 하라";
  struct Case {
    std::string bundle, window;
    std::optional<std::string> ref;
    Json request;
    std::string expected;
  };
  const Case cases[] = {
      {"com.example.broken", "broken", std::nullopt, {{"team", "TEAM1"}},
       "signer: 그 앱의 서명이 유효하지 않다 — 금고의 로그인을 넣지 않는다"},
      {"com.example.bank", "login", std::nullopt, {{"team", "TEAM2"}},
       "signer: Bank의 서명(TEAM1)이 저장한 앱의 서명(TEAM2)과 다르다 — 넣지 않는다"},
      {"com.example.adhoc", "adhocLogin", std::nullopt, {{"team", "TEAM1"}},
       "signer: Adhoc의 서명(없음)이 저장한 앱의 서명(TEAM1)과 다르다 — 넣지 않는다"},
      // An empty or absent team leaves the validity check alone.
      {"com.example.adhoc", "adhocLogin", std::nullopt, {{"team", ""}}, "passed"},
      {"com.example.adhoc", "adhocLogin", std::nullopt, Json::object(), "passed"},
      {"com.example.bank", "login", std::nullopt, {{"team", "TEAM1"}}, "passed"},
      {"com.example.bank", "plain", std::nullopt, {{"team", "TEAM1"}}, noField},
      // A field of the wrong subrole, even when named by ref.
      {"com.example.bank", "login", "user", {{"team", "TEAM1"}}, noField},
      // The search stops 24 levels below the window; a ref still reaches deeper.
      {"com.example.bank", "deep", std::nullopt, {{"team", "TEAM1"}}, noField},
      {"com.example.bank", "deepest", std::nullopt, {{"team", "TEAM1"}}, "passed"},
      {"com.example.bank", "deep", "tooDeep", {{"team", "TEAM1"}}, "passed"},
      // A field of another process of the same bundle answers for its own signature.
      {"com.example.bank", "login", "fakePassword", {{"team", "TEAM1"}},
       "signer: Bank Helper의 서명이 유효하지 않다 — 금고의 로그인을 넣지 않는다"},
      {"com.example.bank", "login", "fakePassword", {{"team", ""}},
       "signer: Bank Helper의 서명이 유효하지 않다 — 금고의 로그인을 넣지 않는다"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(c.bundle, c.window, c.ref, c.request), c.expected)
        << c.bundle << " " << c.window << " " << c.ref.value_or("-") << " " << c.request.dump();
  }
}

TEST_F(SignTest, ThePassedCheckNamesTheFieldAndTheSigner) {
  const Sign::Secure found = Sign::check(Target{"com.example.bank"}, el("login"), std::nullopt, {{"team", "TEAM1"}});
  EXPECT_EQ(found.field, el("password"));
  EXPECT_EQ(found.keys, (Json{{"team", "TEAM1"}, {"signer", "Developer ID Application: Bank, TEAM1"}}));
  const Sign::Secure adhoc = Sign::check(Target{"com.example.adhoc"}, el("adhocLogin"), std::nullopt, Json::object());
  EXPECT_EQ(adhoc.keys, (Json{{"team", ""}, {"signer", ""}}));
}

TEST_F(SignTest, TheFieldSearchExaminesAtMostItsBudget) {
  // The window first, then breadth first: the field comes third.
  EXPECT_EQ(Sign::secureField(el("login")), el("password"));
  EXPECT_EQ(Sign::secureField(el("plain")), std::nullopt);
  EXPECT_EQ(Sign::secureField(el("deepest")), el("deepEnough"));
  EXPECT_EQ(Sign::secureField(el("deep")), std::nullopt);
}

TEST(SignBudgetTest, AFieldBeyondTheFirst4000ElementsIsNotFound) {
  // The window, a group, then the plain fields and the secure one last: with 3997 plain fields it
  // is the 4000th element examined, with 3998 the 4001st.
  for (const auto& [plain, found] : {std::pair{3997, true}, std::pair{3998, false}}) {
    const std::string scene = R"({"version": 1, "applications": [{"pid": 1, "bundleId": "b", "windows": [
      {"number": 1, "frame": [0, 0, 10, 10], "tree": {"id": "w", "children": [{"role": "AXGroup", "children": [
        {"repeat": {"count": )" + std::to_string(plain) + R"(, "element": {"role": "AXTextField"}}},
        {"id": "secret", "role": "AXTextField", "attributes": {"AXSubrole": "AXSecureTextField"}}]}]}}]}]})";
    simtest::Installed on(scene);
    EXPECT_EQ(Sign::secureField(on.sim.el("w")).has_value(), found) << plain;
  }
}

}  // namespace sign_test
}  // namespace tavrin
