// Test-only native module: reaches the test entry points of the add-ons that a test has already
// loaded with require, so the tests exercise the very files that ship. Never shipped itself.
#include <dlfcn.h>
#include <node_api.h>

#include <cstring>
#include <string>
#include <vector>

#include "gesture/TestControl.h"
#include "keys/TestControl.h"

namespace {

#define CHECK_OK(call)                     \
  do {                                     \
    if ((call) != napi_ok) return nullptr; \
  } while (0)

napi_value fail(napi_env env, const std::string& message) {
  napi_throw_error(env, nullptr, message.c_str());
  return nullptr;
}

// The handle of an add-on that is already loaded at `path`; null when it is not.
void* loaded(const std::string& path) {
  return dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

bool text(napi_env env, napi_value value, std::string& out) {
  size_t length = 0;
  if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) return false;
  out.resize(length);
  return napi_get_value_string_utf8(env, value, out.data(), length + 1, &length) == napi_ok;
}

double number(napi_env env, napi_value object, const char* name, double fallback = 0) {
  bool has = false;
  napi_value value = nullptr;
  double result = fallback;
  if (napi_has_named_property(env, object, name, &has) == napi_ok && has &&
      napi_get_named_property(env, object, name, &value) == napi_ok) {
    napi_get_value_double(env, value, &result);
  }
  return result;
}

bool truth(napi_env env, napi_value object, const char* name) {
  bool has = false;
  napi_value value = nullptr;
  bool result = false;
  if (napi_has_named_property(env, object, name, &has) == napi_ok && has &&
      napi_get_named_property(env, object, name, &value) == napi_ok) {
    napi_coerce_to_bool(env, value, &value);
    napi_get_value_bool(env, value, &result);
  }
  return result;
}

napi_value lines(napi_env env, const char* joined) {
  napi_value array = nullptr;
  CHECK_OK(napi_create_array(env, &array));
  uint32_t index = 0;
  const char* start = joined;
  while (const char* end = std::strchr(start, '\n')) {
    napi_value line = nullptr;
    CHECK_OK(napi_create_string_utf8(env, start, static_cast<size_t>(end - start), &line));
    CHECK_OK(napi_set_element(env, array, index++, line));
    start = end + 1;
  }
  return array;
}

template <typename T>
bool find(void* handle, const char* name, T& out) {
  out = reinterpret_cast<T>(dlsym(handle, name));
  return out != nullptr;
}

struct Args {
  size_t argc = 0;
  napi_value argv[4] = {};
  void* data = nullptr;
};

Args args(napi_env env, napi_callback_info info) {
  Args a;
  a.argc = 4;
  napi_get_cb_info(env, info, &a.argc, a.argv, nullptr, &a.data);
  return a;
}

int32_t int32Arg(napi_env env, const Args& a, size_t i) {
  int32_t value = 0;
  if (i < a.argc) napi_get_value_int32(env, a.argv[i], &value);
  return value;
}

bool boolArg(napi_env env, const Args& a, size_t i) {
  bool value = false;
  napi_value coerced = nullptr;
  if (i < a.argc && napi_coerce_to_bool(env, a.argv[i], &coerced) == napi_ok)
    napi_get_value_bool(env, coerced, &value);
  return value;
}

napi_value define(napi_env env, napi_value object, const char* name, napi_callback fn, void* data) {
  napi_value function = nullptr;
  CHECK_OK(napi_create_function(env, name, NAPI_AUTO_LENGTH, fn, data, &function));
  CHECK_OK(napi_set_named_property(env, object, name, function));
  return object;
}

// ---- keys --------------------------------------------------------------------------------------

struct KeysApi {
  decltype(&tavrin_keys_test_reset) reset;
  decltype(&tavrin_keys_test_record) record;
  decltype(&tavrin_keys_test_set_entitlement_string) setString;
  decltype(&tavrin_keys_test_set_entitlement_array) setArray;
  decltype(&tavrin_keys_test_set_entitlement_other) setOther;
  decltype(&tavrin_keys_test_set_locked) setLocked;
  decltype(&tavrin_keys_test_script_presence) scriptPresence;
  decltype(&tavrin_keys_test_script_owner) scriptOwner;
  decltype(&tavrin_keys_test_hold_answers) holdAnswers;
  decltype(&tavrin_keys_test_refuse_next_job) refuseNextJob;
  decltype(&tavrin_keys_test_fail_next) failNext;
  decltype(&tavrin_keys_test_fail_random) failRandom;
  decltype(&tavrin_keys_test_calls) calls;
  decltype(&tavrin_keys_test_items) items;
  decltype(&tavrin_keys_test_prompts) prompts;
  decltype(&tavrin_keys_test_make_error) makeError;
  decltype(&tavrin_keys_test_secret_counters) secretCounters;
};

KeysApi& keysOf(const Args& a) {
  return *static_cast<KeysApi*>(a.data);
}

napi_value keysReset(napi_env env, napi_callback_info info) {
  keysOf(args(env, info)).reset();
  return nullptr;
}

napi_value keysRecord(napi_env env, napi_callback_info info) {
  Args a = args(env, info);
  keysOf(a).record(boolArg(env, a, 0) ? 1 : 0);
  return nullptr;
}

// setEntitlement(name, value): a string, an array (members that are not strings stay as such),
// or any other value.
napi_value keysSetEntitlement(napi_env env, napi_callback_info info) {
  Args a = args(env, info);
  std::string name;
  if (a.argc < 2 || !text(env, a.argv[0], name)) return fail(env, "setEntitlement(name, value)");
  napi_valuetype type = napi_undefined;
  bool isArray = false;
  CHECK_OK(napi_typeof(env, a.argv[1], &type));
  CHECK_OK(napi_is_array(env, a.argv[1], &isArray));
  if (type == napi_string) {
    std::string value;
    text(env, a.argv[1], value);
    keysOf(a).setString(name.c_str(), value.c_str());
  } else if (isArray) {
    uint32_t length = 0;
    CHECK_OK(napi_get_array_length(env, a.argv[1], &length));
    std::vector<std::string> texts(length);
    std::vector<const char*> members(length, nullptr);
    for (uint32_t i = 0; i < length; ++i) {
      napi_value member = nullptr;
      CHECK_OK(napi_get_element(env, a.argv[1], i, &member));
      if (text(env, member, texts[i])) members[i] = texts[i].c_str();
    }
    keysOf(a).setArray(name.c_str(), members.data(), members.size());
  } else {
    keysOf(a).setOther(name.c_str());
  }
  return nullptr;
}

napi_value keysLock(napi_env env, napi_callback_info info) {
  Args a = args(env, info);
  keysOf(a).setLocked(boolArg(env, a, 0) ? 1 : 0);
  return nullptr;
}

napi_value keysScriptPresence(napi_env env, napi_callback_info info) {
  Args a = args(env, info);
  keysOf(a).scriptPresence(int32Arg(env, a, 0));
  return nullptr;
}

napi_value keysScriptOwner(napi_env env, napi_callback_info info) {
  Args a = args(env, info);
  keysOf(a).scriptOwner(int32Arg(env, a, 0));
  return nullptr;
}

napi_value keysHoldAnswers(napi_env env, napi_callback_info info) {
  Args a = args(env, info);
  keysOf(a).holdAnswers(boolArg(env, a, 0) ? 1 : 0);
  return nullptr;
}

napi_value keysRefuseNextJob(napi_env env, napi_callback_info info) {
  keysOf(args(env, info)).refuseNextJob();
  return nullptr;
}

napi_value keysFailNext(napi_env env, napi_callback_info info) {
  Args a = args(env, info);
  std::string op;
  if (a.argc < 2 || !text(env, a.argv[0], op)) return fail(env, "failNext(op, status)");
  keysOf(a).failNext(op.c_str(), int32Arg(env, a, 1));
  return nullptr;
}

napi_value keysFailRandom(napi_env env, napi_callback_info info) {
  Args a = args(env, info);
  keysOf(a).failRandom(boolArg(env, a, 0) ? 1 : 0);
  return nullptr;
}

napi_value keysCalls(napi_env env, napi_callback_info info) {
  return lines(env, keysOf(args(env, info)).calls());
}
napi_value keysItems(napi_env env, napi_callback_info info) {
  return lines(env, keysOf(args(env, info)).items());
}
napi_value keysPrompts(napi_env env, napi_callback_info info) {
  return lines(env, keysOf(args(env, info)).prompts());
}

napi_value keysMakeError(napi_env env, napi_callback_info info) {
  Args a = args(env, info);
  std::string message;
  if (a.argc < 2 || !text(env, a.argv[1], message)) return fail(env, "makeError(status, text)");
  return keysOf(a).makeError(env, int32Arg(env, a, 0), message.c_str());
}

napi_value keysSecretCounters(napi_env env, napi_callback_info info) {
  uint64_t made = 0, freed = 0, unwiped = 0;
  keysOf(args(env, info)).secretCounters(&made, &freed, &unwiped);
  napi_value result = nullptr;
  napi_value value = nullptr;
  CHECK_OK(napi_create_object(env, &result));
  CHECK_OK(napi_create_double(env, static_cast<double>(made), &value));
  CHECK_OK(napi_set_named_property(env, result, "made", value));
  CHECK_OK(napi_create_double(env, static_cast<double>(freed), &value));
  CHECK_OK(napi_set_named_property(env, result, "freed", value));
  CHECK_OK(napi_create_double(env, static_cast<double>(unwiped), &value));
  CHECK_OK(napi_set_named_property(env, result, "unwiped", value));
  return result;
}

// keys(path): the controls of the tavrin-keys add-on loaded from `path`.
napi_value keys(napi_env env, napi_callback_info info) {
  Args a = args(env, info);
  std::string path;
  if (a.argc < 1 || !text(env, a.argv[0], path)) return fail(env, "keys(path)");
  void* handle = loaded(path);
  if (!handle) return fail(env, "the keys add-on is not loaded: " + path);
  auto* api = new KeysApi{};
  if (!find(handle, "tavrin_keys_test_reset", api->reset) ||
      !find(handle, "tavrin_keys_test_record", api->record) ||
      !find(handle, "tavrin_keys_test_set_entitlement_string", api->setString) ||
      !find(handle, "tavrin_keys_test_set_entitlement_array", api->setArray) ||
      !find(handle, "tavrin_keys_test_set_entitlement_other", api->setOther) ||
      !find(handle, "tavrin_keys_test_set_locked", api->setLocked) ||
      !find(handle, "tavrin_keys_test_script_presence", api->scriptPresence) ||
      !find(handle, "tavrin_keys_test_script_owner", api->scriptOwner) ||
      !find(handle, "tavrin_keys_test_hold_answers", api->holdAnswers) ||
      !find(handle, "tavrin_keys_test_refuse_next_job", api->refuseNextJob) ||
      !find(handle, "tavrin_keys_test_fail_next", api->failNext) ||
      !find(handle, "tavrin_keys_test_fail_random", api->failRandom) ||
      !find(handle, "tavrin_keys_test_calls", api->calls) ||
      !find(handle, "tavrin_keys_test_items", api->items) ||
      !find(handle, "tavrin_keys_test_prompts", api->prompts) ||
      !find(handle, "tavrin_keys_test_make_error", api->makeError) ||
      !find(handle, "tavrin_keys_test_secret_counters", api->secretCounters)) {
    delete api;
    return fail(env, "the keys add-on lacks its test entry points");
  }
  napi_value object = nullptr;
  CHECK_OK(napi_create_object(env, &object));
  if (!define(env, object, "reset", keysReset, api) || !define(env, object, "record", keysRecord, api) ||
      !define(env, object, "setEntitlement", keysSetEntitlement, api) ||
      !define(env, object, "lock", keysLock, api) ||
      !define(env, object, "scriptPresence", keysScriptPresence, api) ||
      !define(env, object, "scriptOwner", keysScriptOwner, api) ||
      !define(env, object, "holdAnswers", keysHoldAnswers, api) ||
      !define(env, object, "refuseNextJob", keysRefuseNextJob, api) ||
      !define(env, object, "failNext", keysFailNext, api) ||
      !define(env, object, "failRandom", keysFailRandom, api) ||
      !define(env, object, "calls", keysCalls, api) || !define(env, object, "items", keysItems, api) ||
      !define(env, object, "prompts", keysPrompts, api) ||
      !define(env, object, "makeError", keysMakeError, api) ||
      !define(env, object, "secretCounters", keysSecretCounters, api)) {
    return nullptr;
  }
  return object;  // `api` lives as long as the process, like the add-on it points into
}

// ---- gesture -----------------------------------------------------------------------------------

struct GestureApi {
  decltype(&tavrin_gesture_test_scroll) scroll;
  decltype(&tavrin_gesture_test_monitor_count) monitorCount;
};

GestureApi& gestureOf(const Args& a) {
  return *static_cast<GestureApi*>(a.data);
}

// scroll({phase, momentum, dx, dy, precise, timestamp, x, y, window: {number, x, y, height,
// flipped}}): true when the event was consumed.
napi_value gestureScroll(napi_env env, napi_callback_info info) {
  Args a = args(env, info);
  if (a.argc < 1) return fail(env, "scroll(event)");
  napi_value e = a.argv[0];
  TavrinTestScroll event{};
  event.phase = static_cast<uint32_t>(number(env, e, "phase"));
  event.momentum = static_cast<uint32_t>(number(env, e, "momentum"));
  event.dx = number(env, e, "dx");
  event.dy = number(env, e, "dy");
  event.precise = truth(env, e, "precise") ? 1 : 0;
  event.timestamp = number(env, e, "timestamp");
  event.x = number(env, e, "x");
  event.y = number(env, e, "y");
  bool hasWindow = false;
  CHECK_OK(napi_has_named_property(env, e, "window", &hasWindow));
  if (hasWindow) {
    napi_value w = nullptr;
    CHECK_OK(napi_get_named_property(env, e, "window", &w));
    event.hasWindow = 1;
    event.window = static_cast<int64_t>(number(env, w, "number"));
    event.contentX = number(env, w, "x");
    event.contentY = number(env, w, "y");
    event.contentHeight = number(env, w, "height");
    event.flipped = truth(env, w, "flipped") ? 1 : 0;
  }
  napi_value result = nullptr;
  CHECK_OK(napi_get_boolean(env, gestureOf(a).scroll(&event) == 1, &result));
  return result;
}

napi_value gestureMonitors(napi_env env, napi_callback_info info) {
  napi_value result = nullptr;
  CHECK_OK(
      napi_create_uint32(env, static_cast<uint32_t>(gestureOf(args(env, info)).monitorCount()), &result));
  return result;
}

// gesture(path): the controls of the tavrin-gesture add-on loaded from `path`.
napi_value gesture(napi_env env, napi_callback_info info) {
  Args a = args(env, info);
  std::string path;
  if (a.argc < 1 || !text(env, a.argv[0], path)) return fail(env, "gesture(path)");
  void* handle = loaded(path);
  if (!handle) return fail(env, "the gesture add-on is not loaded: " + path);
  auto* api = new GestureApi{};
  if (!find(handle, "tavrin_gesture_test_scroll", api->scroll) ||
      !find(handle, "tavrin_gesture_test_monitor_count", api->monitorCount)) {
    delete api;
    return fail(env, "the gesture add-on lacks its test entry points");
  }
  napi_value object = nullptr;
  CHECK_OK(napi_create_object(env, &object));
  if (!define(env, object, "scroll", gestureScroll, api) ||
      !define(env, object, "monitors", gestureMonitors, api)) {
    return nullptr;
  }
  return object;
}

// ---- both --------------------------------------------------------------------------------------

// moduleApiVersion(path): what the loaded add-on at `path` tells Node about its API version.
napi_value moduleApiVersion(napi_env env, napi_callback_info info) {
  Args a = args(env, info);
  std::string path;
  if (a.argc < 1 || !text(env, a.argv[0], path)) return fail(env, "moduleApiVersion(path)");
  void* handle = loaded(path);
  if (!handle) return fail(env, "not loaded: " + path);
  int32_t (*version)() = nullptr;
  if (!find(handle, "node_api_module_get_api_version_v1", version)) return fail(env, "no API version symbol");
  napi_value result = nullptr;
  CHECK_OK(napi_create_int32(env, version(), &result));
  return result;
}

}  // namespace

NAPI_MODULE_INIT() {
  if (!define(env, exports, "keys", keys, nullptr) || !define(env, exports, "gesture", gesture, nullptr) ||
      !define(env, exports, "moduleApiVersion", moduleApiVersion, nullptr)) {
    return nullptr;
  }
  return exports;
}
