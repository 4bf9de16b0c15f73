// Request lines that reached the program while it waited for the host inside a request: the
// request loop answers each after the current reply, so none goes unanswered.
#pragma once

#include <optional>
#include <string>

namespace tavrin::Pending {

void put(std::string line);
// The oldest line still owed a reply.
std::optional<std::string> take();
void clear();

}  // namespace tavrin::Pending
