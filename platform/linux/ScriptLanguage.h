// Our own small script language, standing in for the platform's: commands of an application's
// dictionary (get, set, count, exists, make, delete and the dictionary's own), references, texts,
// numbers, lists and records, variables, repeat loops, if and return. It has no scripting
// additions: no shell, files, URLs, dialogs or delays, and no way to load or run other scripts.
// Its only way out is an event through the component's send procedure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Scripting.h"

namespace platform::script {

// How deep constructs may nest (blocks, lists, records, parentheses, references); deeper source
// is a compile error rather than a deep recursion.
inline constexpr size_t kMaxNesting = 96;

// What one run may build, far above what a script of an application's dictionary needs and far
// below the process's stack and memory; beyond any of them the run fails with kMemFull and a
// message naming the bound. A deeper value would make copying, comparing or printing it recurse
// past the stack; the others keep one short loop from taking the memory of the machine.
inline constexpr size_t kMaxText = size_t(4) << 20;        // bytes of one text
inline constexpr size_t kMaxMembers = 100'000;             // of one list or record
inline constexpr size_t kMaxDepth = 256;                   // lists and records inside each other
inline constexpr uint64_t kMaxHeld = uint64_t(128) << 20;  // bytes of all values the run holds at once

// The scripting service over `events`, offering the language "AppleScript".
std::unique_ptr<Scripting> ownScripting(Events& events);

}  // namespace platform::script
