// Requests refused for want of the screen, kept under a token so that the host can send them again
// once the user granted the screen, and refused when they no longer hold.
#pragma once

#include <map>
#include <string>

#include "main/Fail.h"
#include "platform/Json.h"

namespace tavrin::PreparedInput {

struct Entry {
  double at = 0;  // wall-clock seconds of saving
};

struct State {
  std::map<std::string, Entry> entries;  // by prepared token
};

State& state();

// The one failure of a resent request that no longer holds; nothing was delivered.
Fail failure();

// Last begin hook: a request carrying "prepared" must name a stored entry that still holds.
void validate(const platform::Json& request);
// Stores `request` with a snapshot of its target's current state under a new token and returns
// the token; throws when no snapshot can be taken.
std::string save(const platform::Json& request);
// Forgets the entry named by the request's "prepared", if any.
void discard(const platform::Json& request);

}  // namespace tavrin::PreparedInput
