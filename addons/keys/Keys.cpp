// tavrin-keys: keeps the host's saved-password lock key in a keychain item that only the user's
// presence unlocks, and runs the plain device-owner check.
#include "Keys.h"

#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "Message.h"
#include "Services.h"
#include "common/OneShot.h"

namespace tavrin::keys {
namespace {

constexpr size_t kKeySize = 32;
constexpr const char* kLabel = "Tavrin saved passwords lock";

constexpr const char* kTooFewArguments = "인자가 모자란다";
constexpr const char* kTargetNotText = "서비스 · 계정 · 그룹은 글이어야 한다";
constexpr const char* kReadNotText = "서비스 · 계정 · 그룹 · 까닭은 글이어야 한다";
constexpr const char* kReasonNotText = "까닭은 글이어야 한다";
constexpr const char* kOutOfMemory = "메모리가 모자란다";
constexpr const char* kCannotRead = "열쇠를 못 꺼냈다";

void throwKeychainError(napi_env env, int32_t status, const char* text) {
  if (napi_value error = makeError(env, status, text)) napi_throw(env, error);
}

napi_value undefinedValue(napi_env env) {
  napi_value value = nullptr;
  napi_get_undefined(env, &value);
  return value;
}

// An Error with a message only.
napi_value plainError(napi_env env, const char* text) {
  napi_value message = nullptr;
  napi_value error = nullptr;
  if (napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &message) != napi_ok ||
      napi_create_error(env, nullptr, message, &error) != napi_ok) {
    return nullptr;
  }
  return error;
}

// The JavaScript string `value` as UTF-8; false when it is not a string.
bool readText(napi_env env, napi_value value, std::string& out) {
  size_t length = 0;
  if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) return false;
  out.resize(length);
  return napi_get_value_string_utf8(env, value, out.data(), length + 1, &length) == napi_ok;
}

// Service, account and group from the first three arguments; an empty group means no group.
bool readTarget(napi_env env, const napi_value* argv, Query& query) {
  std::string group;
  if (!readText(env, argv[0], query.service) || !readText(env, argv[1], query.account) ||
      !readText(env, argv[2], group)) {
    napi_throw_type_error(env, nullptr, kTargetNotText);
    return false;
  }
  if (!group.empty()) query.group = std::move(group);
  return true;
}

// Reads up to `count` arguments into `argv`; false (a TypeError thrown) when fewer were given.
bool readArguments(napi_env env, napi_callback_info info, size_t count, napi_value* argv) {
  size_t given = count;
  if (napi_get_cb_info(env, info, &given, argv, nullptr, nullptr) != napi_ok) return false;
  if (given < count) {
    napi_throw_type_error(env, nullptr, kTooFewArguments);
    return false;
  }
  return true;
}

// ---- appIdentifier, accessGroups --------------------------------------------------------------

napi_value appIdentifier(napi_env env, napi_callback_info) {
  Entitlement value = hostProcess().entitlement(kAppIdentifierEntitlement);
  napi_value result = nullptr;
  if (value.kind == Entitlement::Kind::string) {
    napi_create_string_utf8(env, value.text.data(), value.text.size(), &result);
  } else {
    napi_get_null(env, &result);
  }
  return result;
}

napi_value accessGroups(napi_env env, napi_callback_info) {
  Entitlement value = hostProcess().entitlement(kAccessGroupsEntitlement);
  napi_value result = nullptr;
  if (napi_create_array(env, &result) != napi_ok) return nullptr;
  if (value.kind != Entitlement::Kind::array) return result;
  uint32_t index = 0;
  for (const auto& member : value.members) {
    if (!member) continue;
    napi_value text = nullptr;
    if (napi_create_string_utf8(env, member->data(), member->size(), &text) != napi_ok ||
        napi_set_element(env, result, index++, text) != napi_ok) {
      return nullptr;
    }
  }
  return result;
}

// ---- create -------------------------------------------------------------------------------------

napi_value create(napi_env env, napi_callback_info info) {
  napi_value argv[3];
  Query query;
  if (!readArguments(env, info, 3, argv) || !readTarget(env, argv, query)) return nullptr;

  Item item;
  item.query = std::move(query);
  item.label = kLabel;
  if (store().makeAccessControl(item.access) != status::kOk) {
    throwKeychainError(env, status::kParam, "사람 확인 조건을 못 만들었다");
    return nullptr;
  }
  item.value = SecretBytes(kKeySize);
  if (item.value.empty()) {
    napi_throw_error(env, nullptr, kOutOfMemory);
    return nullptr;
  }
  if (!hostProcess().randomBytes(item.value.data(), kKeySize)) {
    throwKeychainError(env, status::kInternalComponent, "열쇠를 못 만들었다");
    return nullptr;
  }
  // One replace rather than a delete and an add: a failed add must not cost the host the key
  // that still guards its saved passwords.
  int32_t added = store().replace(item);
  if (added != status::kOk) {
    item.value.clear();
    throwKeychainError(env, added, "키체인에 열쇠를 못 넣었다");
    return nullptr;
  }
  napi_value buffer = nullptr;
  napi_status copied = napi_create_buffer_copy(env, kKeySize, item.value.data(), nullptr, &buffer);
  item.value.clear();
  if (copied != napi_ok) {
    napi_throw_error(env, nullptr, kOutOfMemory);
    return nullptr;
  }
  return buffer;
}

