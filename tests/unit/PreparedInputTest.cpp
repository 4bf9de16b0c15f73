// Prepared input: what a snapshot of a request's targets holds, which changes of the target make a
// resent request fail, and the checks, limits and lifetimes of the saved entries.
#include "main/PreparedInput.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include <unistd.h>

#include "ProgramFixture.h"
#include "main/Ocr.h"
#include "main/Reader.h"
#include "main/tavrin-mac.h"

namespace tavrin {
namespace prepared_input_test {

using platform::Json;
namespace ax = platform::ax;

// Notes (pid 400) with its window Notes (number 40) at (100, 100), 400 by 300, and the window
// Loose that has no number; a second instance (pid 401) in the back. The table shows rows 1 to 3;
// row 4 lies below its frame.
constexpr std::string_view kScene = R"({"version": 1, "applications": [
  {"pid": 400, "bundleId": "com.example.notes", "name": "Notes", "active": true, "focus": "field",
   "windows": [
    {"number": 40, "title": "Notes", "frame": [100, 100, 400, 300], "focused": true, "main": true,
     "tree": {"id": "notes", "children": [
      {"id": "send", "role": "AXButton", "title": "보내기", "frame": [120, 140, 80, 24],
       "attributes": {"AXEnabled": true}},
      {"id": "box", "role": "AXGroup", "frame": [120, 180, 160, 60], "children": [
        {"id": "deep", "role": "AXStaticText", "frame": [130, 190, 100, 20], "attributes": {"AXValue": "깊은 글"}}]},
      {"id": "field", "role": "AXTextField", "frame": [120, 260, 200, 24],
       "attributes": {"AXValue": "hello world, again", "AXSelectedTextRange": {"range": [12, 0]}}},
      {"id": "note", "role": "AXStaticText", "frame": [120, 350, 200, 20], "attributes": {"AXValue": "메모"}},
      {"id": "list", "role": "AXTable", "frame": [300, 140, 180, 72], "children": [
        {"id": "row1", "role": "AXRow", "frame": [300, 140, 180, 24], "attributes": {"AXSelected": false},
         "children": [{"id": "cell1", "role": "AXStaticText", "frame": [304, 140, 170, 24], "attributes": {"AXValue": "하나"}}]},
        {"id": "row2", "role": "AXRow", "frame": [300, 164, 180, 24], "attributes": {"AXSelected": false},
         "children": [{"id": "cell2", "role": "AXStaticText", "frame": [304, 164, 170, 24], "attributes": {"AXValue": "둘"}}]},
        {"id": "row3", "role": "AXRow", "frame": [300, 188, 180, 24], "attributes": {"AXSelected": false},
         "children": [{"id": "cell3", "role": "AXStaticText", "frame": [304, 188, 170, 24], "attributes": {"AXValue": "셋"}}]},
        {"id": "row4", "role": "AXRow", "frame": [300, 236, 180, 24], "attributes": {"AXSelected": false},
         "children": [{"id": "cell4", "role": "AXStaticText", "frame": [304, 236, 170, 24], "attributes": {"AXValue": "넷"}}]}]}]}},
    {"title": "Loose", "frame": [600, 100, 200, 150], "tree": {"id": "loose", "children": [
      {"id": "loose.ok", "role": "AXButton", "title": "확인", "frame": [620, 140, 60, 24]}]}}],
   "menuBar": {"id": "bar", "frame": [0, 0, 1512, 24], "children": [
     {"role": "AXMenuBarItem", "title": "파일", "frame": [52, 0, 36, 24], "children": [
       {"role": "AXMenu", "attributes": {"AXVisible": false}, "children": [
         {"id": "menu.new", "role": "AXMenuItem", "title": "새 창", "attributes": {"AXEnabled": true}}]}]}]}},
  {"pid": 401, "bundleId": "com.example.notes", "name": "Notes",
   "windows": [{"number": 41, "title": "Notes", "frame": [100, 500, 400, 300], "tree": {"id": "notes2"}}]}]})";

