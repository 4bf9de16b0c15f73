// The timeline's triggers, its journal, and the two ways the host meets virtual time: lines from
// the timeline (time runs on timers) and standard input with a control channel that can declare
// the host silent. Requests go through handle with ops of the test's own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "main/Encode.h"
#include "main/Reset.h"
#include "main/tavrin-mac.h"
#include "platform/Platform.h"
#include "platform/Utf8.h"
#include "platform/sim/Backend.h"
#include "tests/unit/Lines.h"

namespace sim_host_test {

using platform::Json;
using platform::sim::Backend;
using platform::sim::ClockKind;

std::string scene(const std::string& timeline, const std::string& extra = "") {
  return R"({"version": 1, )" + extra + R"("applications": [{"pid": 7, "bundleId": "com.example.t",
    "windows": [{"number": 1, "frame": [0, 0, 100, 100], "tree": {"children": [
      {"id": "button", "role": "AXButton", "actions": {"AXPress": 0}},
      {"id": "field", "role": "AXTextField", "settable": ["AXValue"], "attributes": {"AXValue": "a"}},
      {"id": "label", "role": "AXStaticText", "attributes": {"AXValue": "before"}}]}}]}],
    "timeline": [)" + timeline + "]}";
}

// Descriptors the backend reads and writes, kept open for the test's life.
struct Pipes {
  int in[2], out[2];
  Pipes() {
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
  }
  ~Pipes() {
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
  }
};

struct Program {
  explicit Program(const std::string& text, Backend::Options extra = {})
      : backend(platform::sim::parseScene(text), options(extra)) {
    tavrin::resetComponents();
  }
  ~Program() { tavrin::resetComponents(); }
  Backend::Options options(Backend::Options o) {
    o.clock = ClockKind::kVirtual;
    o.inputFd = pipes.in[0];
    o.outputFd = pipes.out[1];
    o.errorFd = 2;
    return o;
  }
  platform::ax::Element el(const char* id) { return backend.desktop().element(id); }
  std::string label() {
    auto v = backend.platform().ax.copyAttribute(el("label"), "AXValue");
    return v.value.get<std::string>() ? *v.value.get<std::string>() : "?";
  }
  double now() { return backend.runtime().uptime() - start; }
  // Runs `body` as op "act" of one request and gives back the reply's result.
  Json run(std::function<Json()> body) {
    tavrin::Dispatcher table({{.name = "act", .run = [&](auto&, auto&) { return body(); }}});
    auto reply = platform::parseJson(tavrin::handle(R"({"op":"act"})", table));
    EXPECT_TRUE(reply.value && (*reply.value)["ok"] == true) << reply.value->dump();
    return (*reply.value)["result"];
  }

  Pipes pipes;
  Backend backend;
  platform::Install install{backend.platform()};
  const double start = backend.runtime().uptime();
};

TEST(SimTriggers, EachKindPutsItsChangeBetweenTwoCallsOfOneRequest) {
  struct Case {
    const char* name;
    std::string on;
    std::function<void(Program&)> call;  // the seam call the trigger waits for
  } cases[] = {
      {"perform", R"({"perform": {"element": "button", "action": "AXPress"}})",
       [](Program& p) { p.backend.platform().ax.performAction(p.el("button"), "AXPress"); }},
      {"set", R"({"set": {"element": "field", "attribute": "AXValue"}})",
       [](Program& p) { p.backend.platform().ax.setAttribute(p.el("field"), "AXValue", "b"); }},
      {"read", R"({"read": {"element": "field", "attribute": "AXValue"}})",
       [](Program& p) { p.backend.platform().ax.copyAttribute(p.el("field"), "AXValue"); }},
      {"read in a batch", R"({"read": {"element": "field", "attribute": "AXValue"}})",
       [](Program& p) {
         static constexpr std::string_view names[] = {"AXRole", "AXValue"};
         p.backend.platform().ax.copyMultipleAttributes(p.el("field"), names);
       }},
      {"line", R"({"line": {"event": "pointer"}})",
       [](Program& p) { tavrin::writeLine(p.backend.platform().out, {{"event", "pointer"}, {"seq", 1}}); }},
  };
  for (const Case& c : cases) {
    Program p(scene(R"({"on": )" + c.on + R"(, "set": {"element": "label", "attribute": "AXValue", "value": "after"}})"));
    Json seen = p.run([&] {
      std::string first = p.label();
      // Another call on the same element does not count.
      p.backend.platform().ax.copyAttribute(p.el("button"), "AXTitle");
      std::string second = p.label();
      c.call(p);
      return Json{{"first", first}, {"second", second}, {"third", p.label()}};
    });
    EXPECT_EQ(seen, (Json{{"first", "before"}, {"second", "before"}, {"third", "after"}})) << c.name;
  }
}

