// Our script language through its seam: the events each script sends (through a recording send
// procedure), the active procedure's calls, the result's text form, and what does not compile.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ScriptDoubles.h"

namespace script_language_test {

using namespace scripttest;
using namespace std::string_literals;
using script::Value;

// The whole text form of the script's last result; "<none>" when it had none.
std::string resultOf(script::Script& s) {
  platform::CappedText text(SIZE_MAX);
  return s.resultText(text) ? text.take() : "<none>";
}

struct Runner : Session {
  script::ScriptError error;

  using Session::Session;
  std::unique_ptr<script::Script> compiled(const std::string& source) {
    auto s = instance->make(source);
    EXPECT_TRUE(s);
    EXPECT_TRUE(s->compile(&error)) << source << ": " << error.message.value_or("");
    return s;
  }
  // The result text of running `source`; "!" and the number when it fails.
  std::string run(const std::string& source) {
    auto s = compiled(source);
    if (!s->execute(&error)) return "!" + std::to_string(error.number);
    return resultOf(*s);
  }
};

TEST(ScriptLanguage, EachScriptSendsItsEvents) {
  struct Case {
    std::string source;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"name of every window", {"core/getd ----=name of every window"}},
      {"count notes", {"core/cnte ----= kocl=\"note\""}},
      {"count every note of folder \"Work\"", {"core/cnte ----=folder \"Work\" kocl=\"note\""}},
      {"exists note \"Plan\"", {"core/doex ----=note \"Plan\""}},
      {"note \"Plan\" exists", {"core/doex ----=note \"Plan\""}},
      {"name of note 3 of folder \"Work\"", {"core/getd ----=name of note 3 of folder \"Work\""}},
      {"set name of note 1 to \"b\"", {"core/setd ----=name of note 1 data=\"b\""}},
      {"make new note with properties {name:\"a \\\"b\\\"\", tags:{1, 2}}",
       {"core/crel kocl=\"note\" prdt={name:\"a \\\"b\\\"\", tags:{1, 2}}"}},
      {"make new note at folder 1", {"core/crel kocl=\"note\" insh=folder 1"}},
      {"delete note 2", {"core/delo ----=note 2"}},
      {"delete every note of folder \"Old\"", {"core/delo ----=every note of folder \"Old\""}},
      {"archive note 1 into \"Work\"", {"Note/Arch ----=note 1 arIn=\"Work\""}},
      {"archive into \"Work\"", {"Note/Arch arIn=\"Work\""}},
      {"first note", {"core/getd ----=note 1"}},
      {"name of last window", {"core/getd ----=name of window -1"}},
      {"get note id 7", {"core/getd ----=note id 7"}},
      {"set n to 2\nname of note n", {"core/getd ----=name of note 2"}},
      {"folder of note 1", {"core/getd ----=folder of note 1"}},
      {"return 1 + 2", {}},
      {"repeat with i from 1 to 3\nexists note i\nend repeat",
       {"core/doex ----=note 1", "core/doex ----=note 2", "core/doex ----=note 3"}},
      {"repeat 2 times\ncount windows\nend repeat", {"core/cnte ----= kocl=\"cwin\"", "core/cnte ----= kocl=\"cwin\""}},
      {"if exists note 1 then\ndelete note 1\nelse\ncount notes\nend if", {"core/doex ----=note 1", "core/delo ----=note 1"}},
  };
  for (const Case& c : cases) {
    Runner run;
    run.recorder.answer = [](const script::Event& e) { return e.eventId == script::code("doex") ? Value(true) : Value(); };
    auto s = run.compiled(c.source);
    ASSERT_TRUE(s->execute(&run.error)) << c.source << ": " << run.error.message.value_or("");
    EXPECT_EQ(run.recorder.sent(), c.events) << c.source;
    // Terms come once per compile, and every event goes where the default target says.
    EXPECT_EQ(run.recorder.events.front().eventClass, script::code("ascr")) << c.source;
    EXPECT_EQ(run.recorder.events.size(), c.events.size() + 1) << c.source;
    for (const script::Event& e : run.recorder.events) EXPECT_EQ(script::pidOf(e.address), 501) << c.source;
    EXPECT_EQ(run.platform.sent, 0);
  }
}