const Target notes{"com.example.notes"};

Json request(Json keys) {
  Json r = {{"op", "click"}, {"bundle", "com.example.notes"}};
  r.update(keys);
  return r;
}

// A click in picture coordinates of a shot of Notes as large as the window: (x, y) lies at the
// screen point (100 + x, 100 + y).
Json clickAt(double x, double y) {
  return request({{"x", x}, {"y", y}, {"shotW", 400}, {"shotH", 300}});
}

std::string code(const std::function<void()>& body) {
  return simtest::failure(body).code;
}

// A screen-text ref o1 on the window, as a read would have issued it.
void screenTextRef(simtest::Sim& sim) {
  Ocr::state().refs[notes.key()]["o1"] = std::make_shared<const Ocr::Ref>(
      Ocr::Ref{.text = "메모", .rect = {{20, 250}, {60, 20}}, .size = {400, 300}, .win = sim.el("notes")});
}

TEST(PreparedInputSnapshot, HoldsOnlyUntilThePartItCoversChanged) {
  struct Row {
    const char* name;
    // The request, with refs issued on the fresh desktop.
    std::function<Json(simtest::Sim&)> request;
    std::function<void(simtest::Sim&)> change;
    bool holds;
  };
  auto ref = [](std::string_view id) {
    return [id](simtest::Sim& sim) { return request({{"ref", Reader::refs(notes).id(sim.el(id))}}); };
  };
  auto set = [](std::string_view id, std::string attribute, ax::Value value) {
    return [=](simtest::Sim& sim) { sim.desktop().apply(simtest::Change::set(sim.el(id), attribute, value)); };
  };
  auto typing = [](simtest::Sim&) { return Json{{"op", "type"}, {"bundle", "com.example.notes"}, {"text", "x"}}; };
  auto atRow1 = [](simtest::Sim&) { return clickAt(290, 52); };  // the square spans y 128 to 176
  auto nothing = [](simtest::Sim&) {};
  const Row rows[] = {
      {"nothing changed", ref("send"), nothing, true},
      {"another instance of the application came to the front", ref("send"),
       [](simtest::Sim& sim) { sim.desktop().apply(simtest::Change::activate(401)); }, false},
      {"the named element's title", ref("send"), set("send", "AXTitle", "지우기"), false},
      {"the named element was disabled", ref("send"), set("send", "AXEnabled", false), false},
      {"the named element is gone", ref("send"), [](simtest::Sim& sim) {
         sim.desktop().apply(simtest::Change::remove(sim.el("send")));
       }, false},
      {"a walked descendant's value", ref("box"), set("deep", "AXValue", "바뀐 글"), false},
      {"the window's title", ref("send"), set("notes", "AXTitle", "Notes 2"), false},
      {"content elsewhere in the window", ref("send"), set("note", "AXValue", "새 메모"), false},
      {"a row the table shows", ref("list"), set("cell2", "AXValue", "두울"), false},
      {"a row below what the table shows", ref("list"), set("cell4", "AXValue", "너엣"), true},
      {"the caret moved from 12 to 13", typing, set("field", "AXSelectedTextRange", ax::Range{13, 0}), false},
      {"the caret set where it was", typing, set("field", "AXSelectedTextRange", ax::Range{12, 0}), true},
      {"a highlight inside the 48-point square", atRow1, set("row1", "AXSelected", true), false},
      {"a highlight outside the 48-point square", atRow1, set("row3", "AXSelected", true), true},
      {"a button in a window without a number", ref("loose.ok"), nothing, true},
      {"a menu item", ref("menu.new"), nothing, true},
      {"a screen-text ref", [](simtest::Sim& sim) { screenTextRef(sim); return request({{"ref", "[O1]"}}); },
       nothing, true},
      {"a screen-text ref whose window closed",
       [](simtest::Sim& sim) { screenTextRef(sim); return request({{"ref", "o1"}}); },
       [](simtest::Sim& sim) { sim.desktop().apply(simtest::Change::remove(sim.el("notes"))); }, false},
      {"a screen-text ref the application no longer has",
       [](simtest::Sim& sim) { screenTextRef(sim); return request({{"ref", "o1"}}); },
       [](simtest::Sim&) { Ocr::state().refs.clear(); }, false},
  };
  for (const Row& row : rows) {
    simtest::Installed fresh(kScene);
    Json saved = row.request(fresh.sim);
    saved["prepared"] = PreparedInput::save(saved);
    row.change(fresh.sim);
    if (row.holds) {
      EXPECT_NO_THROW(PreparedInput::validate(saved)) << row.name;
      EXPECT_EQ(PreparedInput::state().entries.size(), 1u) << row.name;
    } else {
      EXPECT_EQ(code([&] { PreparedInput::validate(saved); }), "stale_prepared") << row.name;
      EXPECT_TRUE(PreparedInput::state().entries.empty()) << row.name;
    }
  }
}

