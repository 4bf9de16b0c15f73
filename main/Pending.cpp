#include "main/Pending.h"

#include <deque>

namespace tavrin::Pending {

namespace {

std::deque<std::string>& lines() {
  static std::deque<std::string> queue;
  return queue;
}

}  // namespace

void put(std::string line) {
  lines().push_back(std::move(line));
}

std::optional<std::string> take() {
  if (lines().empty()) return std::nullopt;
  std::string line = std::move(lines().front());
  lines().pop_front();
  return line;
}

void clear() {
  lines().clear();
}

}  // namespace tavrin::Pending
