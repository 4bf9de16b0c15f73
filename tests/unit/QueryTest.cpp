// The query's gate with hand-made events, its checks and budgets, and the set-up of a query.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "main/Query.h"
#include "main/Sharing.h"
#include "platform/sim/Scene.h"

namespace query_test {

namespace fs = std::filesystem;
namespace script = platform::script;
namespace Query = tavrin::Query;
using tavrin::Target;

const char* NO_PROCESS = "대상 앱의 읽기 명령만 허용한다 — 변경은 app.command를 사용해라";
const char* NOT_A_READ = "읽기 이외의 명령을 전달 전에 차단했다 — 변경이 필요하면 app.command를 사용해라";
const char* QUIT = "조회 대상 앱이 종료됐다 — 실행 상태를 다시 확인해라";
const char* TOO_LONG = "조회가 오래 걸렸다 — 범위를 좁혀 다시 읽어라. 앱 변경이나 입력은 하지 않았다";
const platform::Json REFUSAL_EXTRA = {{"delivery", "not_sent"}, {"uncertain", false}, {"readOnly", true}};

// What reached the saved send procedure.
struct Forward {
  std::vector<script::Event> events;
  int32_t mode = 0, timeout = 0;
  int16_t priority = 0;
  int activeCalls = 0;
  static int16_t send(const script::Event& event, script::Reply*, int32_t mode, int16_t priority, int32_t timeout,
                      void*, void*, void* refcon) {
    auto* f = static_cast<Forward*>(refcon);
    f->events.push_back(event);
    f->mode = mode;
    f->priority = priority;
    f->timeout = timeout;
    return script::kNoErr;
  }
  static int16_t active(void* refcon) {
    ++static_cast<Forward*>(refcon)->activeCalls;
    return 7;
  }
};

struct QueryTest : ::testing::Test {
  static fs::path makeBundles() {
    const fs::path root = fs::path(::testing::TempDir()) / ("query-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "Notes.app" / "Contents" / "Resources");
    std::ofstream(root / "Notes.app" / "Contents" / "Resources" / "Defs.sdef") << "";
    return root;
  }
  static std::string scene(const fs::path& root) {
    return R"({"version": 1, "bundles": ")" + root.string() + R"(", "applications": [
      {"pid": 501, "bundleId": "com.example.notes", "bundlePath": "Notes.app", "active": true,
       "windows": [{"number": 1, "title": "메모", "frame": [0, 0, 100, 100]}],
       "dictionary": {"classes": [{"name": "window", "plural": "windows", "code": "cwin", "windows": true,
                                   "properties": [{"name": "name", "code": "pnam", "attribute": "AXTitle"}]}]}},
      {"pid": 502, "bundleId": "com.example.other", "windows": [{"number": 2, "title": "남", "frame": [0, 200, 100, 100]}]}]})";
  }
  ~QueryTest() override { fs::remove_all(root); }

  // A gate in front of `forward`, as step 4 would have saved it.
  std::unique_ptr<Query::Gate> gate() {
    auto g = std::make_unique<Query::Gate>(tavrin::Targets::app(notes));
    g->saved.send = &Forward::send;
    g->saved.sendContext = &forward;
    g->saved.active = &Forward::active;
    g->saved.activeContext = &forward;
    return g;
  }
  static int16_t send(Query::Gate* g, const script::Event& e, int32_t mode = script::kWaitReply, int32_t timeout = -1) {
    script::Reply reply;
    return Query::send(e, &reply, mode, 3, timeout, nullptr, nullptr, g);
  }

  fs::path root = makeBundles();
  simtest::Installed on{scene(root)};
  const Target notes{"com.example.notes"};
  Forward forward;
};

script::Event event(const char* cls, const char* id, script::Descriptor address) {
  return {*script::codeOf(cls), *script::codeOf(id), std::move(address), {}};
}