class PreparedInputTest : public simtest::ProgramTest {
 protected:
  PreparedInputTest() : ProgramTest(kScene) {}
  std::string ref(std::string_view id) { return Reader::refs(notes).id(el(id)); }
  // The request with the token it was saved under.
  Json saved(Json r) {
    r["prepared"] = PreparedInput::save(r);
    return r;
  }
  bool holds(const Json& r) {
    try {
      PreparedInput::validate(r);
      return true;
    } catch (const Fail& f) {
      EXPECT_EQ(f.code, "stale_prepared");
      EXPECT_EQ(f.extra, (Json{{"delivery", "not_sent"}}));
      return false;
    }
  }
};

TEST_F(PreparedInputTest, EachTargetAddsItsElementsWindowsAndPatches) {
  struct Case {
    const char* name;
    Json request;
    std::vector<std::string> elements, windows;
    size_t patches;
  } cases[] = {
      {"an element ref", request({{"ref", ref("send")}}), {"send"}, {"notes"}, 0},
      {"picture coordinates", clickAt(290, 52), {}, {"notes"}, 1},
      {"a label", request({{"label", "보내기"}}), {"send"}, {"notes"}, 0},
      {"neither: the window", request(Json::object()), {}, {"notes"}, 0},
      {"a drag from a ref to coordinates in its window",
       request({{"op", "drag"}, {"ref", ref("send")}, {"toX", 200}, {"toY", 100}, {"shotW", 400}, {"shotH", 300}}),
       {"send"}, {"notes"}, 1},
      {"a drag between two points of one window",
       request({{"op", "drag"}, {"x", 10}, {"y", 10}, {"toX", 200}, {"toY", 100}, {"shotW", 400}, {"shotH", 300}}),
       {}, {"notes"}, 2},
      {"a menu item takes the window in use, not the one named",
       request({{"ref", ref("menu.new")}, {"window", "Loose"}}), {"menu.new"}, {"notes"}, 0},
      {"typing adds the focused field", request({{"op", "type"}, {"window", "Loose"}}), {"field"},
       {"loose", "notes"}, 0},
  };
  for (const Case& c : cases) {
    const PreparedInput::State state = PreparedInput::snapshot(c.request);
    std::vector<ax::Element> elements, windows;
    for (const std::string& id : c.elements) elements.push_back(el(id));
    for (const std::string& id : c.windows) windows.push_back(el(id));
    EXPECT_EQ(state.pid, 400) << c.name;
    EXPECT_EQ(state.elements, elements) << c.name;
    EXPECT_EQ(state.windows, windows) << c.name;
    ASSERT_EQ(state.pixels.size(), c.patches) << c.name;
    for (const auto& p : state.pixels) EXPECT_EQ(p.size(), 9216u) << c.name;
    EXPECT_TRUE(std::regex_match(state.signature, std::regex("[0-9a-f]{64}"))) << c.name;
  }
}

