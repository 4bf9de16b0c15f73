// Requests refused for want of the screen, kept under a token so that the host can send them again
// once the user granted the screen, and refused when they no longer hold: another request under
// the token, an expired token, or targets that changed in between.
//
// Main thread only. What is kept never leaves the process and holds no text of the request: its
// binding is a digest keyed with a secret made once per process, so a saved request that carries
// a password cannot be recovered or guessed from it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "main/Fail.h"
#include "platform/Accessibility.h"
#include "platform/Json.h"

namespace tavrin::PreparedInput {

// Entries kept at most, and how long each may be sent again, in seconds.
inline constexpr size_t MAX_ENTRIES = 128;
inline constexpr double LIFETIME = 1200;
// Identities appended at most for one named element and its walked descendants.
inline constexpr size_t WALK_LIMIT = 160;
// A picture patch: PATCH_SIDE × PATCH_SIDE points around a point, as PATCH_SIDE² RGBA pixels.
inline constexpr int PATCH_SIDE = 48;
inline constexpr size_t PATCH_BYTES = size_t(PATCH_SIDE) * PATCH_SIDE * 4;

// Request keys that may differ between the refused request and the one sent again.
inline constexpr std::string_view UNBOUND[] = {
    "id", "screen", "resume", "keep", "screenReason", "prepared", "pointer", "pointerForeground",
    "sharingLease", "observation",
};

// What a request's targets looked like.
struct State {
  pid_t pid = 0;
  std::vector<platform::ax::Element> windows;   // each once, in the order first touched
  std::vector<platform::ax::Element> elements;  // named elements and the focused one, in order
  std::string signature;                        // digest() of the signature parts
  std::vector<std::vector<uint8_t>> pixels;     // one patch per coordinate target
};

struct Entry {
  std::string binding;
  State state;
  double at = 0;  // uptime seconds of saving: a monotonic clock, so clock changes bend no age
};

struct Stored {
  std::map<std::string, Entry> entries;  // by prepared token
};

Stored& state();

// The one failure of a resent request that no longer holds; nothing was delivered.
Fail failure();

// The keyed digest (HMAC-SHA-256, with a random key made once per process) of the UTF-8 bytes of
// `text`, as 64 lower-case hexadecimal digits.
std::string digest(std::string_view text);

// The digest of the request's JSON text without the UNBOUND keys.
std::string binding(const platform::Json& request);

// The request's targets as they are now. Throws what resolving them throws, and failure() where a
// target stopped answering or a patch cannot be taken.
State snapshot(const platform::Json& request);

// PATCH_BYTES bytes, R, G, B, A row by row, premultiplied: the window's picture around the screen
// point, PATCH_SIDE points square, a square cut at the picture's edge stretched to fill it.
// Throws failure() for a window without number or size and a square wholly outside the picture,
// and what the capture throws.
std::vector<uint8_t> patch(const platform::ax::Element& window, platform::ax::Point point);

// Whether a fresh state still matches a saved one: same process, windows, elements and signature,
// and patches of the same non-zero length that differ by at most 2 a byte on average.
bool matches(const State& saved, const State& fresh);

// Last begin hook: a request carrying "prepared" must name a stored entry that still holds; when
// it does not, the entry is removed and failure() thrown.
void validate(const platform::Json& request);
// Stores `request` with a snapshot of its targets under a new token and returns the token; throws
// what the snapshot throws, and then nothing is stored.
std::string save(const platform::Json& request);
// Forgets the entry named by the request's "prepared", if any.
void discard(const platform::Json& request);

}  // namespace tavrin::PreparedInput