TEST_F(QueryTest, OnlyReadsOfTheTargetsProcessPassAndTerminologyOnlyWhileCompiling) {
  const script::Descriptor own = script::pidAddress(501), other = script::pidAddress(502);
  const script::Descriptor serial = script::serialAddress(uint64_t(1) << 32 | 501);
  struct Case {
    const char *cls, *id;
    script::Descriptor address;
    const char* compiling;  // nullptr: forwarded; else the refusal's message
    const char* executing;
  };
  const Case cases[] = {
      {"core", "getd", own, nullptr, nullptr},
      {"core", "cnte", own, nullptr, nullptr},
      {"core", "doex", own, nullptr, nullptr},
      {"core", "getd", serial, nullptr, nullptr},
      {"ascr", "gdte", own, nullptr, NOT_A_READ},
      {"ascr", "gdut", own, nullptr, NOT_A_READ},
      {"core", "setd", own, NOT_A_READ, NOT_A_READ},
      {"core", "crel", own, NOT_A_READ, NOT_A_READ},
      {"core", "delo", own, NOT_A_READ, NOT_A_READ},
      {"core", "clos", own, NOT_A_READ, NOT_A_READ},
      {"NoteArch", "", own, NOT_A_READ, NOT_A_READ},
      {"ascr", "getd", own, NOT_A_READ, NOT_A_READ},
      {"core", "gdte", own, NOT_A_READ, NOT_A_READ},
      {"core", "getd", other, NOT_A_READ, NOT_A_READ},
      {"ascr", "gdte", other, NOT_A_READ, NOT_A_READ},
      {"core", "getd", script::pidAddress(9), NO_PROCESS, NO_PROCESS},
      {"core", "getd", {script::kBundle, "com.example.notes"}, NO_PROCESS, NO_PROCESS},
      {"core", "getd", {script::kRemote, "eppc://far/notes"}, NO_PROCESS, NO_PROCESS},
      {"core", "getd", {}, NO_PROCESS, NO_PROCESS},
  };
  for (const Case& c : cases) {
    for (const bool compiling : {true, false}) {
      const std::string label = std::string(c.cls) + "/" + c.id + " " + std::to_string(c.address.type) +
                                (compiling ? " compiling" : " executing");
      auto g = gate();
      g->compiling = compiling;
      script::Event e = std::string(c.cls).size() == 8
                            ? script::Event{script::code("Note"), script::code("Arch"), c.address, {}}
                            : event(c.cls, c.id, c.address);
      forward.events.clear();
      const char* refusal = compiling ? c.compiling : c.executing;
      const int16_t result = send(g.get(), e);
      if (!refusal) {
        EXPECT_EQ(result, script::kNoErr) << label;
        ASSERT_EQ(forward.events.size(), 1u) << label;
        EXPECT_EQ(forward.events[0].eventId, e.eventId) << label;
        EXPECT_EQ(g->events, 1) << label;
        EXPECT_FALSE(g->failure) << label;
      } else {
        EXPECT_EQ(result, script::kNotPermitted) << label;
        EXPECT_TRUE(forward.events.empty()) << label;
        EXPECT_EQ(g->events, 0) << label;
        ASSERT_TRUE(g->failure) << label;
        EXPECT_EQ(g->failure->code, "query_requires_write") << label;
        EXPECT_EQ(g->failure->message, refusal) << label;
        EXPECT_EQ(g->failure->extra, REFUSAL_EXTRA) << label;
      }
    }
  }
  EXPECT_EQ(send(nullptr, event("core", "getd", own)), script::kParamErr);
  EXPECT_EQ(Query::active(nullptr), script::kParamErr);
}

// Coerces every address to a process id of the wrong size, or fails to copy events.
struct OddEvents final : script::Events {
  explicit OddEvents(script::Events& inner) : inner(inner) {}
  int16_t send(const script::Event& e, script::Reply* r, int32_t m, int32_t t) override { return inner.send(e, r, m, t); }
  std::optional<script::Descriptor> coerce(const script::Descriptor& a, script::Code to) override {
    if (!wide) return inner.coerce(a, to);
    std::string eight(8, '\0');
    eight[0] = char(501 & 0xff);
    eight[1] = char(501 >> 8);
    return script::Descriptor{script::kPid, eight};
  }
  std::optional<script::Event> duplicate(const script::Event& e) override {
    if (noCopy) return std::nullopt;
    return e;
  }
  void step() override { inner.step(); }
  script::Events& inner;
  bool wide = false, noCopy = false;
};

