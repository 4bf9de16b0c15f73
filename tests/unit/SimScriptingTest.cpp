// The simulated desktop's script events: dictionaries bound to the tree, addresses, answers in
// time or not at all, the journal, and the scripting calls a scene makes fail.
#include <gtest/gtest.h>

#include "ProgramFixture.h"
#include "main/Commands.h"
#include "main/ControlPolicy.h"
#include "platform/sim/SimScripting.h"

namespace sim_scripting_test {

namespace script = platform::script;
namespace ax = platform::ax;
using script::Value;

constexpr std::string_view kNotes = R"({"version": 1, "applications": [
  {"pid": 501, "bundleId": "com.example.notes", "name": "메모", "active": true,
   "windows": [{"number": 1, "title": "메모", "frame": [0, 0, 300, 300], "tree": {"children": [
     {"id": "list", "role": "AXTable", "frame": [0, 0, 300, 300], "children": [
       {"id": "r1", "role": "AXRow", "frame": [0, 0, 300, 20], "children": [
         {"id": "t1", "role": "AXStaticText", "frame": [0, 0, 300, 20], "attributes": {"AXValue": "Plan"}}]},
       {"id": "r2", "role": "AXRow", "frame": [0, 20, 300, 20], "children": [
         {"id": "t2", "role": "AXStaticText", "frame": [0, 20, 300, 20], "attributes": {"AXValue": "Trip"}}]}]}]}}],
   "dictionary": {"latency": 0.5, "classes": [
     {"name": "window", "plural": "windows", "code": "cwin", "windows": true,
      "properties": [{"name": "name", "code": "pnam", "attribute": "AXTitle"}]},
     {"name": "note", "plural": "notes", "code": "note", "rows": "list",
      "properties": [{"name": "name", "code": "pnam", "attribute": "AXValue", "child": 0}]}]}},
  {"pid": 502, "bundleId": "com.example.quiet", "windows": [{"number": 2, "frame": [0, 400, 10, 10]}],
   "dictionary": {"answers": false}},
  {"pid": 503, "bundleId": "com.example.bare", "windows": [{"number": 3, "frame": [0, 500, 10, 10]}]}]})";

struct SimScripting : simtest::ProgramTest {
  SimScripting() : ProgramTest(kNotes) {}
  script::Events& events = platform::current().scriptEvents;

  script::Reference ref(std::vector<script::Step> path) { return {script::pidAddress(501), std::move(path)}; }
  static script::Step note(int64_t index) { return {script::Step::Form::kIndex, script::code("note"), "note", index, ""}; }
  static script::Step name() { return {script::Step::Form::kProperty, script::code("pnam"), "name", 0, ""}; }
  static script::Step window() { return {script::Step::Form::kIndex, script::code("cwin"), "window", 1, ""}; }

  // The answer's direct value, or "error n message".
  std::string ask(script::Event e, int32_t ticks = 600) {
    script::Reply reply;
    const int16_t r = events.send(e, &reply, script::kWaitReply, ticks);
    if (r) return "result " + std::to_string(r);
    if (const Value* n = reply.parameter(script::kErrorNumber)) {
      return "error " + std::to_string(*n->get<int64_t>()) + " " + *reply.parameter(script::kErrorText)->get<std::string>();
    }
    const Value* v = reply.parameter(script::kDirect);
    return v ? script::literal(*v) : "nothing";
  }
  script::Event get(script::Descriptor address, script::Reference r) {
    return {script::code("core"), script::code("getd"), std::move(address), {{script::kDirect, std::move(r)}}};
  }
  script::Event set(script::Reference r, Value v) {
    return {script::code("core"),
            script::code("setd"),
            script::pidAddress(501),
            {{script::kDirect, std::move(r)}, {script::kData, std::move(v)}}};
  }
  script::Event make(Value name) {
    return {script::code("core"),
            script::code("crel"),
            script::pidAddress(501),
            {{script::kClass, "note"}, {script::kProperties, script::Record{{"name", std::move(name)}}}}};
  }
  script::Event remove(int64_t index) {
    return {script::code("core"),
            script::code("delo"),
            script::pidAddress(501),
            {{script::kDirect, ref({note(index)})}}};
  }
  size_t held() { return sim.desktop().held(501); }
};

