#include "main/Pending.h"

#include <deque>

#include "main/Text.h"

namespace tavrin::Pending {

namespace {

std::deque<Line>& lines() {
  static std::deque<Line> queue;
  return queue;
}

}  // namespace

bool blank(std::string_view line) {
  return trimSpaces(line).empty();
}

void put(Line line) {
  lines().push_back(std::move(line));
}

std::optional<Line> take() {
  if (lines().empty()) return std::nullopt;
  Line line = std::move(lines().front());
  lines().pop_front();
  return line;
}

void clear() {
  lines().clear();
}

}  // namespace tavrin::Pending