TEST_F(QueryTest, AProcessIdNotOfFourBytesAndAnEventThatCannotBeCopiedAreRefused) {
  OddEvents odd(on.sim.backend.platform().scriptEvents);
  platform::Platform p = platform::replaced(on.sim.backend.platform(), {.scriptEvents = &odd});
  platform::Install install(p);
  const std::pair<bool, std::pair<const char*, const char*>> cases[] = {
      {true, {"query_requires_write", NO_PROCESS}},
      {false, {"query_failed", "조회 명령을 확인하지 못했다"}},
  };
  for (const auto& [wide, expected] : cases) {
    odd.wide = wide;
    odd.noCopy = !wide;
    auto g = gate();
    EXPECT_EQ(send(g.get(), event("core", "getd", script::pidAddress(501))), script::kNotPermitted);
    ASSERT_TRUE(g->failure);
    EXPECT_EQ(g->failure->code, expected.first);
    EXPECT_EQ(g->failure->message, expected.second);
    EXPECT_EQ(g->failure->extra, REFUSAL_EXTRA);
    EXPECT_TRUE(forward.events.empty());
  }
}

TEST_F(QueryTest, TheForwardedTimeOutIsCappedAtTheTicksLeft) {
  auto g = gate();
  const std::pair<int32_t, int32_t> fresh[] = {{-1, 900}, {0, 900}, {60, 60}, {900, 900}, {901, 900}, {7200, 900}};
  for (const auto& [caller, forwarded] : fresh) {
    ASSERT_EQ(send(g.get(), event("core", "getd", script::pidAddress(501)), script::kWaitReply, caller), 0);
    EXPECT_EQ(forward.timeout, forwarded) << caller;
  }
  on.sim.sleep(10);  // 300 ticks left
  const std::pair<int32_t, int32_t> later[] = {{-1, 300}, {299, 299}, {300, 300}, {301, 300}};
  for (const auto& [caller, forwarded] : later) {
    ASSERT_EQ(send(g.get(), event("core", "getd", script::pidAddress(501)), script::kWaitReply, caller), 0);
    EXPECT_EQ(forward.timeout, forwarded) << caller;
  }
  on.sim.sleep(4.99);  // under a tick left
  ASSERT_EQ(send(g.get(), event("core", "getd", script::pidAddress(501)), script::kWaitReply, 60), 0);
  EXPECT_EQ(forward.timeout, 1);
  EXPECT_EQ(forward.priority, 3);
}

TEST_F(QueryTest, TheModeNeverLetsTheApplicationAskTheUser) {
  auto g = gate();
  const std::pair<int32_t, int32_t> modes[] = {
      {0x03, 0x13}, {0x23, 0x13}, {0x33, 0x13}, {0x13, 0x13}, {0x00, 0x10}, {0x1043, 0x1053}, {0x2, 0x12}};
  for (const auto& [caller, forwarded] : modes) {
    ASSERT_EQ(send(g.get(), event("core", "cnte", script::pidAddress(501)), caller), 0);
    EXPECT_EQ(forward.mode, forwarded) << caller;
  }
}

TEST_F(QueryTest, CheckGoesStoredFailureTerminationBudgetsThenSharing) {
  // Everything wrong at once, then one cause removed after another.
  auto g = gate();
  tavrin::Sharing::state().blocked.insert("L");
  tavrin::Sharing::state().lease = "L";
  g->events = Query::MAX_EVENTS;
  on.sim.sleep(15);
  on.sim.desktop().apply(platform::sim::Change::quit(501));
  g->deny("first", "stored");
  EXPECT_EQ(g->check(), script::kNotPermitted);
  EXPECT_EQ(g->failure->code, "first");

  g->failure.reset();
  EXPECT_EQ(g->check(), script::kNotPermitted);
  EXPECT_EQ(g->failure->code, "not_running");
  EXPECT_EQ(g->failure->message, QUIT);
  EXPECT_EQ(g->failure->extra, REFUSAL_EXTRA);
}