TEST(SimTriggers, TheNthMatchFiresAndADelayCountsFromIt) {
  Program p(scene(
      R"({"on": {"line": {"event": "pointer", "phase": "will"}, "n": 2}, "after": 0.5,
          "set": {"element": "label", "attribute": "AXValue", "value": "after"}})"));
  Json seen = p.run([&] {
    auto& out = p.backend.platform().out;
    Json log = Json::array();
    auto note = [&] { log.push_back(std::to_string(p.now()).substr(0, 4) + " " + p.label()); };
    tavrin::writeLine(out, {{"event", "pointer"}, {"phase", "will"}, {"seq", 1}});
    tavrin::writeLine(out, {{"event", "pointer"}, {"phase", "did"}});  // not a match
    note();
    tavrin::writeLine(out, {{"event", "pointer"}, {"phase", "will"}, {"seq", 2}});  // the second match
    note();
    p.backend.runtime().sleep(0.4);
    note();
    p.backend.runtime().sleep(0.1);  // a wait that ends when the change is due sees it
    note();
    tavrin::writeLine(out, {{"event", "pointer"}, {"phase", "will"}, {"seq", 3}});
    return log;
  });
  EXPECT_EQ(seen, Json::array({"0.00 before", "0.00 before", "0.40 before", "0.50 after"}));
}

TEST(SimTimeline, AWaitEndingWhenAnItemIsDueAlreadySeesIt) {
  Program p(scene(R"({"at": 1, "set": {"element": "label", "attribute": "AXValue", "value": "after"}})"));
  p.backend.runtime().sleep(1.0);
  EXPECT_EQ(p.label(), "after");
}

TEST(SimJournal, RecordsEveryChangeWithItsTimeAndMaker) {
  Program p(scene(R"({"at": 2, "quit": 7},
                     {"on": {"perform": {"element": "button", "action": "AXPress"}}, "after": 0.25,
                      "set": {"element": "field", "attribute": "AXValue", "value": {"int": 5}}})"));
  p.backend.runtime().sleep(1);
  p.backend.platform().ax.performAction(p.el("button"), "AXPress");
  p.backend.desktop().apply(platform::sim::Change::lock());
  p.backend.runtime().sleep(2);
  EXPECT_EQ(p.backend.desktop().journal(),
            Json::parse(R"([
              {"by": "test", "session": "lock", "t": 1.0},
              {"by": "trigger", "set": {"attribute": "AXValue", "element": "field", "value": 5}, "t": 1.25},
              {"by": "timeline", "quit": 7, "t": 2.0}])"));
}

// A desktop whose journal nothing reads keeps none, for it would grow with every event: the changes
// and the user's input happen all the same.
TEST(SimJournal, ADesktopToldToKeepNoneKeepsNone) {
  Backend::Options none;
  none.journal = false;
  Program p(scene(R"({"at": 1, "click": {"at": [5, 5]}},
                     {"at": 2, "set": {"element": "label", "attribute": "AXValue", "value": "after"}})"),
            none);
  p.backend.desktop().apply(platform::sim::Change::lock());
  p.backend.runtime().sleep(3);
  EXPECT_EQ(p.label(), "after");
  // The click still happened; only no record of it is kept.
  EXPECT_EQ(p.backend.platform().inputState.counter(platform::input::SourceState::kCombinedSession,
                                                platform::input::kLeftMouseDown),
            1u);
  EXPECT_TRUE(p.backend.desktop().delivered(7).empty());
  EXPECT_EQ(p.backend.desktop().journal(), Json::array());
}

// The host as the timeline plays it, with a main-loop timer that must tick while it is awaited:
// the shape of a mode that streams on its own timer and reads the host on a thread.
TEST(SimHost, LinesFromTheTimelineLetTimeRunOnTimers) {
  Program p(scene(R"({"at": 0.2, "hostLine": "first"}, {"at": 0.5, "hostLine": "second"},
                     {"at": 1.0, "hostEnd": true})",
                  R"("host": "timeline", )"));
  auto& rt = p.backend.platform().runtime;
  std::vector<std::string> log;
  bool ended = false;
  auto tick = rt.mainLoop().schedule(0.08, 0.08, [&] { log.push_back(std::to_string(p.now()).substr(0, 4) + " tick"); });
  auto reader = rt.spawn("host reader", [&] {
    while (auto line = linetest::next(p.backend.platform().in)) {
      rt.mainLoop().perform([&, text = *line] { log.push_back(std::to_string(p.now()).substr(0, 4) + " " + text); });
    }
    rt.mainLoop().perform([&] { ended = true; });
  });
  while (!ended) rt.mainLoop().runOnce({.seconds = 1, .returnAfterSourceHandled = true});
  tick->invalidate();
  reader->join();
  EXPECT_EQ(log, (std::vector<std::string>{"0.08 tick", "0.16 tick", "0.20 first", "0.24 tick", "0.32 tick",
                                           "0.40 tick", "0.48 tick", "0.50 second", "0.56 tick", "0.64 tick",
                                           "0.72 tick", "0.80 tick", "0.88 tick", "0.96 tick"}));
  EXPECT_EQ(p.now(), 1.0);
}

