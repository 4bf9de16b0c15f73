#include "TestControl.h"

#include <string>
#include <vector>

#include "Keys.h"
#include "StandIns.h"

namespace {

using namespace tavrin::keys;

const char* joined(const std::vector<std::string>& lines) {
  static thread_local std::string text;
  text.clear();
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return text.c_str();
}

}  // namespace

extern "C" {

void tavrin_keys_test_reset(void) {
  memoryStore().reset();
  scriptedAgent().reset();
  configuredHost().reset();
}

void tavrin_keys_test_record(int on) {
  memoryStore().record(on != 0);
  scriptedAgent().record(on != 0);
}

void tavrin_keys_test_set_entitlement_string(const char* name, const char* value) {
  configuredHost().setEntitlement(
      name, Entitlement{.kind = Entitlement::Kind::string, .text = value, .members = {}});
}

void tavrin_keys_test_set_entitlement_array(const char* name, const char* const* members, size_t count) {
  Entitlement value{.kind = Entitlement::Kind::array, .text = {}, .members = {}};
  for (size_t i = 0; i < count; ++i) {
    if (members[i]) {
      value.members.emplace_back(members[i]);
    } else {
      value.members.emplace_back(std::nullopt);
    }
  }
  configuredHost().setEntitlement(name, std::move(value));
}

void tavrin_keys_test_set_entitlement_other(const char* name) {
  configuredHost().setEntitlement(name,
                                  Entitlement{.kind = Entitlement::Kind::other, .text = {}, .members = {}});
}

void tavrin_keys_test_set_locked(int locked) {
  memoryStore().setLocked(locked != 0);
}

void tavrin_keys_test_script_presence(int32_t status) {
  scriptedAgent().scriptPresence(status);
}

void tavrin_keys_test_script_owner(int32_t result) {
  scriptedAgent().scriptOwner(result);
}

void tavrin_keys_test_hold_answers(int on) {
  scriptedAgent().holdAnswers(on != 0);
}

void tavrin_keys_test_refuse_next_job(void) {
  refuseNextJob();
}

void tavrin_keys_test_fail_next(const char* op, int32_t status) {
  memoryStore().failNext(op, status);
}

void tavrin_keys_test_fail_random(int on) {
  configuredHost().failRandom(on != 0);
}

const char* tavrin_keys_test_calls(void) {
  return joined(memoryStore().calls());
}

const char* tavrin_keys_test_items(void) {
  return joined(memoryStore().items());
}

const char* tavrin_keys_test_prompts(void) {
  return joined(scriptedAgent().prompts());
}

napi_value tavrin_keys_test_make_error(napi_env env, int32_t status, const char* text) {
  return makeError(env, status, text);
}

void tavrin_keys_test_secret_counters(uint64_t* made, uint64_t* freed, uint64_t* unwiped) {
  SecretCounters counters = secretCounters();
  *made = counters.made;
  *freed = counters.freed;
  *unwiped = counters.unwiped;
}

}  // extern "C"