TEST_F(QueryTest, CheckCountsTimeAndEventsThenAsksSharing) {
  {
    auto g = gate();
    g->events = Query::MAX_EVENTS - 1;
    EXPECT_EQ(g->check(), script::kNoErr);
    g->events = Query::MAX_EVENTS;
    tavrin::Sharing::state().blocked.insert("L");
    tavrin::Sharing::state().lease = "L";
    EXPECT_EQ(g->check(), script::kNotPermitted);
    EXPECT_EQ(g->failure->code, "query_timeout");
    EXPECT_EQ(g->failure->message, TOO_LONG);
    EXPECT_EQ(g->failure->extra, REFUSAL_EXTRA);
  }
  {
    auto g = gate();
    on.sim.sleep(14.999);
    EXPECT_EQ(g->check(), script::kUserCanceled);
    ASSERT_TRUE(g->failure);
    // The lease's own failure, stored as it came.
    EXPECT_EQ(g->failure->code, "sharing_stopped");
    EXPECT_EQ(g->failure->extra, platform::Json({{"uncertain", false}}));
    EXPECT_EQ(g->check(), script::kNotPermitted);
  }
  {
    tavrin::Sharing::state().lease.reset();
    auto g = gate();
    on.sim.sleep(15);
    EXPECT_EQ(g->check(), script::kNotPermitted);
    EXPECT_EQ(g->failure->code, "query_timeout");
  }
}

TEST_F(QueryTest, DenyKeepsTheFirstFailureAndActiveStopsOnIt) {
  auto g = gate();
  EXPECT_EQ(Query::active(g.get()), 7);  // the saved procedure's own answer
  EXPECT_EQ(forward.activeCalls, 1);
  EXPECT_EQ(g->deny("a", "first"), script::kNotPermitted);
  EXPECT_EQ(g->deny("b", "second"), script::kNotPermitted);
  EXPECT_EQ(g->failure->code, "a");
  EXPECT_EQ(g->failure->message, "first");
  EXPECT_EQ(Query::active(g.get()), script::kNotPermitted);
  EXPECT_EQ(send(g.get(), event("core", "getd", script::pidAddress(501))), script::kNotPermitted);
  EXPECT_EQ(forward.activeCalls, 1);
  EXPECT_TRUE(forward.events.empty());
  g->saved.active = nullptr;
  g->failure.reset();
  EXPECT_EQ(Query::active(g.get()), script::kNoErr);
  g->saved.send = nullptr;
  EXPECT_EQ(send(g.get(), event("core", "getd", script::pidAddress(501))), script::kParamErr);
}

// What a broken component saw: the call that fails and the procedures set on it, in order.
struct Log {
  std::string fail;
  std::vector<script::SendProc> sends;
  std::vector<script::ActiveProc> actives;
  script::SendProc ownSend = nullptr;
  script::ActiveProc ownActive = nullptr;
};

struct Broken final : script::Component {
  Broken(script::Component& inner, Log& log) : inner(inner), log(log) {}
  int16_t sendProcedure(script::SendProc* p, void** r) override {
    if (log.fail == "sendProcedure") return script::kParamErr;
    const int16_t result = inner.sendProcedure(p, r);
    if (log.fail == "noSendProcedure") *p = nullptr;
    return result;
  }
  int16_t setSendProcedure(script::SendProc p, void* r) override {
    log.sends.push_back(p);
    return log.fail == "setSendProcedure" ? script::kParamErr : inner.setSendProcedure(p, r);
  }
  int16_t activeProcedure(script::ActiveProc* p, void** r) override {
    return log.fail == "activeProcedure" ? script::kParamErr : inner.activeProcedure(p, r);
  }
  int16_t setActiveProcedure(script::ActiveProc p, void* r) override {
    log.actives.push_back(p);
    return log.fail == "setActiveProcedure" ? script::kParamErr : inner.setActiveProcedure(p, r);
  }
  int16_t setDefaultTarget(const script::Descriptor& a) override {
    return log.fail == "defaultTarget" ? script::kParamErr : inner.setDefaultTarget(a);
  }
  std::optional<script::Descriptor> defaultTarget() override { return inner.defaultTarget(); }
  script::Component& inner;
  Log& log;
};