TEST(SimHost, HostLinesInAScenePipedFromStandardInputAreRefused) {
  EXPECT_THROW(Program(scene(R"({"at": 1, "hostLine": "x"})")), platform::sim::SceneError);
}

// A socket pair: the test's end and the desktop's.
struct Channel {
  int fds[2];
  Channel() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~Channel() {
    close(fds[0]);
    close(fds[1]);
  }
  void send(const std::string& command) {
    std::string line = command + "\n";
    ASSERT_EQ(::write(fds[0], line.data(), line.size()), ssize_t(line.size()));
  }
  std::string answer() {
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
};

// A request that waits for the host's answer with a deadline, as a handshake with the host does.
Json askTheHost(Program& p, double deadline) {
  return p.run([&] {
    const double before = p.now();
    const bool answered = p.backend.platform().in.poll(deadline) == platform::LineReader::Poll::kReadable;
    return Json{{"answered", answered}, {"waited", p.now() - before}};
  });
}

TEST(SimHost, AHostDeclaredSilentLetsAWaitForItTimeOut) {
  Channel control;
  Backend::Options options;
  options.controlFd = control.fds[1];
  Program p(scene(""), options);
  control.send(R"({"silent": 30})");
  EXPECT_EQ(askTheHost(p, 22), (Json{{"answered", false}, {"waited", 22.0}}));
  EXPECT_EQ(control.answer(), R"({"ok":true})");
}

TEST(SimHost, AfterTheSilenceTimeStandsStillUntilTheHostWrites) {
  Channel control;
  Backend::Options options;
  options.controlFd = control.fds[1];
  Program p(scene(""), options);
  control.send(R"({"silent": 5})");
  std::thread host([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(::write(p.pipes.in[1], "x\n", 2), 2);
  });
  EXPECT_EQ(askTheHost(p, 22), (Json{{"answered", true}, {"waited", 5.0}}));
  host.join();
  EXPECT_EQ(control.answer(), R"({"ok":true})");
}

TEST(SimHost, ALineWrittenDuringTheSilenceIsSeenWhenItEnds) {
  Channel control;
  Backend::Options options;
  options.controlFd = control.fds[1];
  Program p(scene(""), options);
  control.send(R"({"silent": 5})");
  ASSERT_EQ(::write(p.pipes.in[1], "x\n", 2), 2);
  EXPECT_EQ(askTheHost(p, 22), (Json{{"answered", true}, {"waited", 5.0}}));
  EXPECT_EQ(control.answer(), R"({"ok":true})");
}

// The program waits for the host, which writes a line a moment later: control commands sent
// before land during that wait.
void waitForTheHost(Program& p) {
  std::thread host([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(::write(p.pipes.in[1], "x\n", 2), 2);
  });
  EXPECT_EQ(p.backend.platform().in.poll(platform::kForever), platform::LineReader::Poll::kReadable);
  host.join();
}

TEST(SimControl, ChangesAndQueriesLandWhileTheProgramWaitsForTheHost) {
  Channel control;
  Backend::Options options;
  options.controlFd = control.fds[1];
  Program p(scene(""), options);
  p.backend.platform().ax.performAction(p.el("button"), "AXPress");
  control.send(R"({"set": {"element": "label", "attribute": "AXValue", "value": "from the test"}})");
  control.send(R"({"query": "calls", "kind": "perform", "element": "button", "name": "AXPress"})");
  control.send(R"({"query": "calls", "kind": "set"})");
  control.send(R"({"query": "journal"})");
  control.send(R"({"quit": 99})");
  control.send(R"(not json)");
  // Nothing happens while the program runs; the wait for the host is where commands land.
  EXPECT_EQ(p.label(), "before");
  waitForTheHost(p);
  EXPECT_EQ(p.label(), "from the test");
  EXPECT_EQ(control.answer(), R"({"ok":true})");
  EXPECT_EQ(control.answer(), R"({"calls":1,"ok":true})");
  EXPECT_EQ(control.answer(), R"({"calls":0,"ok":true})");
  EXPECT_EQ(control.answer(),
            R"({"journal":[{"by":"control","set":{"attribute":"AXValue","element":"label","value":"from the test"},"t":0}],"ok":true})");
  EXPECT_EQ(control.answer(), R"({"error":"quit: no application has pid 99","ok":false})");
  EXPECT_EQ(control.answer(), R"({"error":"a command is one JSON object","ok":false})");
}

TEST(SimControl, AnotherWriterTakesThePasteboardAndATestReadsItsHistory) {
  Channel control;
  Backend::Options options;
  options.controlFd = control.fds[1];
  Program p(scene("", R"("pasteboard": {"items": [[{"type": "public.utf8-plain-text", "text": "mine"}]]}, )"),
            options);
  control.send(R"({"pasteboard": [[{"type": "public.utf8-plain-text", "text": "theirs"}]]})");
  control.send(R"({"query": "pasteboard"})");
  waitForTheHost(p);
  EXPECT_EQ(control.answer(), R"({"ok":true})");
  EXPECT_EQ(control.answer(),
            R"({"changeCount":1,"history":[{"by":"control","clear":true,"t":0},)"
            R"({"by":"control","ok":true,"t":0,"write":[[{"text":"theirs","type":"public.utf8-plain-text"}]]}],)"
            R"("items":[[{"text":"theirs","type":"public.utf8-plain-text"}]],"ok":true})");
}

TEST(SimControl, TheUserActsAndATestAsksWhatAProcessReceived) {
  Channel control;
  Backend::Options options;
  options.controlFd = control.fds[1];
  Program p(scene(""), options);
  auto& events = p.backend.platform().events;
  auto key = events.keyEvent(nullptr, 0, true);
  key->text = platform::toUtf16("x");
  key->setInteger(platform::input::kSourceUserData, 9);
  events.postToProcess(7, *key);
  control.send(R"({"click": {"at": [5, 5]}})");
  control.send(R"({"query": "events", "pid": 7})");
  control.send(R"({"query": "events", "pid": 99})");
  control.send(R"({"query": "events"})");
  waitForTheHost(p);
  EXPECT_EQ(control.answer(), R"({"ok":true})");
  // The posted key, then the user's move to the button, press and release: keys sorted, numbers
  // as the writer gives them.
  EXPECT_EQ(control.answer(),
            R"({"events":[)"
            R"({"at":[960,540],"fields":{"9":0,"40":7,"42":9},"route":"process","t":0,"text":"x","time":100000000000000,"type":10},)"
            R"({"at":[5,5],"fields":{"4":-955,"5":-535,"40":7},"route":"user","t":0,"time":100000000000000,"type":5},)"
            R"({"at":[5,5],"fields":{"1":1,"3":0,"40":7},"route":"user","t":0,"time":100000000000000,"type":1},)"
            R"({"at":[5,5],"fields":{"1":1,"3":0,"40":7},"route":"user","t":0,"time":100000000000000,"type":2}],)"
            R"("fakeActive":false,"ok":true})");
  EXPECT_EQ(control.answer(), R"({"error":"\"events\" takes the \"pid\" of an application","ok":false})");
  EXPECT_EQ(control.answer(), R"({"error":"\"events\" takes the \"pid\" of an application","ok":false})");
}

}  // namespace sim_host_test