TEST_F(PreparedInputTest, TypingIntoAnApplicationWithoutFocusSignsThat) {
  const Json typing = request({{"op", "key"}});
  const PreparedInput::State focused = PreparedInput::snapshot(typing);
  sim.desktop().apply(simtest::Change::remove(el("field")));
  const PreparedInput::State none = PreparedInput::snapshot(typing);
  EXPECT_TRUE(none.elements.empty());
  EXPECT_NE(none.signature, focused.signature);
}

// A point names no window once the application has none; the state still signs the application.
TEST_F(PreparedInputTest, WithNoWindowLeftAPointAddsNoWindowAndNoPatch) {
  for (const char* window : {"notes", "loose"}) sim.desktop().apply(simtest::Change::remove(el(window)));
  const PreparedInput::State state = PreparedInput::snapshot(clickAt(290, 52));
  EXPECT_EQ(state.pid, 400);
  EXPECT_TRUE(state.windows.empty());
  EXPECT_TRUE(state.pixels.empty());
}

TEST_F(PreparedInputTest, PatchesNeedANumberedWindowAndASquareThatMeetsThePicture) {
  EXPECT_EQ(code([&] { PreparedInput::save(request({{"window", "Loose"}, {"x", 5}, {"y", 5}, {"shotW", 200},
                                                    {"shotH", 150}})); }),
            "stale_prepared");
  EXPECT_TRUE(PreparedInput::state().entries.empty());
  // The square may hang over the picture's edge by all but a sliver, never lie wholly outside it.
  EXPECT_EQ(PreparedInput::patch(el("notes"), {100 - 23.5, 100 - 23.5}).size(), 9216u);
  EXPECT_EQ(code([&] { PreparedInput::patch(el("notes"), {100 - 24, 150}); }), "stale_prepared");
  EXPECT_EQ(code([&] { PreparedInput::patch(el("notes"), {150, 400 + 24}); }), "stale_prepared");
  EXPECT_EQ(code([&] { PreparedInput::patch(el("notes"), {2000, 2000}); }), "stale_prepared");
}

TEST(PreparedInputPatch, CoversFortyEightPointsWhateverTheDisplayScale) {
  // Around the send button's lower left corner. At scale 2 the square is 96 pixels of the
  // picture; taken as 48 pixels it would show a quarter of it and differ from the one at scale 1.
  const ax::Point around{110, 160};
  std::vector<uint8_t> doubled, plain;
  {
    simtest::Installed two(kScene);
    doubled = PreparedInput::patch(two.sim.el("notes"), around);
  }
  std::string single(kScene);
  single.replace(single.find("{\"version\": 1,"), 14,
                 R"({"version": 1, "displays": [{"id": 1, "frame": [0, 0, 1920, 1080], "scale": 1}],)");
  {
    simtest::Installed one(single);
    plain = PreparedInput::patch(one.sim.el("notes"), around);
  }
  EXPECT_TRUE(PreparedInput::matches({.pixels = {doubled}}, {.pixels = {plain}}));
}

