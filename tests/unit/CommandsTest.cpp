// The command filter, the wrapper, and the gate a command's events pass on their way out.
#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "ScriptDoubles.h"
#include "main/Commands.h"
#include "main/ControlPolicy.h"

namespace commands_test {

namespace fs = std::filesystem;
namespace script = platform::script;
using tavrin::Target;
namespace Commands = tavrin::Commands;

const char* REFUSED = "앱의 공식 명령만 받는다 — UI 조작은 app 도구의 입력 검사를 거쳐라";

// Two running applications with a dictionary on disk, one with a bundle id that needs escaping.
struct CommandsTest : ::testing::Test {
  static fs::path makeBundles() {
    const fs::path root = fs::path(::testing::TempDir()) / ("commands-" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* name : {"Notes.app", "Odd.app"}) {
      fs::create_directories(root / name / "Contents" / "Resources");
      std::ofstream(root / name / "Contents" / "Resources" / "Defs.sdef") << "";
    }
    return root;
  }
  static std::string scene(const fs::path& root) {
    const std::string dictionary =
        R"({"classes": [{"name": "window", "plural": "windows", "code": "cwin", "windows": true,
                         "properties": [{"name": "name", "code": "pnam", "attribute": "AXTitle"}]}]})";
    return R"({"version": 1, "bundles": ")" + root.string() + R"(", "applications": [
      {"pid": 501, "bundleId": "com.example.notes", "bundlePath": "Notes.app", "active": true,
       "windows": [{"number": 1, "title": "메모", "frame": [0, 0, 100, 100]}], "dictionary": )" +
           dictionary + R"(},
      {"pid": 502, "bundleId": "odd\"id\\x", "bundlePath": "Odd.app",
       "windows": [{"number": 2, "title": "이상", "frame": [0, 200, 100, 100]}], "dictionary": )" +
           dictionary + "}]}";
  }
  ~CommandsTest() override { fs::remove_all(root); }

  fs::path root = makeBundles();
  simtest::Installed on{scene(root)};
  const Target notes{"com.example.notes"};
};

TEST(CommandsText, StringLiteralsBecomeOneSpaceEach) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(a "x" b)", "a   b"},
      {R"(a "say \"tell\"" b)", "a   b"},
      {R"("a\\" tell "b")", "  tell  "},
      {"\"a\\\nquit\" b", "  b"},
      {"\"a\nquit\" b", "  b"},
      {R"("open)", R"("open)"},
      {R"("" "")", "   "},
      // Escaped quotes, a backslash before the closing quote, a forbidden word inside.
      {R"(x "a\"b\"" y)", "x   y"},
      {R"("\\\"" quit)", "  quit"},
      {R"("tell \"quit\"" & "use")", "  &  "},
      // Open literals: after a closed one, ending in an escaped quote or a lone backslash, or
      // holding every later quote escaped; the rest stays as it is.
      {R"("a" "b)", R"(  "b)"},
      {R"("a\")", R"("a\")"},
      {R"(x "a\)", R"(x "a\)"},
      {R"("a\" b\" c)", R"("a\" b\" c)"},
      {R"("a\" "b\" c)", R"( b\" c)"},
      {"\"가\\\"나\" \"다", "  \"다"},
      {"\\\"a\"", "\\ "},
  };
  for (const auto& [command, stripped] : cases) EXPECT_EQ(Commands::stripLiterals(command), stripped) << command;
}

// Every text of up to seven characters of quotes, backslashes, line breaks and letters strips as
// the pattern "(?:\\[\s\S]|[^"\\])*" between double quotes, replaced by one space each, does.
TEST(CommandsText, StrippingMatchesTheLiteralPatternOnEveryShortText) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8("\"(?:\\\\[\\s\\S]|[^\"\\\\])*\""), 0, where, status));
  ASSERT_TRUE(U_SUCCESS(status));
  const char alphabet[] = {'"', '\\', '\n', 'a'};
  std::vector<std::string> texts{""};
  for (size_t first = 0; first < texts.size(); ++first) {
    if (texts[first].size() == 7) break;
    for (char c : alphabet) texts.push_back(texts[first] + c);
  }
  ASSERT_EQ(texts.size(), 21845u);  // 4^0 + ... + 4^7
  for (const std::string& text : texts) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(unicode, status));
    std::string expected;
    matcher->replaceAll(icu::UnicodeString(u" "), status).toUTF8String(expected);
    ASSERT_TRUE(U_SUCCESS(status));
    ASSERT_EQ(Commands::stripLiterals(text), expected) << text;
  }
}