// ---- read ---------------------------------------------------------------------------------------

struct ReadJob {
  napi_async_work work = nullptr;
  napi_deferred deferred = nullptr;
  Query query;
  std::string reason;
  int32_t status = 0;
  SecretBytes key;
};

void executeRead(napi_env, void* data) {
  auto* job = static_cast<ReadJob*>(data);
  try {
    AuthContext auth{.reason = job->reason, .interactionAllowed = true};
    job->status = store().copyValue(job->query, auth, job->key);
  } catch (...) {
    job->status = status::kAllocate;
  }
  if (job->status != status::kOk) job->key.clear();
}

void settle(napi_env env, napi_deferred deferred, bool resolve, napi_value value) {
  if (!value) value = undefinedValue(env);
  if (resolve) {
    napi_resolve_deferred(env, deferred, value);
  } else {
    napi_reject_deferred(env, deferred, value);
  }
}

void completeRead(napi_env env, napi_status workStatus, void* data) {
  std::unique_ptr<ReadJob> job(static_cast<ReadJob*>(data));
  if (workStatus != napi_ok) {
    settle(env, job->deferred, false,
           makeError(env, job->status ? job->status : status::kDecode, kCannotRead));
  } else if (job->status != status::kOk) {
    settle(env, job->deferred, false, makeError(env, job->status, kCannotRead));
  } else if (!job->key.empty()) {
    napi_value buffer = nullptr;
    if (napi_create_buffer_copy(env, job->key.size(), job->key.data(), nullptr, &buffer) == napi_ok) {
      settle(env, job->deferred, true, buffer);
    } else {
      settle(env, job->deferred, false, plainError(env, kOutOfMemory));
    }
  } else {
    settle(env, job->deferred, false, makeError(env, status::kDecode, kCannotRead));
  }
  job->key.clear();
  napi_delete_async_work(env, job->work);
}

std::atomic<bool> gRefuseNextJob{false};

// How a promise is settled when its job never ran.
using Unqueued = void (*)(napi_env env, napi_deferred deferred);

// Makes the promise and queues `job` on the worker pool; the job's completion frees it. When
// the work cannot be queued the job is freed here and `unqueued` settles the promise.
template <typename Job>
napi_value queueJob(napi_env env, std::unique_ptr<Job> job, const char* name,
                    napi_async_execute_callback execute, napi_async_complete_callback complete,
                    Unqueued unqueued) {
  napi_value promise = nullptr;
  napi_value resource = nullptr;
  if (napi_create_promise(env, &job->deferred, &promise) != napi_ok) {
    napi_throw_error(env, nullptr, kOutOfMemory);
    return nullptr;
  }
  if (napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &resource) != napi_ok ||
      napi_create_async_work(env, nullptr, resource, execute, complete, job.get(), &job->work) != napi_ok ||
      gRefuseNextJob.exchange(false) || napi_queue_async_work(env, job->work) != napi_ok) {
    if (job->work) napi_delete_async_work(env, job->work);
    unqueued(env, job->deferred);
    return promise;
  }
  job.release();  // the completion frees it
  return promise;
}

napi_value read(napi_env env, napi_callback_info info) {
  napi_value argv[4];
  if (!readArguments(env, info, 4, argv)) return nullptr;
  std::unique_ptr<ReadJob> job(new (std::nothrow) ReadJob{});
  if (!job) {
    napi_throw_error(env, nullptr, kOutOfMemory);
    return nullptr;
  }
  std::string group;
  if (!readText(env, argv[0], job->query.service) || !readText(env, argv[1], job->query.account) ||
      !readText(env, argv[2], group) || !readText(env, argv[3], job->reason)) {
    napi_throw_type_error(env, nullptr, kReadNotText);
    return nullptr;
  }
  if (!group.empty()) job->query.group = std::move(group);
  return queueJob(env, std::move(job), "tavrin-keys.read", executeRead, completeRead,
                  [](napi_env env, napi_deferred deferred) {
                    settle(env, deferred, false, plainError(env, kOutOfMemory));
                  });
}

// ---- exists, remove -----------------------------------------------------------------------------

napi_value exists(napi_env env, napi_callback_info info) {
  napi_value argv[3];
  Query query;
  if (!readArguments(env, info, 3, argv) || !readTarget(env, argv, query)) return nullptr;
  // Attributes only, and no prompt: the user is never asked just to learn that the key is there.
  AuthContext auth{.reason = {}, .interactionAllowed = false};
  int32_t found = store().findAttributes(query, auth);
  if (found == status::kMissingEntitlement) {
    throwKeychainError(env, found, "키체인 권한이 없다");
    return nullptr;
  }
  napi_value result = nullptr;
  napi_get_boolean(env, found == status::kOk || found == status::kInteractionNotAllowed, &result);
  return result;
}

