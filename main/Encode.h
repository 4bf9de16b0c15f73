// Every line the program writes to standard output (replies, event lines, scene lines, watch
// records) is one JSON object made here, so the host can rely on one set of writing rules.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/Json.h"
#include "platform/Stdio.h"

namespace tavrin {

// Written in place of any line that cannot be serialised; its keys stay in this order.
inline constexpr std::string_view FALLBACK_LINE =
    R"({"ok":false,"code":"failed","error":"답을 JSON 으로 못 만들었다"})";

// One JSON line without line feed: keys sorted at every depth, slashes unescaped, raw UTF-8;
// the fallback line when the dictionary cannot be serialised.
std::string encode(const platform::Json& dictionary);

// Encodes `dictionary` and writes it with its line feed in one write, so lines never interleave.
// False when the stream's reader has gone.
bool writeLine(platform::LineWriter& out, const platform::Json& dictionary);

// `bytes` in standard Base64 with padding and without line breaks, as pictures travel in replies.
std::string base64(std::span<const uint8_t> bytes);

}  // namespace tavrin
