// Texts of the keychain errors handed to JavaScript.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::keys {

// The longest error message, in bytes (a 200-byte buffer with its terminator).
inline constexpr size_t kMessageLimit = 199;

// "<text> (OSStatus <status>)", cut to kMessageLimit bytes. A cut never splits a UTF-8 sequence,
// so the message stays valid text.
std::string statusMessage(std::string_view text, int32_t status);

// The "code" of a keychain error: unsupported, locked, gone, denied, canceled or failed.
const char* statusCode(int32_t status);

}  // namespace tavrin::keys