// Saved and fresh states that differ in one part only.
TEST(PreparedInputMatch, ComparesEachPartInTurn) {
  const std::vector<uint8_t> grey(9216, 100);
  const PreparedInput::State base{.pid = 400,
                                  .windows = {{400, 1}},
                                  .elements = {{400, 2}, {400, 3}},
                                  .signature = std::string(64, 'a'),
                                  .pixels = {grey, grey}};
  auto with = [&](std::function<void(PreparedInput::State&)> edit) {
    PreparedInput::State s = base;
    edit(s);
    return s;
  };
  // Byte differences that add up to exactly twice the patch's length, some bytes far off.
  std::vector<uint8_t> within = grey;
  for (size_t i = 0; i < 9216; ++i) within[i] = i % 4 == 0 ? 108 : 100;  // 2304 bytes off by 8
  std::vector<uint8_t> beyond = within;
  beyond[1] = 101;
  struct Case {
    const char* name;
    PreparedInput::State fresh;
    bool holds;
  } cases[] = {
      {"the same", base, true},
      {"another process", with([](auto& s) { s.pid = 401; }), false},
      {"another window", with([](auto& s) { s.windows = {{400, 9}}; }), false},
      {"one window more", with([](auto& s) { s.windows.push_back({400, 9}); }), false},
      {"the elements in another order", with([](auto& s) { std::swap(s.elements[0], s.elements[1]); }), false},
      {"one element fewer", with([](auto& s) { s.elements.pop_back(); }), false},
      {"another signature", with([](auto& s) { s.signature[63] = 'b'; }), false},
      {"a patch off by 2 × 9216 in all", with([&](auto& s) { s.pixels[1] = within; }), true},
      {"a patch off by 2 × 9216 + 1", with([&](auto& s) { s.pixels[1] = beyond; }), false},
      {"one patch fewer", with([](auto& s) { s.pixels.pop_back(); }), false},
      {"a shorter patch", with([](auto& s) { s.pixels[0].pop_back(); }), false},
  };
  for (const Case& c : cases) EXPECT_EQ(PreparedInput::matches(base, c.fresh), c.holds) << c.name;
  const PreparedInput::State empty{.pixels = {{}}};
  EXPECT_FALSE(PreparedInput::matches(empty, empty)) << "patches of length 0 prove nothing";
}

TEST_F(PreparedInputTest, ValidatingChecksEntryAgeBindingAndSnapshotInTurn) {
  const Json send = request({{"ref", ref("send")}});
  // Without a token nothing is checked.
  PreparedInput::validate(send);
  EXPECT_FALSE(holds(request({{"prepared", ""}})));
  EXPECT_FALSE(holds(request({{"prepared", "4B1A2C3D-0000-4000-8000-000000000000"}})));

  // Age, under the monotonic clock.
  Json young = saved(send);
  sim.sleep(1199);
  EXPECT_TRUE(holds(young));
  Json old = saved(send);
  sim.sleep(1200);
  EXPECT_FALSE(holds(old));
  EXPECT_FALSE(holds(old)) << "the entry is gone";

  // Binding: only the keys that travel with a resent request may differ.
  Json differs = saved(send);
  differs.update({{"id", 7}, {"screen", {{"idle", 500}}}, {"resume", "mouse"}, {"keep", true},
                  {"screenReason", "x"}, {"pointer", true}, {"pointerForeground", {{"x", 1}}},
                  {"sharingLease", "L"}, {"observation", 3}});
  EXPECT_TRUE(holds(differs));
  for (const Json& change : {Json{{"ref", ref("box")}}, Json{{"window", "Notes"}}, Json{{"label", "보내기"}},
                             Json{{"x", 1}}, Json{{"op", "drag"}}}) {
    Json other = saved(send);
    other.update(change);
    EXPECT_FALSE(holds(other)) << change.dump();
    EXPECT_TRUE(PreparedInput::state().entries.empty()) << change.dump();
  }

  // A fresh snapshot that fails refuses the request, whatever its own failure.
  Json gone = saved(send);
  sim.desktop().apply(simtest::Change::quit(400));
  sim.desktop().apply(simtest::Change::quit(401));
  EXPECT_FALSE(holds(gone));
  EXPECT_TRUE(PreparedInput::state().entries.empty());
}

