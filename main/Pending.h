// Lines that reached the program while it waited for the host inside a request: the request loop
// answers each after the current reply, so none goes unanswered.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::Pending {

// A line read from standard input as the request loop answers it.
struct Line {
  std::string text;
  // Longer than a line may be: its bytes were never held, and it is answered with that failure.
  bool tooLong = false;

  bool operator==(const Line&) const = default;
};

// Blank after trimming space separators and tabs (line breaks are not blank here): the request
// loop skips such a line and owes it no reply.
bool blank(std::string_view line);

void put(Line line);
// The oldest line still owed a reply.
std::optional<Line> take();
void clear();

}  // namespace tavrin::Pending
