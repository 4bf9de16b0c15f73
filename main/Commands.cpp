#include "main/Commands.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "main/Activity.h"
#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/Text.h"
#include "platform/Platform.h"

namespace tavrin::Commands {

namespace script = platform::script;

namespace {

const icu::RegexPattern& compiled(std::string_view source) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  icu::RegexPattern* p = icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), int32_t(source.size()))), 0, where, status);
  if (U_FAILURE(status) || !p) {
    // A constant that does not compile is a fault of this program, not of the moment.
    std::fprintf(stderr, "Commands: a pattern does not compile: %s\n", u_errorName(status));
    std::abort();
  }
  return *p;
}

const icu::RegexPattern& forbidden() {
  static const icu::RegexPattern& p = compiled(FORBIDDEN);
  return p;
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

// A matcher that cannot run refuses: the filter never lets through what it could not look at.
[[noreturn]] void refuse() {
  throw Fail("unsupported_script", "앱의 공식 명령만 받는다 — UI 조작은 app 도구의 입력 검사를 거쳐라");
}

}  // namespace

// One pass over the text: a backtracking pattern engine takes time in the square of the length
// on an open literal of escaped quotes. A double quote opens a literal, a backslash takes the
// character after it along, and the next double quote closes it. A literal that never closes
// leaves the rest as it is: every later double quote lies inside it, escaped, so none of them
// could open one either.
std::string stripLiterals(std::string_view command) {
  std::string out;
  out.reserve(command.size());
  size_t i = 0;
  while (i < command.size()) {
    if (command[i] != '"') {
      out += command[i++];
      continue;
    }
    size_t end = i + 1;
    while (end < command.size() && command[end] != '"') end += command[end] == '\\' ? 2 : 1;
    if (end >= command.size()) {
      out.append(command.substr(i));
      break;
    }
    out += ' ';
    i = end + 1;
  }
  return out;
}

std::string wrap(std::string_view bundle, std::string_view command) {
  std::string quoted;
  for (char c : bundle) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return "tell application id \"" + quoted + "\"\n" + std::string(command) + "\nend tell";
}

