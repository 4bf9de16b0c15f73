// Our own small script language, standing in for the platform's: commands of an application's
// dictionary (get, set, count, exists, make, delete and the dictionary's own), references, texts,
// numbers, lists and records, variables, repeat loops, if and return. It has no scripting
// additions: no shell, files, URLs, dialogs or delays, and no way to load or run other scripts.
// Its only way out is an event through the component's send procedure.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/Scripting.h"

namespace platform::script {

// How deep constructs may nest (blocks, lists, records, parentheses, references); deeper source
// is a compile error rather than a deep recursion.
inline constexpr size_t kMaxNesting = 96;

// The scripting service over `events`, offering the language "AppleScript".
std::unique_ptr<Scripting> ownScripting(Events& events);

}  // namespace platform::script