TEST(ScriptLanguage, TermsComeOncePerCompileFromTheTellBlocksApplication) {
  Runner run(false);
  auto s = run.compiled("tell application id \"a\\\"b\\\\c\"\ncount notes\ncount windows\nend tell");
  ASSERT_EQ(run.recorder.events.size(), 1u);
  EXPECT_EQ(run.recorder.events[0].address, (script::Descriptor{script::kBundle, "a\"b\\c"}));
  ASSERT_TRUE(s->execute(&run.error));
  ASSERT_EQ(run.recorder.events.size(), 3u);
  EXPECT_EQ(run.recorder.events[2].address, (script::Descriptor{script::kBundle, "a\"b\\c"}));
  // A second compile asks again.
  ASSERT_TRUE(s->compile(&run.error));
  EXPECT_EQ(run.recorder.events.size(), 4u);
}

TEST(ScriptLanguage, LeavingALoopFromInsideATellBlockLeavesTheBlockToo) {
  Runner run;
  auto s = run.instance->make("repeat\ntell application id \"other\"\nexit repeat\nend tell\nend repeat\ncount notes");
  ASSERT_TRUE(s->execute(&run.error));
  EXPECT_EQ(script::pidOf(run.recorder.events.back().address), 501);
  EXPECT_EQ(run.recorder.events.back().eventId, script::code("cnte"));
}

TEST(ScriptLanguage, TheActiveProcedureRunsBeforeEachStatementAndTurn) {
  Runner run;
  EXPECT_EQ(run.run("count notes\nrepeat 3 times\ncount notes\nend repeat\nreturn 5"), "5");
  // 3 statements, 3 turns, 3 statements inside.
  EXPECT_EQ(run.recorder.activeCalls, 9);
  EXPECT_EQ(run.platform.steps, 9);

  Runner stopped;
  stopped.recorder.stopAfter = 4;
  EXPECT_EQ(stopped.run("repeat\ncount notes\nend repeat"), "!-128");
  EXPECT_FALSE(stopped.error.message);
  // Statement, turn, statement, then the second turn stops it: one event went out.
  EXPECT_EQ(stopped.recorder.sent().size(), 1u);
}

TEST(ScriptLanguage, ResultTextTable) {
  using script::List;
  using script::Record;
  script::Reference ref{script::pidAddress(1), {}};
  ref.path.push_back({script::Step::Form::kName, script::code("cfol"), "folder", 0, "Work"});
  ref.path.push_back({script::Step::Form::kIndex, script::code("note"), "note", 3, ""});
  ref.path.push_back({script::Step::Form::kProperty, script::code("pnam"), "name", 0, ""});
  const std::vector<std::pair<Value, std::string>> cases = {
      {Value("plain \"text\""), "plain \"text\""},
      {Value(int64_t(-42)), "-42"},
      {Value(2.0), "2.0"},
      {Value(0.1), "0.1"},
      {Value(1e20), "1.0E+20"},
      {Value(2.5e-7), "2.5E-7"},
      {Value(-1e100), "-1.0E+100"},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(List{"Inbox", "Drafts"}), "{\"Inbox\", \"Drafts\"}"},
      {Value(List{}), "{}"},
      {Value(List{"a\"b\\c", int64_t(1), List{true}}), "{\"a\\\"b\\\\c\", 1, {true}}"},
      {Value(Record{{"name", "a"}, {"tags", List{int64_t(1), int64_t(2)}}}), "{name:\"a\", tags:{1, 2}}"},
      {Value(List{Value()}), "{missing value}"},
      {Value(ref), "name of note 3 of folder \"Work\""},
      {Value(), ""},
  };
  for (const auto& [value, text] : cases) {
    platform::CappedText written(SIZE_MAX);
    script::writeResultText(written, value);
    EXPECT_EQ(written.text(), text) << text;
  }

  Runner run;
  EXPECT_EQ(run.run("return"), "<none>");
  EXPECT_EQ(run.run("return {\"x\", 1.5}"), "{\"x\", 1.5}");
  EXPECT_EQ(run.run("return \"a\" & \"b\" & 1"), "ab1");
  // Text joined to text is text; anything else joins into a list.
  EXPECT_EQ(run.run("return 7 div 2 & \"-\" & 7 mod 2"), "{3, \"-\", 1}");
  EXPECT_EQ(run.run("return \"-\" & 7 mod 2"), "-1");
}

TEST(ScriptLanguage, EscapesInTextsAndALineBreakAfterABackslash) {
  Runner run;
  EXPECT_EQ(run.run("return \"say \\\"hi\\\" \\\\ done\""), "say \"hi\" \\ done");
  EXPECT_EQ(run.run("return \"a\\\nb\""), "a\nb");
}

