// Pieces of the keychain add-on that its test entry points reach as well.
#pragma once

#include <node_api.h>

#include <cstdint>

namespace tavrin::keys {

// A keychain Error: message "<text> (OSStatus <status>)", "code" from the status, "status" as a
// 32-bit integer. nullptr when it could not be made.
napi_value makeError(napi_env env, int32_t status, const char* text);

// The next job that read or ownerAuth queues is refused, as when Node cannot take it.
void refuseNextJob();

// Puts the add-on's seven methods on `exports`.
napi_value defineMethods(napi_env env, napi_value exports);

}  // namespace tavrin::keys