TEST(CommandsText, TheWrapperEscapesTheBundleIdentifier) {
  EXPECT_EQ(Commands::wrap("com.example.notes", "count notes"),
            "tell application id \"com.example.notes\"\ncount notes\nend tell");
  EXPECT_EQ(Commands::wrap("a\"b\\c", "x"), "tell application id \"a\\\"b\\\\c\"\nx\nend tell");
}

TEST_F(CommandsTest, LengthIsCountedInBytesUpTo48000) {
  std::string hangul;
  for (int k = 0; k < 16000; ++k) hangul += "가";
  ASSERT_EQ(hangul.size(), 48000u);
  EXPECT_EQ(Commands::prepare(notes, hangul).source, Commands::wrap("com.example.notes", hangul));
  const tavrin::Fail longer = simtest::failure([&] { Commands::prepare(notes, hangul + " "); });
  EXPECT_EQ(longer.code, "bad_request");
  EXPECT_EQ(longer.message, "명령 본문이 비었거나 너무 길다");
}

TEST_F(CommandsTest, ForbiddenOnlyOutsideLiterals) {
  const std::string refused[] = {
      "tell", "Application", "PROCESS x", "using terms", "use it", "run", "do", "script", "load", "activate",
      "launch", "quit", "keystroke \"a\"", "key code 36", "key  \t\n code", "click", "clipboard", "pasteboard",
      "frontmost", "current application", "current\napplication", "x--y", "(*", "*)", "a¬", "\"open",
      "x \"a\" \"b", "«", "»", "\"a\\\\\" quit \"b\""};
  for (const std::string& command : refused) {
    const tavrin::Fail f = simtest::failure([&] { Commands::prepare(notes, "count windows " + command); });
    EXPECT_EQ(f.code, "unsupported_script") << command;
    EXPECT_EQ(f.message, REFUSED) << command;
  }
  const std::string accepted[] = {"count windows", "name of window \"tell quit -- (* ¬ « \\\" »\"",
                                  "name of window \"a\\\nquit\"", "tells", "clicked", "keycode", "run_it",
                                  "current applications"};
  for (const std::string& command : accepted) EXPECT_NO_THROW(Commands::prepare(notes, command)) << command;
  // The longest open literal of escaped quotes, in one pass.
  std::string open = "\"";
  for (int k = 0; k < 23999; ++k) open += "\\\"";
  ASSERT_EQ(open.size(), Commands::MAX_BYTES - 1);
  const tavrin::Fail f = simtest::failure([&] { Commands::prepare(notes, open); });
  EXPECT_EQ(f.code, "unsupported_script");
  EXPECT_EQ(f.message, REFUSED);
}

TEST_F(CommandsTest, AnOddBundleIdentifierStillReachesItsOwnApplication) {
  const Target odd{"odd\"id\\x"};
  EXPECT_EQ(Commands::prepare(odd, "count windows").source, "tell application id \"odd\\\"id\\\\x\"\ncount windows\nend tell");
  tavrin::ControlPolicy::begin(platform::Json::object());
  const platform::Json reply = Commands::run(odd, "name of every window");
  EXPECT_EQ(reply, (platform::Json{{"via", "command"}, {"result", "{\"이상\"}"}, {"delivery", "sent"}}));
  for (const platform::Json& entry : on.sim.desktop().journal()) {
    if (entry.value("by", "") == "script") {
      EXPECT_EQ(entry["event"]["pid"], 502) << entry.dump();
    }
  }
}