napi_value remove(napi_env env, napi_callback_info info) {
  napi_value argv[3];
  Query query;
  if (!readArguments(env, info, 3, argv) || !readTarget(env, argv, query)) return nullptr;
  int32_t removed = store().remove(query);
  if (removed != status::kOk && removed != status::kItemNotFound) {
    throwKeychainError(env, removed, "열쇠를 못 지웠다");
    return nullptr;
  }
  napi_value result = nullptr;
  napi_get_boolean(env, removed == status::kOk, &result);
  return result;
}

// ---- ownerAuth ----------------------------------------------------------------------------------

struct OwnerJob {
  napi_async_work work = nullptr;
  napi_deferred deferred = nullptr;
  std::string reason;
  int32_t result = 0;  // 1 passed, 0 failed, -1 no owner check on this device
};

void executeOwner(napi_env, void* data) {
  auto* job = static_cast<OwnerJob*>(data);
  try {
    Agent& checks = agent();
    if (!checks.canCheckOwner()) {
      job->result = -1;
      return;
    }
    OneShot<bool> passed;
    checks.checkOwner(job->reason, passed.giver());
    job->result = passed.wait() ? 1 : 0;
  } catch (...) {
    job->result = -1;
  }
}

void completeOwner(napi_env env, napi_status workStatus, void* data) {
  std::unique_ptr<OwnerJob> job(static_cast<OwnerJob*>(data));
  napi_value value = nullptr;
  if (workStatus != napi_ok || job->result < 0) {
    napi_get_null(env, &value);
  } else {
    napi_get_boolean(env, job->result == 1, &value);
  }
  settle(env, job->deferred, true, value);
  napi_delete_async_work(env, job->work);
}

napi_value ownerAuth(napi_env env, napi_callback_info info) {
  napi_value argv[1];
  if (!readArguments(env, info, 1, argv)) return nullptr;
  std::unique_ptr<OwnerJob> job(new (std::nothrow) OwnerJob{});
  if (!job) {
    napi_throw_error(env, nullptr, kOutOfMemory);
    return nullptr;
  }
  if (!readText(env, argv[0], job->reason)) {
    napi_throw_type_error(env, nullptr, kReasonNotText);
    return nullptr;
  }
  // Never rejected: a check that could not even be queued answers as a device without one.
  return queueJob(env, std::move(job), "tavrin-keys.ownerAuth", executeOwner, completeOwner,
                  [](napi_env env, napi_deferred deferred) {
                    napi_value none = nullptr;
                    napi_get_null(env, &none);
                    settle(env, deferred, true, none);
                  });
}

// A C++ exception must never cross into Node; the only one expected is a failed allocation.
template <napi_value (*Method)(napi_env, napi_callback_info)>
napi_value guarded(napi_env env, napi_callback_info info) {
  try {
    return Method(env, info);
  } catch (...) {
    napi_throw_error(env, nullptr, kOutOfMemory);
    return nullptr;
  }
}

}  // namespace

void refuseNextJob() {
  gRefuseNextJob.store(true);
}

napi_value makeError(napi_env env, int32_t status, const char* text) {
  std::string message = statusMessage(text, status);
  napi_value messageValue = nullptr;
  napi_value codeValue = nullptr;
  napi_value statusValue = nullptr;
  napi_value error = nullptr;
  if (napi_create_string_utf8(env, message.data(), message.size(), &messageValue) != napi_ok ||
      napi_create_string_utf8(env, statusCode(status), NAPI_AUTO_LENGTH, &codeValue) != napi_ok ||
      napi_create_error(env, codeValue, messageValue, &error) != napi_ok ||
      napi_create_int32(env, status, &statusValue) != napi_ok ||
      napi_set_named_property(env, error, "status", statusValue) != napi_ok) {
    return nullptr;
  }
  return error;
}

napi_value defineMethods(napi_env env, napi_value exports) {
  const napi_property_descriptor methods[] = {
      {"appIdentifier", nullptr, guarded<appIdentifier>, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"accessGroups", nullptr, guarded<accessGroups>, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"create", nullptr, guarded<create>, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"read", nullptr, guarded<read>, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"exists", nullptr, guarded<exists>, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"remove", nullptr, guarded<remove>, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"ownerAuth", nullptr, guarded<ownerAuth>, nullptr, nullptr, nullptr, napi_default, nullptr},
  };
  if (napi_define_properties(env, exports, sizeof methods / sizeof methods[0], methods) != napi_ok)
    return nullptr;
  return exports;
}

}  // namespace tavrin::keys

NAPI_MODULE_INIT() {
  return tavrin::keys::defineMethods(env, exports);
}
