// The program's entry: process start and run modes, the request loop, and handle, which every
// request passes through.
#pragma once

#include <string>
#include <string_view>

#include "main/Ops.h"

namespace tavrin {

// One request line to one reply line, running the op from `table`. Never throws.
std::string handle(std::string_view line, const Dispatcher& table = ops());

// The request loop over the installed platform's streams: the ready line, then one reply per
// non-blank line until the end of input or a closed standard output.
void serve(const Dispatcher& table = ops());

// Process start: picks the backend and the run mode and serves requests with `table`; never
// returns.
[[noreturn]] void start(int argc, char** argv, const Dispatcher& table = ops());

}  // namespace tavrin