TEST_F(SimScripting, ReadsAndWritesGoThroughTheTree) {
  EXPECT_EQ(ask(get(script::pidAddress(501), ref({note(2), name()}))), "\"Trip\"");
  // The user's change is what a script reads.
  sim.desktop().apply(simtest::Change::set(el("t2"), "AXValue", ax::Value("Travel")));
  EXPECT_EQ(ask(get(script::pidAddress(501), ref({note(-1), name()}))), "\"Travel\"");
  // A script's change is what a read sees.
  EXPECT_EQ(ask({script::code("core"), script::code("setd"), script::pidAddress(501),
                 {{script::kDirect, ref({note(1), name()})}, {script::kData, "Done"}}}),
            "\"Done\"");
  EXPECT_EQ(sim.ax().copyAttribute(el("t1"), "AXValue").value, ax::Value("Done"));
  EXPECT_EQ(ask(get(script::pidAddress(501), ref({note(3), name()}))), "error -1728 name of note 3 을(를) 찾을 수 없다");
  EXPECT_EQ(ask(get(script::pidAddress(501), ref({{script::Step::Form::kEvery, script::code("cwin"), "window", 0, ""}, name()}))),
            "{\"메모\"}");
}

TEST_F(SimScripting, AddressesAndTheirCoercions) {
  const double before = sim.now();
  const std::pair<script::Descriptor, std::string> cases[] = {
      {script::pidAddress(501), "2"},
      {script::serialAddress(uint64_t(1) << 32 | 501), "2"},
      {{script::kBundle, "com.example.notes"}, "2"},
      {{script::kBundle, "com.example.gone"}, "result -600"},
      {{script::kRemote, "eppc://host/notes"}, "result -906"},
      {script::pidAddress(9999), "result -600"},
      {script::pidAddress(503), "error -1708 이 앱은 스크립트 사전이 없다"},
  };
  for (const auto& [address, answer] : cases) {
    EXPECT_EQ(ask({script::code("core"), script::code("cnte"), address,
                   {{script::kDirect, script::Reference{address, {}}}, {script::kClass, "note"}}}),
              answer);
  }
  // Three answers from the notes application, each after its half second.
  EXPECT_NEAR(sim.now() - before, 1.5, 0.01);
  EXPECT_EQ(events.coerce(script::pidAddress(501), script::kSerial), script::serialAddress(uint64_t(1) << 32 | 501));
  EXPECT_EQ(events.coerce(script::serialAddress(uint64_t(1) << 32 | 501), script::kPid), script::pidAddress(501));
  EXPECT_FALSE(events.coerce({script::kBundle, "com.example.notes"}, script::kPid));
  EXPECT_FALSE(events.coerce(script::pidAddress(9999), script::kPid));
}

TEST_F(SimScripting, AnAnswerLaterThanTheTimeOutIsNone) {
  double before = sim.now();
  EXPECT_EQ(ask(get(script::pidAddress(501), ref({note(1), name()})), 15), "result -1712");
  EXPECT_NEAR(sim.now() - before, 0.25, 0.01);
  before = sim.now();
  EXPECT_EQ(ask(get(script::pidAddress(502), ref({})), 120), "result -1712");
  EXPECT_NEAR(sim.now() - before, 2, 0.01);
  // Every event is in the journal, answered or not.
  int sent = 0;
  for (const platform::Json& entry : sim.desktop().journal()) sent += entry.value("by", "") == "script";
  EXPECT_EQ(sent, 2);
}

TEST_F(SimScripting, MakeCopiesTheLastRowAndDeleteRemovesOne) {
  const script::Event make{script::code("core"), script::code("crel"), script::pidAddress(501),
                           {{script::kClass, "note"}, {script::kProperties, script::Record{{"name", "New"}}}}};
  EXPECT_EQ(ask(make), "note \"New\"");
  const ax::Value rows = sim.ax().copyAttribute(el("list"), "AXRows").value;
  ASSERT_EQ(rows.get<ax::Array>()->size(), 3u);
  const ax::Element fresh = *rows.get<ax::Array>()->back().get<ax::Element>();
  EXPECT_EQ(sim.ax().copyAttribute(fresh, "AXPosition").value, ax::Value(ax::Point{0, 40}));
  EXPECT_EQ(ask({script::code("core"), script::code("delo"), script::pidAddress(501), {{script::kDirect, ref({note(1)})}}}),
            "nothing");
  EXPECT_EQ(ask(get(script::pidAddress(501), ref({{script::Step::Form::kEvery, script::code("note"), "note", 0, ""}, name()}))),
            "{\"Trip\", \"New\"}");
}