TEST(ScriptLanguage, WhatDoesNotCompile) {
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"count gadgets", script::kUndefined},
      {"name of note", script::kSyntaxError},
      {"end", script::kSyntaxError},
      {"count notes\nend tell", script::kSyntaxError},
      {"repeat\ncount notes", script::kSyntaxError},
      {"\"open", script::kSyntaxError},
      {"x + 1", script::kUndefined},
      {"delete 3", script::kSyntaxError},
      {"exit repeat", script::kSyntaxError},
      {"count notes;", script::kSyntaxError},
      {"{1, 2", script::kSyntaxError},
      {"tell application id 5\nend tell", script::kSyntaxError},
      {std::string(48000, '{'), script::kSyntaxError},
      {std::string(48000, '('), script::kSyntaxError},
      {[] {
         std::string s = "return 1";
         for (int k = 0; k < 20000; ++k) s += " + 1";
         return s;
       }(),
       script::kSyntaxError},
      {[] {
         std::string s = "name";
         for (int k = 0; k < 20000; ++k) s += " of note 1";
         return s;
       }(),
       script::kSyntaxError},
  };
  for (const auto& [source, number] : cases) {
    Runner run;
    auto s = run.instance->make(source);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->compile(&run.error)) << source.substr(0, 40);
    EXPECT_EQ(run.error.number, number) << source.substr(0, 40);
    EXPECT_TRUE(run.error.message && !run.error.message->empty());
    EXPECT_TRUE(run.recorder.sent().empty());
    // A script that did not compile does not run.
    EXPECT_FALSE(s->execute(&run.error));
  }
  Runner run;
  EXPECT_FALSE(run.instance->make("count notes\0"s));
  EXPECT_FALSE(run.instance->make("\xff"));
}

TEST(ScriptLanguage, RunFailuresCarryTheApplicationsNumberAndMessage) {
  Runner run;
  run.recorder.answer = [](const script::Event&) { return Value(); };
  run.recorder.result = script::kTimeout;
  EXPECT_EQ(run.run("count notes"), "!-1712");
  EXPECT_TRUE(run.error.message);

  NoEvents platform;
  auto scripting = script::ownScripting(platform);
  auto instance = scripting->language("AppleScript")->instance();
  struct Failing {
    static int16_t send(const script::Event& e, script::Reply* reply, int32_t, int16_t, int32_t, void*, void*, void*) {
      if (e.eventClass == script::code("ascr")) {
        reply->parameters = {{script::kDirect, notesTerminology()}};
      } else {
        reply->parameters = {{script::kErrorNumber, int64_t(1002)}, {script::kErrorText, "서버에 닿지 못했다"}};
      }
      return script::kNoErr;
    }
  };
  instance->component().setSendProcedure(&Failing::send, nullptr);
  instance->component().setDefaultTarget(script::pidAddress(501));
  auto s = instance->make("count notes");
  script::ScriptError error;
  ASSERT_TRUE(s->compile(&error));
  EXPECT_FALSE(s->execute(&error));
  EXPECT_EQ(error.number, 1002);
  EXPECT_EQ(error.message, "서버에 닿지 못했다");
}

// A run-time error quotes at most 200 characters and 1 KiB of the value's literal, on one line.
TEST(ScriptLanguage, RunErrorsQuoteAnExcerptOfTheValue) {
  auto times = [](std::string_view piece, size_t n) {
    std::string out;
    for (size_t k = 0; k < n; ++k) out += piece;
    return out;
  };
  const std::string thumb = "👍🏽";  // one character of 8 bytes
  const std::pair<std::string, std::string> cases[] = {
      {"set x to \"" + times("a", 300) + "\"\nx + 1", "수가 와야 한다: \"" + times("a", 199) + "…"},
      {"set x to \"" + times(thumb, 1000) + "\"\nrepeat x times\nend repeat",
       "정수가 와야 한다: \"" + times(thumb, 127) + "…"},
      {"if {\"a\\\nb\", " + times("1, ", 200) + "2} then\nend if",
       "참이나 거짓이 와야 한다: {\"a b\", " + times("1, ", 64) + "…"},
      {"count 1.5", "셀 수 없는 값이다: 1.5"},
      {"set x to {" + times("\"가\", ", 100) + "\"가\"}\nname of x",
       "앱의 객체가 아닌 값 안에서 찾았다: {" + times("\"가\", ", 39) + "\"가\",…"},
  };
  for (const auto& [source, message] : cases) {
    Runner run;
    EXPECT_EQ(run.run(source).substr(0, 1), "!") << message;
    EXPECT_EQ(run.error.message, message);
  }
}

