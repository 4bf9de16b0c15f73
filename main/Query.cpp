#include "main/Query.h"

#include <cstring>
#include <memory>

#include "main/Commands.h"
#include "main/Sharing.h"
#include "platform/Platform.h"

namespace tavrin::Query {

namespace script = platform::script;

namespace {

const platform::Json NOT_SENT = {{"delivery", "not_sent"}};

// The reads a query may send; the terminology only while it compiles.
bool allowed(const script::Event& event, bool compiling) {
  if (event.eventClass == script::code("core")) {
    return event.eventId == script::code("cnte") || event.eventId == script::code("doex") ||
           event.eventId == script::code("getd");
  }
  if (event.eventClass == script::code("ascr")) {
    return compiling && (event.eventId == script::code("gdte") || event.eventId == script::code("gdut"));
  }
  return false;
}

}  // namespace

Gate::Gate(Targets::App target) : app(std::move(target)), deadline(platform::current().runtime.uptime() + BUDGET) {}

int16_t Gate::check() {
  if (failure) return script::kNotPermitted;
  const std::optional<platform::RunningApp> now = platform::current().workspace.application(app.running.pid);
  if (!now || now->terminated) return deny("not_running", "조회 대상 앱이 종료됐다 — 실행 상태를 다시 확인해라");
  if (platform::current().runtime.uptime() >= deadline || events >= MAX_EVENTS) {
    return deny("query_timeout", "조회가 오래 걸렸다 — 범위를 좁혀 다시 읽어라. 앱 변경이나 입력은 하지 않았다");
  }
  try {
    Sharing::check();
  } catch (const Fail& f) {
    failure = f;
    return script::kUserCanceled;
  } catch (...) {
    return script::kUserCanceled;
  }
  return script::kNoErr;
}

int16_t Gate::deny(std::string code, std::string message) {
  if (!failure) {
    failure = Fail(std::move(code), std::move(message),
                   {{"delivery", "not_sent"}, {"uncertain", false}, {"readOnly", true}});
  }
  return script::kNotPermitted;
}

int16_t send(const script::Event& event, script::Reply* reply, int32_t mode, int16_t priority, int32_t timeoutTicks,
             void* idle, void* filter, void* refcon) {
  Gate* gate = static_cast<Gate*>(refcon);
  if (!gate) return script::kParamErr;
  if (const int16_t result = gate->check()) return result;
  script::Events& events = platform::current().scriptEvents;
  const std::optional<script::Event> copy = events.duplicate(event);
  if (!copy) return gate->deny("query_failed", "조회 명령을 확인하지 못했다");
  const std::optional<script::Descriptor> address = copy->attribute(script::kAddress);
  const std::optional<script::Descriptor> kpid = address ? events.coerce(*address, script::kPid) : std::nullopt;
  if (!kpid || kpid->type != script::kPid || kpid->data.size() != 4) {
    return gate->deny("query_requires_write", "대상 앱의 읽기 명령만 허용한다 — 변경은 app.command를 사용해라");
  }
  int32_t pid = 0;
  std::memcpy(&pid, kpid->data.data(), sizeof pid);
  if (!allowed(*copy, gate->compiling) || pid != gate->app.running.pid) {
    return gate->deny("query_requires_write", "읽기 이외의 명령을 전달 전에 차단했다 — 변경이 필요하면 app.command를 사용해라");
  }
  gate->events += 1;
  const int32_t timeout = cappedTimeout(timeoutTicks, ticksLeft(gate->deadline));
  const int32_t quiet = (mode & ~script::kInteractionBits) | script::kNeverInteract;
  return gate->saved.forward(event, reply, quiet, priority, timeout, idle, filter);
}

int16_t active(void* refcon) {
  Gate* gate = static_cast<Gate*>(refcon);
  if (!gate) return script::kParamErr;
  if (const int16_t result = gate->check()) return result;
  return gate->saved.runActive();
}

platform::Json run(const Target& target, std::string_view command) {
  Commands::Prepared prepared = Commands::prepare(target, command);
  platform::Platform& p = platform::current();
  script::Language* language = p.scripting.language("AppleScript");
  if (!language) throw Fail("unsupported_method", "AppleScript 조회를 사용할 수 없다");
  const std::unique_ptr<script::LanguageInstance> instance = language->instance();
  Gate gate(std::move(prepared.app));
  script::Component& component = instance->component();
  if (!gate.saved.save(component)) throw Fail("query_failed", "읽기 전용 실행기를 준비하지 못했다");
  if (!gate.saved.install(component, &Query::send, &Query::active, &gate)) {
    throw Fail("query_failed", "읽기 전용 검사를 설정하지 못했다");
  }
  // From here every way out puts the component's own procedures back first.
  struct PutBack {
    const Procedures& saved;
    script::Component& component;
    ~PutBack() { saved.restore(component); }
  } putBack{gate.saved, component};

  const std::optional<script::Descriptor> serial =
      p.scriptEvents.coerce(script::pidAddress(gate.app.running.pid), script::kSerial);
  if (!serial || component.setDefaultTarget(*serial) != script::kNoErr) {
    throw Fail("not_running", "조회 대상 앱을 다시 확인해라", NOT_SENT);
  }
  const std::unique_ptr<script::Script> script = instance->make(std::string(command));
  script::ScriptError error;
  // A source the runner cannot take is reported as one that does not compile.
  const bool compiled = script && script->compile(&error);
  gate.compiling = false;
  if (gate.failure) throw *gate.failure;
  if (!compiled) {
    throw Fail("unsupported_method", error.message.value_or("앱의 스크립트 사전으로 조회를 컴파일하지 못했다"),
               NOT_SENT);
  }
  const bool ran = script->execute(&error);
  std::optional<std::string> result = Commands::resultText(*script);
  if (gate.failure) throw *gate.failure;
  const platform::Json failed = {{"delivery", "not_sent"}, {"uncertain", false}};
  if (!ran) {
    throw Fail("query_failed",
               error.message.value_or("조회를 완료하지 못했다 — 창·문서 목록을 다시 읽고 대상을 확인해라"),
               failed);
  }
  if (!result) throw Fail("query_failed", Commands::resultTooLarge("질의 결과가"), failed);
  return {{"via", "query"}, {"readOnly", true}, {"result", std::move(*result)}, {"delivery", "not_sent"}};
}

}  // namespace tavrin::Query
