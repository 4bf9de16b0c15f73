// Plain C entry points that steer the add-on's stand-ins from a test. They are not part of the
// JavaScript interface: only a test's own native module reaches them, through the dynamic linker.
#pragma once

#include <node_api.h>

#include <stddef.h>
#include <stdint.h>

#ifndef TAVRIN_TEST_API
#define TAVRIN_TEST_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Back to a fresh process: no items, no entitlements, unlocked, nothing scripted or failing.
// Recording and holding answers stay as set.
TAVRIN_TEST_API void tavrin_keys_test_reset(void);
// While on, the stand-ins log their keychain calls and prompts for the reports below. Off in a
// fresh process, so the shipped module keeps no log.
TAVRIN_TEST_API void tavrin_keys_test_record(int on);
TAVRIN_TEST_API void tavrin_keys_test_set_entitlement_string(const char* name, const char* value);
// An array entitlement; a null member stands for a member that is not a string.
TAVRIN_TEST_API void tavrin_keys_test_set_entitlement_array(const char* name, const char* const* members,
                                                            size_t count);
// An entitlement whose value is neither a string nor an array.
TAVRIN_TEST_API void tavrin_keys_test_set_entitlement_other(const char* name);
TAVRIN_TEST_API void tavrin_keys_test_set_locked(int locked);
// The answer of the next presence prompt: 0 allowed, -128 cancelled, -25293 failed.
TAVRIN_TEST_API void tavrin_keys_test_script_presence(int32_t status);
// The next owner check: 1 passes, 0 fails, -1 the device has none.
TAVRIN_TEST_API void tavrin_keys_test_script_owner(int32_t result);
// While on, prompts are shown (and logged) but their answers held back; off gives them, in order.
TAVRIN_TEST_API void tavrin_keys_test_hold_answers(int on);
// The next job that read or ownerAuth queues is refused, as when Node cannot take it.
TAVRIN_TEST_API void tavrin_keys_test_refuse_next_job(void);
// The next keychain call of kind `op` answers `status`.
TAVRIN_TEST_API void tavrin_keys_test_fail_next(const char* op, int32_t status);
TAVRIN_TEST_API void tavrin_keys_test_fail_random(int on);
// Newline-separated reports; each stays valid until the next call of the same function.
TAVRIN_TEST_API const char* tavrin_keys_test_calls(void);
TAVRIN_TEST_API const char* tavrin_keys_test_items(void);
TAVRIN_TEST_API const char* tavrin_keys_test_prompts(void);
// The add-on's own keychain Error for `status` and `text`.
TAVRIN_TEST_API napi_value tavrin_keys_test_make_error(napi_env env, int32_t status, const char* text);
TAVRIN_TEST_API void tavrin_keys_test_secret_counters(uint64_t* made, uint64_t* freed, uint64_t* unwiped);

#ifdef __cplusplus
}
#endif