TEST_F(PreparedInputTest, TokensAreFreshUuidsAndOnlyTheNewestOfOneRequestHolds) {
  const Json send = request({{"ref", ref("send")}});
  Json first = saved(send), second = saved(send);
  const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  EXPECT_TRUE(std::regex_match(first["prepared"].get<std::string>(), uuid));
  EXPECT_TRUE(std::regex_match(second["prepared"].get<std::string>(), uuid));
  EXPECT_NE(first["prepared"], second["prepared"]);
  EXPECT_FALSE(holds(first));
  EXPECT_TRUE(holds(second));
  PreparedInput::discard(second);
  EXPECT_FALSE(holds(second));
}

TEST_F(PreparedInputTest, TheOldestOf128EntriesMakesRoom) {
  std::vector<Json> kept;
  for (int i = 0; i < 128; ++i) {
    kept.push_back(saved(request({{"text", std::to_string(i)}})));
    sim.sleep(0.01);
  }
  EXPECT_EQ(PreparedInput::state().entries.size(), 128u);
  const Json newest = saved(request({{"text", "new"}}));
  EXPECT_EQ(PreparedInput::state().entries.size(), 128u);
  EXPECT_FALSE(holds(kept[0]));
  EXPECT_TRUE(holds(kept[1]));
  EXPECT_TRUE(holds(newest));
}

TEST(PreparedInputDigest, IsKeyedSoASavedRequestCannotBeGuessedFromIt) {
  const std::string text = R"({"op":"type","text":"hunter2"})";
  unsigned char plain[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), plain);
  std::string plainHex;
  for (unsigned char b : plain) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    plainHex += two;
  }
  const std::string keyed = PreparedInput::digest(text);
  EXPECT_TRUE(std::regex_match(keyed, std::regex("[0-9a-f]{64}")));
  EXPECT_NE(keyed, plainHex);
  EXPECT_EQ(PreparedInput::digest(text), keyed);
  EXPECT_NE(PreparedInput::digest(text + " "), keyed);
}

// A typing request that carries a password is saved when it needs the screen and carried out when
// sent again; neither its reply lines nor the timing trace on standard error show the password.
TEST(PreparedInputSecret, ReachesNoReplyAndNoTraceLine) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  simtest::CleanComponents clean;
  std::string output;
  {
    platform::sim::Backend backend{platform::sim::parseScene(kScene), {platform::sim::ClockKind::kVirtual, -1, 1, err[1]}};
    platform::Install install{backend.platform()};
    setenv("TAVRIN_INPUT_TRACE", "1", 1);
    int runs = 0;
    const Dispatcher table{{{.name = "type", .run = [&](const Json&, const std::optional<Target>&) -> Json {
                               if (++runs == 1) {
                                 throw Fail("needs_screen", "화면", {{"need", "keys"}, {"delivery", "not_sent"}});
                               }
                               return {{"typed", true}};
                             }}}};
    const Json typing = {{"id", 1},        {"op", "type"},     {"bundle", "com.example.notes"},
                         {"text", "hunter2"}, {"secret", "hunter2"}, {"secure", true}, {"profile", true}};
    const std::string refused = handle(typing.dump(), table);
    output += refused + "\n";
    const Json reply = Json::parse(refused);
    ASSERT_TRUE(reply.contains("prepared")) << refused;
    Json resent = typing;
    resent["prepared"] = reply["prepared"];
    resent["id"] = 2;
    output += handle(resent.dump(), table) + "\n";
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(PreparedInput::state().entries.empty()) << "carried out, so forgotten";
    unsetenv("TAVRIN_INPUT_TRACE");
  }
  close(err[1]);
  std::string traced;
  char buf[4096];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) traced.append(buf, size_t(n));
  close(err[0]);
  EXPECT_NE(output.find(R"("typed":true)"), std::string::npos) << output;
  EXPECT_EQ(std::count(traced.begin(), traced.end(), '\n'), 2) << traced;
  EXPECT_EQ(output.find("hunter2"), std::string::npos) << output;
  EXPECT_EQ(traced.find("hunter2"), std::string::npos) << traced;
}

}  // namespace prepared_input_test
}  // namespace tavrin