const std::string TEXT_BOUND = "글자열이 한도를 넘었다 — 한 글자열은 4 MiB까지다";
const std::string MEMBERS_BOUND = "목록이나 레코드의 항목이 한도를 넘었다 — 100000개까지다";
const std::string DEPTH_BOUND = "목록과 레코드가 한도보다 깊이 겹쳤다 — 256겹까지다";
const std::string HELD_BOUND = "스크립트가 한 번에 쥔 값이 한도를 넘었다 — 모두 128 MiB까지다";

// The result text of running `source`, or "!" and the message of its failure, which must have the
// number of a run out of memory.
std::string outcome(Runner& run, const std::string& source) {
  auto s = run.compiled(source);
  if (s->execute(&run.error)) return resultOf(*s);
  EXPECT_EQ(run.error.number, script::kMemFull) << source.substr(0, 60);
  return "!" + run.error.message.value_or("");
}

// "set x to <start>", then "set x to <step>" <times> times, then <last>.
std::string looped(const std::string& start, int times, const std::string& step, const std::string& last) {
  return "set x to " + start + "\nrepeat " + std::to_string(times) + " times\nset x to " + step +
         "\nend repeat\n" + last;
}

TEST(ScriptLanguage, WhatOneRunBuildsIsBoundedAndJustInsideEachBoundItRuns) {
  const std::string wrapped = std::string(25, '{') + "x" + std::string(25, '}');
  const std::string text = "\"aaaaaaaa\"";  // 8 bytes: 19 doublings make 4 MiB
  const std::pair<std::string, std::string> cases[] = {
      // A value that grows 25 levels a turn, and one level a turn up to the bound and past it:
      // {} is one level deep.
      {looped("{}", 4000, wrapped, "count x"), "!" + DEPTH_BOUND},
      {looped("{}", 255, "{x}", "count x"), "1"},
      {looped("{}", 256, "{x}", "count x"), "!" + DEPTH_BOUND},
      // A list joined to what is not one takes it as a member, one level deeper: a record around
      // x is two levels a turn, the last of them added by the join. Anything else joined makes a
      // list of the two.
      {looped("{}", 127, "{} & {a:x}", "count x"), "1"},
      {looped("{}", 128, "{} & {a:x}", "count x"), "!" + DEPTH_BOUND},
      {looped("1", 256, "1 & x", "count x"), "2"},
      {looped("1", 257, "1 & x", "count x"), "!" + DEPTH_BOUND},
      // Doubled texts: 4 MiB is the longest, a byte more is not, also as the text form of a number.
      {looped(text, 19, "x & x", "count x"), "4194304"},
      {looped(text, 20, "x & x", "count x"), "!" + TEXT_BOUND},
      {looped(text, 19, "x & x", "count (x & 1)"), "!" + TEXT_BOUND},
      // Doubled lists: 2^17 members are past the bound.
      {looped("{" + text + "}", 16, "x & x", "count x"), "65536"},
      {looped("{1}", 17, "x & x", "count x"), "!" + MEMBERS_BOUND},
  };
  for (const auto& [source, expected] : cases) {
    Runner run;
    EXPECT_EQ(outcome(run, source), expected) << source.substr(0, 80);
  }
}

TEST(ScriptLanguage, AListOfLargeTextsStopsAtTheBytesOneRunHolds) {
  // Each turn keeps the list and copies it, its new text and the list it builds: with k texts of
  // T = 4 MiB in it, the variables hold (k + 1) T, the statement builds (k + 1) T and keeps a copy
  // of it, (3k + 3) T in all. 128 MiB are 32 T: the turn with 10 texts in the list is the first
  // past it, after 10 turns that each counted the notes once.
  Runner run;
  const std::string source =
      looped("\"aaaaaaaa\"", 19, "x & x", "") +
      "set l to {}\nrepeat 2000 times\nset l to l & {x}\ncount notes\nend repeat\ncount l";
  EXPECT_EQ(outcome(run, source), "!" + HELD_BOUND);
  EXPECT_EQ(run.recorder.sent().size(), 10u);
}

// One statement that gathers 4 MiB answers: each answer counts its text and its value, so the 32nd
// takes the run past 128 MiB and the run stops there, without a 33rd event.
TEST(ScriptLanguage, AStatementGatheringAnswersStopsAtTheBytesOneRunHolds) {
  Runner run;
  run.recorder.answer = [](const script::Event&) { return Value(std::string(size_t(4) << 20, 'a')); };
  std::string gather = "count {name of note 1";
  for (int k = 1; k < 33; ++k) gather += ", name of note 1";
  EXPECT_EQ(outcome(run, gather + "}"), "!" + HELD_BOUND);
  EXPECT_EQ(run.recorder.sent().size(), 32u);
}