Prepared prepare(const Target& target, std::string_view command) {
  if (command.size() > MAX_BYTES || trimWhite(command).empty()) {
    throw Fail("bad_request", "명령 본문이 비었거나 너무 길다");
  }
  const std::string rest = stripLiterals(command);
  if (rest.find('"') != std::string::npos || rest.find("«") != std::string::npos ||
      rest.find("»") != std::string::npos) {
    refuse();
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = unicode(rest);
  std::unique_ptr<icu::RegexMatcher> matcher(forbidden().matcher(text, status));
  if (U_FAILURE(status) || !matcher) refuse();
  const bool found = matcher->find(status);
  if (U_FAILURE(status) || found) refuse();

  Targets::App app = Targets::app(target);
  const platform::Json caps = Targets::capabilities(target);
  const auto dictionary = caps.find("scriptingDictionary");
  if (dictionary == caps.end() || *dictionary != true) {
    throw Fail("unsupported_method", "이 앱은 스크립트 사전을 제공하지 않는다 — 접근성 또는 대상 앱 입력을 사용해라");
  }
  return {std::move(app), wrap(target.bundle, command)};
}

bool Gate::install(script::Component& component) {
  return saved_.save(component) && saved_.install(component, &Gate::send, &Gate::active, this);
}

void Gate::uninstall(script::Component& component) {
  saved_.restore(component);
}

bool Gate::expired() {
  if (platform::current().runtime.uptime() >= deadline_) late_ = true;
  return late_;
}

int16_t Gate::send(const script::Event& event, script::Reply* reply, int32_t mode, int16_t priority,
                   int32_t timeoutTicks, void* idle, void* filter, void* refcon) {
  Gate* gate = static_cast<Gate*>(refcon);
  if (!gate || !gate->saved_.send) return script::kParamErr;
  if (gate->expired()) return script::kUserCanceled;
  // The wrapper names the application by its bundle: that is the instance the request picked,
  // never another one and never one started for the occasion.
  script::Event out = event;
  if (event.address.type == script::kBundle && event.address.data == gate->bundle_) {
    out.address = script::pidAddress(gate->pid_);
  } else {
    const std::optional<script::Descriptor> pid =
        platform::current().scriptEvents.coerce(event.address, script::kPid);
    if (!pid || script::pidOf(*pid) != gate->pid_) {
      gate->refused_ = true;
      return script::kNotPermitted;
    }
  }
  // Rounded up, so that an answer that never comes waits out the whole deadline.
  const double left = gate->deadline_ - platform::current().runtime.uptime();
  const int32_t remaining = int32_t(std::max(1.0, std::ceil(left * 60)));
  const int16_t result =
      gate->saved_.forward(out, reply, mode, priority, cappedTimeout(timeoutTicks, remaining), idle, filter);
  if (result == script::kTimeout) gate->expired();
  return result;
}

int16_t Gate::active(void* refcon) {
  Gate* gate = static_cast<Gate*>(refcon);
  if (!gate) return script::kParamErr;
  if (gate->expired()) return script::kUserCanceled;
  return gate->saved_.runActive();
}

std::optional<std::string> resultText(script::Script& script) {
  // A piece that is not UTF-8 counts its bytes: the reply then falls back to its fixed line anyway.
  platform::CappedText text(MAX_RESULT_BYTES, [](std::string_view piece) {
    return platform::jsonStringBytes(piece).value_or(piece.size());
  });
  script.resultText(text);
  if (!text.whole()) return std::nullopt;
  return text.take();
}

std::string resultTooLarge(std::string_view subject) {
  return std::string(subject) + " 너무 크다 — " + std::to_string(MAX_RESULT_BYTES >> 20) +
         " MiB까지다, 결과를 줄여라";
}

platform::Json run(const Target& target, std::string_view command) {
  const Prepared prepared = prepare(target, command);
  const pid_t pid = prepared.app.running.pid;
  Activity::check(pid, std::nullopt, true);

  platform::Platform& p = platform::current();
  const auto cannotMake = [] { return Fail("bad_request", "명령을 만들지 못했다"); };
  script::Language* language = p.scripting.language("AppleScript");
  if (!language) throw cannotMake();
  const std::unique_ptr<script::LanguageInstance> instance = language->instance();
  script::Component& component = instance->component();
  Gate gate(pid, target.bundle, p.runtime.uptime() + DEADLINE);
  if (!gate.install(component)) throw cannotMake();
  struct Restore {
    Gate& gate;
    script::Component& component;
    ~Restore() { gate.uninstall(component); }
  } restore{gate, component};
  const std::unique_ptr<script::Script> script = instance->make(prepared.source);
  if (!script) throw cannotMake();

  script::ScriptError error;
  if (!script->compile(&error)) {
    throw Fail("unsupported_method", "앱의 스크립트 사전으로 명령을 컴파일하지 못했다");
  }
  ControlPolicy::uncertain();
  const bool ran = script->execute(&error);
  const platform::Json maybe = {{"delivery", std::string(ControlPolicy::MAYBE_SENT)}};
  if (gate.refused()) {
    throw Fail("command_failed", "대상 앱 밖으로 가는 명령은 보내지 않고 막았다 — 대상 앱의 사전 안에서만 써라", maybe);
  }
  if (gate.late()) throw Fail("command_failed", "명령의 결과를 확인하지 못했다", maybe);
  if (!ran) throw Fail("command_failed", error.message.value_or("명령의 결과를 확인하지 못했다"), maybe);
  std::optional<std::string> result = resultText(*script);
  if (!result) throw Fail("command_failed", resultTooLarge("명령은 실행됐지만 결과가"), maybe);
  ControlPolicy::delivered();
  return {{"via", "command"}, {"result", std::move(*result)}, {"delivery", std::string(ControlPolicy::SENT)}};
}

}  // namespace tavrin::Commands