using platform::sim::kAppBudget;
using platform::sim::kValueBudget;
using platform::sim::World;
const std::string kTooLarge = "error -108 값이 너무 커서 앱이 담지 못했다 — 값 하나에 1 MiB까지다";
const std::string kFull =
    "error -108 앱의 메모리가 가득 차 더 담지 못했다 — 앱 하나에 64 MiB까지다, 필요 없는 것을 지우고 다시 "
    "해라";
// What a made note keeps: a copy of the last row, a row and its text, their roles "AXRow" and
// "AXStaticText", and the text's value, its name of `bytes`.
constexpr size_t made(size_t bytes) {
  return 2 * World::kElementCost + 5 + 12 + World::kEntryCost + bytes;
}

TEST_F(SimScripting, WhatAnApplicationKeepsIsCountedAsItChanges) {
  // Seven elements (the application, the window, the table, two rows and their texts), the roles
  // "AXTable", "AXRow" and "AXStaticText", the texts "Plan" and "Trip", and the window's title.
  // Every element is counted with room for its out-of-line part, which made elements mostly have,
  // so that the budget bounds what the application really keeps.
  EXPECT_GE(World::kElementCost, sizeof(World::Node) + sizeof(platform::sim::SceneElementRare));
  const size_t start = held();
  EXPECT_EQ(start, 7 * World::kElementCost + 7 + 2 * 5 + 2 * 12 + 2 * (World::kEntryCost + 4) + 6);
  // A script's write: "Plan" becomes "Planning".
  ASSERT_EQ(ask(set(ref({note(1), name()}), "Planning")), "\"Planning\"");
  EXPECT_EQ(held(), start + 4);
  // The window's name, kept as its title: "메모" becomes "메모장".
  ASSERT_EQ(
      ask(set(ref({{script::Step::Form::kIndex, script::code("cwin"), "window", 1, ""}, name()}), "메모장")),
      "\"메모장\"");
  EXPECT_EQ(held(), start + 7);
  ASSERT_EQ(ask(make("New")), "note \"New\"");
  EXPECT_EQ(held(), start + 7 + made(3));
  // The user types "!" at the end of note 1's text: the value grows, and its selection is kept.
  sim.desktop().apply(simtest::Change::set(el("t1"), "AXSelectedText", ax::Value("!")));
  ASSERT_EQ(sim.ax().copyAttribute(el("t1"), "AXValue").value, ax::Value("Planning!"));
  EXPECT_EQ(held(), start + 8 + World::kEntryCost + made(3));
  // A deleted note gives back its texts; its elements' places stay taken.
  ASSERT_EQ(ask(remove(3)), "nothing");
  EXPECT_EQ(held(), start + 8 + World::kEntryCost + 2 * World::kElementCost);
  // An element a change can bring back by its scene id keeps what it holds while it is away.
  sim.desktop().apply(simtest::Change::remove(el("r2")));
  EXPECT_EQ(held(), start + 8 + World::kEntryCost + 2 * World::kElementCost);
  sim.desktop().apply(simtest::Change::add(el("r2")));
  EXPECT_EQ(ask(get(script::pidAddress(501), ref({note(2), name()}))), "\"Trip\"");
}

TEST_F(SimScripting, AValuePastItsBudgetIsRefusedAndChangesNothing) {
  const size_t start = held();
  const std::string over(kValueBudget + 1, 'x'), half(kValueBudget / 2, 'x');
  const std::pair<script::Event, const char*> cases[] = {
      {set(ref({note(1), name()}), over), "a text"},
      {set(ref({note(1), name()}), script::List{half, half}), "a list of texts, its members' share counted"},
      {make(over), "a new note's property"},
  };
  for (const auto& [event, what] : cases) {
    EXPECT_EQ(ask(event), kTooLarge) << what;
    EXPECT_EQ(held(), start) << what;
  }
  EXPECT_EQ(ask(script::Event{script::code("core"),
                              script::code("cnte"),
                              script::pidAddress(501),
                              {{script::kDirect, ref({})}, {script::kClass, "note"}}}),
            "2");
  EXPECT_EQ(sim.ax().copyAttribute(el("t1"), "AXValue").value, ax::Value("Plan"));
  // A value of the budget itself is taken.
  EXPECT_EQ(ask(set(ref({note(1), name()}), std::string(kValueBudget, 'x'))).size(), kValueBudget + 2);
  EXPECT_EQ(held(), start + kValueBudget - 4);
}