// A list joined to a text is written as text first, and that form counts too. Before the last line
// the run holds x, y and z, 7 MiB; the last line holds n copies of x, then y again, its text form
// and the text joined from it, 2 MiB each: 4n + 6 MiB. With 28 copies that is 125 MiB in all, with
// 29 it is 129 MiB, past the 128 MiB a run holds (without the form it would be 127 MiB).
TEST(ScriptLanguage, TheTextFormOfAValueJoinedToATextCounts) {
  const std::string setUp = looped("\"aaaaaaaa\"", 19, "x & x", "") + "set y to \"aaaaaaaa\"\n" +
                            "repeat 18 times\nset y to y & y\nend repeat\n" + "set z to \"aaaaaaaa\"\n" +
                            "repeat 17 times\nset z to z & z\nend repeat\ncount x\n";
  auto copies = [](int n) {
    std::string list = "count {";
    for (int k = 0; k < n; ++k) list += "x, ";
    return list + "\"\" & {y}}";
  };
  Runner run;
  EXPECT_EQ(outcome(run, setUp + copies(28)), "29");
  EXPECT_EQ(outcome(run, setUp + copies(29)), "!" + HELD_BOUND);
}

TEST(ScriptLanguage, AnApplicationsAnswerIsHeldToTheSameBounds) {
  using script::List;
  using script::Record;
  auto deep = [](size_t levels) {
    Value v = List{};
    for (size_t k = 1; k < levels; ++k) {
      List outer;
      outer.push_back(std::move(v));
      v = std::move(outer);
    }
    return v;
  };
  auto record = [](size_t members) {
    Record r;
    for (size_t k = 0; k < members; ++k) r.emplace_back("m", int64_t(k));
    return Value(std::move(r));
  };
  struct Case {
    std::function<Value()> answer;
    std::string expected;
  };
  const Case cases[] = {
      {[] { return List(100000, Value(int64_t(1))); }, "100000"},
      {[] { return List(100001, Value(int64_t(1))); }, "!" + MEMBERS_BOUND},
      {[&] { return record(100001); }, "!" + MEMBERS_BOUND},
      {[&] {
         return List{1, List{record(100001)}};
       },
       "!" + MEMBERS_BOUND},
      {[] { return std::string(4 << 20, 'a'); }, "4194304"},
      {[] { return std::string((4 << 20) + 1, 'a'); }, "!" + TEXT_BOUND},
      {[] {
         return List{"a", List{std::string((4 << 20) + 1, 'a')}};
       },
       "!" + TEXT_BOUND},
      {[&] { return deep(256); }, "1"},
      {[&] { return deep(257); }, "!" + DEPTH_BOUND},
      {[&] {
         return Record{{"a", deep(256)}};
       },
       "!" + DEPTH_BOUND},
  };
  for (const Case& c : cases) {
    Runner run;
    run.recorder.answer = [&](const script::Event&) { return c.answer(); };
    EXPECT_EQ(outcome(run, "count (name of note 1)"), c.expected) << c.expected;
  }
}

TEST(ScriptLanguage, AnAllocationThatFailsEndsTheRunAlone) {
  Runner run;
  run.recorder.answer = [](const script::Event&) -> Value { throw std::bad_alloc(); };
  EXPECT_EQ(outcome(run, "count notes"), "!스크립트를 실행할 메모리가 모자랐다");
  // The same script runs again once memory is there.
  run.recorder.answer = [](const script::Event&) { return Value(int64_t(3)); };
  EXPECT_EQ(outcome(run, "count notes"), "3");
}

TEST(ScriptLanguage, AFreshComponentSendsThroughThePlatform) {
  NoEvents platform;
  auto scripting = script::ownScripting(platform);
  EXPECT_EQ(scripting->language("JavaScript"), nullptr);
  auto instance = scripting->language("AppleScript")->instance();
  script::Component& c = instance->component();
  script::SendProc proc = nullptr;
  void* refcon = nullptr;
  ASSERT_EQ(c.sendProcedure(&proc, &refcon), script::kNoErr);
  script::Reply reply;
  EXPECT_EQ(proc({}, &reply, 0, 0, 0, nullptr, nullptr, refcon), script::kProcNotFound);
  EXPECT_EQ(platform.sent, 1);
  EXPECT_EQ(c.setDefaultTarget({script::code("xxxx"), ""}), script::kParamErr);
  EXPECT_FALSE(c.defaultTarget());
  EXPECT_EQ(c.setDefaultTarget(script::serialAddress(7)), script::kNoErr);
  EXPECT_EQ(c.defaultTarget(), script::serialAddress(7));
}

}  // namespace script_language_test
