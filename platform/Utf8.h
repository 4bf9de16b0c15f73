// UTF-8 checks and repairs. Text crossing the seam is always valid UTF-8, so one bad byte from
// outside never spoils a whole reply.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD, one per maximal bad subpart.
std::string repairUtf8(std::string_view text);

// The largest length not above `limit` that does not split a UTF-8 sequence of valid `text`.
size_t utf8Floor(std::string_view text, size_t limit);

}  // namespace platform