// A result is held to the bytes it takes in a reply, its escapes counted: the text of an application's
// answer as the result, and in a list, where its own quotes are escaped too.
TEST(CommandsResult, IsBoundedByItsBytesInTheReply) {
  constexpr size_t MiB = size_t(1) << 20;
  ASSERT_EQ(Commands::MAX_RESULT_BYTES, 4 * MiB);
  const std::string plain(4 * MiB, 'a');
  const std::string quoteInside = std::string(4 * MiB - 2, 'a') + "\"";
  const std::string quoteAtTheEnd = std::string(4 * MiB - 1, 'a') + "\"";
  const std::string control(MiB, '\x01');
  struct Case {
    const char* name;
    script::Value answer;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"4 MiB of plain text", plain, plain},
      {"a byte less, with a quote that takes two", quoteInside, quoteInside},
      {"4 MiB, with a quote that takes two", quoteAtTheEnd, std::nullopt},
      {"1 MiB of control characters, six bytes each", control, std::nullopt},
      {"a list's quotes are escaped: 4 MiB", script::List{std::string(4 * MiB - 6, 'a')},
       "{\"" + std::string(4 * MiB - 6, 'a') + "\"}"},
      {"a list's quotes are escaped: a byte more", script::List{std::string(4 * MiB - 5, 'a')}, std::nullopt},
  };
  for (const Case& c : cases) {
    scripttest::Session session;
    session.recorder.answer = [&](const script::Event&) { return c.answer; };
    const auto s = session.instance->make("name of note 1");
    script::ScriptError error;
    ASSERT_TRUE(s->compile(&error) && s->execute(&error)) << c.name << ": " << error.message.value_or("");
    const std::optional<std::string> result = Commands::resultText(*s);
    ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.name;
    if (result) {
      EXPECT_TRUE(*result == *c.expected) << c.name << ": " << result->size() << " bytes";
    }
  }
}

struct Forward {
  int calls = 0;
  int32_t timeout = 0;
  static int16_t send(const script::Event&, script::Reply*, int32_t, int16_t, int32_t timeout, void*, void*,
                      void* refcon) {
    auto* f = static_cast<Forward*>(refcon);
    ++f->calls;
    f->timeout = timeout;
    return script::kNoErr;
  }
};

TEST_F(CommandsTest, TheGateHoldsBackOtherProcessesAndCapsTimeOutsAtTheDeadline) {
  platform::Runtime& clock = on.sim.runtime();
  auto scripting = platform::current().scripting.language("AppleScript")->instance();
  script::Component& component = scripting->component();
  Forward forward;
  component.setSendProcedure(&Forward::send, &forward);
  Commands::Gate gate(501, "com.example.notes", clock.uptime() + Commands::DEADLINE);
  ASSERT_TRUE(gate.install(component));
  script::SendProc proc = nullptr;
  void* refcon = nullptr;
  component.sendProcedure(&proc, &refcon);
  ASSERT_EQ(refcon, &gate);
  auto send = [&](script::Descriptor address, int32_t timeout) {
    script::Reply reply;
    return proc({script::code("core"), script::code("getd"), address, {}}, &reply, script::kWaitReply, 0, timeout,
                nullptr, nullptr, refcon);
  };
  const std::tuple<script::Descriptor, int32_t, int16_t, int32_t> cases[] = {
      {script::pidAddress(501), script::kDefaultTimeout, script::kNoErr, 900},
      {script::pidAddress(501), 60, script::kNoErr, 60},
      {script::pidAddress(501), 901, script::kNoErr, 900},
      {script::serialAddress(uint64_t(1) << 32 | 501), 0, script::kNoErr, 900},
      {{script::kBundle, "com.example.notes"}, 5, script::kNoErr, 5},
  };
  for (const auto& [address, timeout, result, forwarded] : cases) {
    EXPECT_EQ(send(address, timeout), result);
    EXPECT_EQ(forward.timeout, forwarded);
  }
  EXPECT_EQ(forward.calls, 5);
  EXPECT_FALSE(gate.refused());
  for (const script::Descriptor& other : {script::pidAddress(502), script::Descriptor{script::kBundle, "odd\"id\\x"},
                                          script::Descriptor{script::kRemote, "eppc://x"}, script::pidAddress(9)}) {
    EXPECT_EQ(send(other, 60), script::kNotPermitted);
  }
  EXPECT_TRUE(gate.refused());
  EXPECT_EQ(forward.calls, 5);

  on.sim.sleep(14.5);
  EXPECT_EQ(send(script::pidAddress(501), 6000), script::kNoErr);
  EXPECT_EQ(forward.timeout, 30);
  EXPECT_FALSE(gate.late());
  on.sim.sleep(0.5);
  EXPECT_EQ(send(script::pidAddress(501), 60), script::kUserCanceled);
  EXPECT_EQ(forward.calls, 6);
  EXPECT_TRUE(gate.late());
  script::ActiveProc active = nullptr;
  component.activeProcedure(&active, &refcon);
  EXPECT_EQ(active(refcon), script::kUserCanceled);

  gate.uninstall(component);
  component.sendProcedure(&proc, &refcon);
  EXPECT_EQ(refcon, &forward);
}

}  // namespace commands_test
