// The program's entry: process start and run modes, the request loop, and the three functions
// every request passes through — handle, dispatch and encode.
#pragma once

#include <string>
#include <string_view>

#include "platform/Json.h"

namespace tavrin {

// The protocol version, in the ready line and the reply of "ping".
inline constexpr int VERSION = 1;

// Written in place of any line that cannot be serialised; its keys stay in this order.
inline constexpr std::string_view kFallbackLine =
    R"({"ok":false,"code":"failed","error":"답을 JSON 으로 못 만들었다"})";

// One JSON line without line feed: keys sorted at every depth, slashes unescaped, raw UTF-8;
// the fallback line when the dictionary cannot be serialised.
std::string encode(const platform::Json& dictionary);

// One request line to one reply line. Never throws.
std::string handle(std::string_view line);

// Runs the request's op and returns its result dictionary, or throws a Fail.
platform::Json dispatch(const platform::Json& request, const std::string& op);

// The request loop over the installed platform's streams: the ready line, then one reply per
// non-blank line until the end of input or a closed standard output.
void serve();

// Process start: picks the backend and the run mode; never returns.
[[noreturn]] void start(int argc, char** argv);

}  // namespace tavrin
