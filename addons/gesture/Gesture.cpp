// tavrin-gesture: reports the scroll-wheel events of the host's own windows to a JavaScript
// callback and, once asked, swallows the rest of the gesture in progress.
#include <node_api.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#include "ScrollMonitor.h"

namespace tavrin::gesture {
namespace {

constexpr uint32_t kPhaseBegan = 1;
constexpr uint32_t kPhaseMayBegin = 32;
constexpr uint32_t kMomentumEnded = 8;

// One scroll event on its way from the UI thread to the JavaScript thread.
struct Record {
  uint32_t phase = 0;
  uint32_t momentum = 0;
  double dx = 0;
  double dy = 0;
  double x = 0;
  double y = 0;
  double t = 0;
  int64_t win = 0;
  bool precise = false;
};

// Marks the cleanup hook of one start, so that a hook left behind by an earlier start never
// stops a later one.
struct HookTag {};

struct Started {
  napi_env env = nullptr;
  ScrollMonitor::Token monitor = 0;
  napi_threadsafe_function tsfn = nullptr;
  HookTag* hook = nullptr;
};

std::mutex gLock;  // guards gStarted and gLastStart; never taken by the handler
Started gStarted;
std::atomic<bool> gSwallowing{false};

// Each start is numbered, and its function carries the number as its context. Records still queued
// when a stop comes are delivered by Node all the same; they find another number live here and are
// dropped, so no callback runs once stop() has returned.
uintptr_t gLastStart = 0;
std::atomic<uintptr_t> gLive{0};  // the start whose callback is wanted; 0 when stopped

void deliver(napi_env env, napi_value callback, void* context, void* data) {
  std::unique_ptr<Record> record(static_cast<Record*>(data));
  if (!env || !callback) return;  // the function is being torn down
  if (reinterpret_cast<uintptr_t>(context) != gLive.load()) return;

  napi_value object = nullptr;
  if (napi_create_object(env, &object) != napi_ok) return;
  // The callback sees the properties in this order.
  const char* const names[] = {"phase", "momentum", "dx", "dy", "x", "y", "t", "win", "precise"};
  napi_value values[9] = {};
  napi_create_uint32(env, record->phase, &values[0]);
  napi_create_uint32(env, record->momentum, &values[1]);
  napi_create_double(env, record->dx, &values[2]);
  napi_create_double(env, record->dy, &values[3]);
  napi_create_double(env, record->x, &values[4]);
  napi_create_double(env, record->y, &values[5]);
  napi_create_double(env, record->t, &values[6]);
  napi_create_int64(env, record->win, &values[7]);
  napi_get_boolean(env, record->precise, &values[8]);
  for (size_t i = 0; i < 9; ++i) {
    if (!values[i] || napi_set_named_property(env, object, names[i], values[i]) != napi_ok) return;
  }

  napi_value self = nullptr;
  napi_get_undefined(env, &self);
  napi_call_function(env, self, callback, 1, &object, nullptr);
}

// On the host's UI thread, for every scroll event of its windows. Never blocks.
bool handle(napi_threadsafe_function tsfn, const ScrollEvent& event) {
  if (event.phase == kPhaseMayBegin || event.phase == kPhaseBegan ||
      (event.phase == 0 && event.momentumPhase == 0)) {
    gSwallowing.store(false);
  }

  if (auto* record = new (std::nothrow) Record{}) {
    if (event.window) {
      Point local = scrollMonitor().toContentView(*event.window, {event.x, event.y});
      record->x = local.x;
      record->y = event.window->contentFlipped ? local.y : event.window->contentHeight - local.y;
      record->win = event.window->number;
    } else {
      record->x = event.x;
      record->y = event.y;
    }
    record->phase = event.phase;
    record->momentum = event.momentumPhase;
    record->dx = event.deltaX;
    record->dy = event.deltaY;
    record->t = event.timestamp * 1000;
    record->precise = event.preciseDeltas;
    if (napi_call_threadsafe_function(tsfn, record, napi_tsfn_nonblocking) != napi_ok) delete record;
  }

  // The event that ends the momentum is still swallowed; the next one is not.
  return event.momentumPhase == kMomentumEnded ? gSwallowing.exchange(false) : gSwallowing.load();
}

// Call with gLock held.
void stopLocked() {
  gLive.store(0);
  if (gStarted.monitor) scrollMonitor().removeMonitor(gStarted.monitor);
  if (gStarted.tsfn) napi_release_threadsafe_function(gStarted.tsfn, napi_tsfn_release);
  gStarted = {};
}

// The environment that started the monitor is going away with the monitor still in place: the
// handler must not outlive the function it queues to.
void onEnvironmentExit(void* arg) {
  auto* tag = static_cast<HookTag*>(arg);
  {
    std::lock_guard lock(gLock);
    if (gStarted.hook == tag) {
      gLive.store(0);
      if (gStarted.monitor) scrollMonitor().removeMonitor(gStarted.monitor);
      // Node closes the function itself during this teardown.
      gStarted = {};
      gSwallowing.store(false);
    }
  }
  delete tag;
}

napi_value start(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value callback = nullptr;
  if (napi_get_cb_info(env, info, &argc, &callback, nullptr, nullptr) != napi_ok) return nullptr;

  std::lock_guard lock(gLock);
  if (gStarted.monitor || argc < 1) return nullptr;

  napi_value name = nullptr;
  napi_threadsafe_function tsfn = nullptr;
  const uintptr_t number = ++gLastStart;
  if (napi_create_string_utf8(env, "tavrin-gesture", NAPI_AUTO_LENGTH, &name) != napi_ok ||
      napi_create_threadsafe_function(env, callback, nullptr, name, 0, 1, nullptr, nullptr,
                                      reinterpret_cast<void*>(number), deliver, &tsfn) != napi_ok) {
    return nullptr;
  }
  // Watching gestures is no reason to keep the host's event loop alive.
  napi_unref_threadsafe_function(env, tsfn);

  ScrollMonitor::Token monitor = 0;
  try {
    monitor = scrollMonitor().addLocalMonitor(
        kScrollWheelMask, [tsfn](const ScrollEvent& event) { return handle(tsfn, event); });
  } catch (...) {
    monitor = 0;
  }
  if (!monitor) {
    napi_release_threadsafe_function(tsfn, napi_tsfn_release);
    return nullptr;
  }
  auto* hook = new (std::nothrow) HookTag{};
  if (hook && napi_add_env_cleanup_hook(env, onEnvironmentExit, hook) != napi_ok) {
    delete hook;
    hook = nullptr;
  }
  gStarted = Started{env, monitor, tsfn, hook};
  // Nothing queued under this start is delivered before this thread returns to its loop.
  gLive.store(number);
  return nullptr;
}

napi_value swallow(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value flag = nullptr;
  bool on = false;
  if (napi_get_cb_info(env, info, &argc, &flag, nullptr, nullptr) == napi_ok && argc >= 1) {
    napi_valuetype type = napi_undefined;
    if (napi_typeof(env, flag, &type) == napi_ok && type == napi_boolean) napi_get_value_bool(env, flag, &on);
  }
  gSwallowing.store(on);
  return nullptr;
}

napi_value stop(napi_env env, napi_callback_info) {
  std::lock_guard lock(gLock);
  if (gStarted.hook && gStarted.env == env) {
    napi_remove_env_cleanup_hook(env, onEnvironmentExit, gStarted.hook);
    delete gStarted.hook;
  }
  // A hook registered by another environment stays there and finds nothing to stop.
  stopLocked();
  gSwallowing.store(false);
  return nullptr;
}

}  // namespace

napi_value defineMethods(napi_env env, napi_value exports) {
  const napi_property_descriptor methods[] = {
      {"start", nullptr, start, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"swallow", nullptr, swallow, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"stop", nullptr, stop, nullptr, nullptr, nullptr, napi_default, nullptr},
  };
  if (napi_define_properties(env, exports, sizeof methods / sizeof methods[0], methods) != napi_ok)
    return nullptr;
  return exports;
}

}  // namespace tavrin::gesture

NAPI_MODULE_INIT() {
  return tavrin::gesture::defineMethods(env, exports);
}