struct BrokenInstance final : script::LanguageInstance {
  BrokenInstance(std::unique_ptr<script::LanguageInstance> own, Log& log)
      : inner(std::move(own)), component_(inner->component(), log) {
    void* ref = nullptr;
    inner->component().sendProcedure(&log.ownSend, &ref);
    inner->component().activeProcedure(&log.ownActive, &ref);
  }
  script::Component& component() override { return component_; }
  std::unique_ptr<script::Script> make(std::string source) override { return inner->make(std::move(source)); }
  std::unique_ptr<script::LanguageInstance> inner;
  Broken component_;
};

struct BrokenScripting final : script::Scripting, script::Language {
  explicit BrokenScripting(script::Scripting& inner) : inner(inner) {}
  script::Language* language(std::string_view name) override {
    return log.fail == "language" ? nullptr : inner.language(name) ? this : nullptr;
  }
  std::unique_ptr<script::LanguageInstance> instance() override {
    return std::make_unique<BrokenInstance>(inner.language("AppleScript")->instance(), log);
  }
  script::Scripting& inner;
  Log log;
};

TEST_F(QueryTest, SetUpFailuresAndTheProceduresPutBack) {
  BrokenScripting broken(on.sim.backend.platform().scripting);
  platform::Platform p = platform::replaced(on.sim.backend.platform(), {.scripting = &broken});
  platform::Install install(p);
  struct Case {
    const char* fail;
    const char* code;
    const char* message;
    platform::Json extra;
    size_t installs;  // send procedures set: the gate's, then the own one put back
  };
  const Case cases[] = {
      {"language", "unsupported_method", "AppleScript 조회를 사용할 수 없다", platform::Json::object(), 0},
      {"sendProcedure", "query_failed", "읽기 전용 실행기를 준비하지 못했다", platform::Json::object(), 0},
      {"noSendProcedure", "query_failed", "읽기 전용 실행기를 준비하지 못했다", platform::Json::object(), 0},
      {"activeProcedure", "query_failed", "읽기 전용 실행기를 준비하지 못했다", platform::Json::object(), 0},
      {"setSendProcedure", "query_failed", "읽기 전용 검사를 설정하지 못했다", platform::Json::object(), 2},
      {"setActiveProcedure", "query_failed", "읽기 전용 검사를 설정하지 못했다", platform::Json::object(), 2},
      {"defaultTarget", "not_running", "조회 대상 앱을 다시 확인해라", {{"delivery", "not_sent"}}, 2},
  };
  for (const Case& c : cases) {
    broken.log = Log{c.fail};
    const tavrin::Fail f = simtest::failure([&] { Query::run(notes, "count windows"); });
    EXPECT_EQ(f.code, c.code) << c.fail;
    EXPECT_EQ(f.message, c.message) << c.fail;
    EXPECT_EQ(f.extra, c.extra) << c.fail;
    ASSERT_EQ(broken.log.sends.size(), c.installs) << c.fail;
    if (c.installs) {
      EXPECT_EQ(broken.log.sends.front(), &Query::send) << c.fail;
      EXPECT_EQ(broken.log.sends.back(), broken.log.ownSend) << c.fail;
      EXPECT_EQ(broken.log.actives.back(), broken.log.ownActive) << c.fail;
    } else {
      EXPECT_TRUE(broken.log.actives.empty()) << c.fail;
    }
  }
  // Nothing reached the application in any of them.
  for (const platform::Json& entry : on.sim.desktop().journal()) EXPECT_NE(entry.value("by", ""), "script") << entry.dump();

  broken.log = Log{};
  EXPECT_EQ(Query::run(notes, "count windows"),
            (platform::Json{{"via", "query"}, {"readOnly", true}, {"result", "1"}, {"delivery", "not_sent"}}));
  EXPECT_EQ(broken.log.sends, (std::vector<script::SendProc>{&Query::send, broken.log.ownSend}));
  EXPECT_EQ(broken.log.actives, (std::vector<script::ActiveProc>{&Query::active, broken.log.ownActive}));
}

}  // namespace query_test