TEST_F(SimScripting, AFullApplicationRefusesUntilADeleteGivesRoomBack) {
  ASSERT_EQ(ask(set(ref({window(), name()}), std::string(200, 'w'))), "\"" + std::string(200, 'w') + "\"");
  // The user's text in note 1 leaves room for two more notes, one named "New".
  const std::string longName(2 * World::kElementCost + 3, 'n');
  const std::string filler(kAppBudget - made(longName.size()) - made(3) - held() + 4, 'f');
  sim.desktop().apply(simtest::Change::set(el("t1"), "AXValue", ax::Value(filler)));
  ASSERT_EQ(held(), kAppBudget - made(longName.size()) - made(3));
  EXPECT_EQ(ask(make(longName)), "note \"" + longName + "\"");
  EXPECT_EQ(ask(make("New")), "note \"New\"");
  EXPECT_EQ(held(), kAppBudget);
  EXPECT_EQ(ask(make("New")), kFull);
  // A full application still takes a value no larger than the one it replaces.
  EXPECT_EQ(ask(set(ref({note(2), name()}), "Tr1p")), "\"Tr1p\"");
  EXPECT_EQ(ask(set(ref({note(2), name()}), "Trips")), kFull);
  // The long-named note gone, its texts' room is there again, its elements' places stay taken:
  // room for one more note named "New" and no more.
  ASSERT_EQ(ask(remove(3)), "nothing");
  EXPECT_EQ(held(), kAppBudget - made(longName.size()) + 2 * World::kElementCost);
  EXPECT_EQ(ask(make("News")), kFull);
  EXPECT_EQ(ask(make("New")), "note \"New\"");
  EXPECT_EQ(held(), kAppBudget);
  // The window's long name makes room for a short one.
  EXPECT_EQ(ask(set(ref({window(), name()}), "메모")), "\"메모\"");
  EXPECT_EQ(held(), kAppBudget - 194);
}

TEST(SimScriptingScene, DictionariesAreCheckedAsTheSceneLoads) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"classes": [{"name": "note", "code": "toolong"}]})", "code"},
      {R"({"classes": [{"name": "Two Words", "code": "note"}]})", "term"},
      {R"({"classes": [{"name": "note", "code": "note", "rows": "nowhere"}]})", "nowhere"},
      {R"({"classes": [{"name": "note", "code": "note", "colour": 1}]})", "colour"},
      {R"({"latency": -1})", "latency"},
      {R"({"commands": [{"name": "go", "code": "abcd"}]})", "eight"},
  };
  for (const auto& [dictionary, word] : cases) {
    try {
      platform::sim::parseScene(R"({"version": 1, "applications": [{"pid": 7, "dictionary": )" + dictionary + "}]}");
      ADD_FAILURE() << dictionary;
    } catch (const platform::sim::SceneError& e) {
      EXPECT_NE(std::string(e.what()).find(word), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("dictionary"), std::string::npos) << e.what();
    }
  }
}

TEST(SimScriptingScene, ACommandCannotBeMadeWhenTheSceneBreaksAScriptingCall) {
  for (const char* call : {"language", "make", "sendProcedure", "activeProcedure", "setSendProcedure",
                           "setActiveProcedure"}) {
    simtest::Installed on(std::string(R"({"version": 1, "scripting": {"failures": [")") + call +
                          R"("]}, "applications": [{"pid": 7, "bundleId": "x", "windows": [{"number": 1, "frame": [0, 0, 9, 9]}]}]})");
    tavrin::ControlPolicy::begin(platform::Json::object());
    // No bundle on disk: the check of the dictionary is passed over by asking the runner directly.
    auto* language = platform::current().scripting.language("AppleScript");
    if (std::string(call) == "language") {
      EXPECT_EQ(language, nullptr);
      continue;
    }
    ASSERT_NE(language, nullptr) << call;
    auto instance = language->instance();
    tavrin::Commands::Gate gate(7, "x", 1e9);
    const bool installed = gate.install(instance->component());
    const bool made = instance->make("count windows") != nullptr;
    EXPECT_FALSE(installed && made) << call;
  }
}

}  // namespace sim_scripting_test
