#include "main/Ocr.h"

#include <charconv>
#include <cstdint>

#include "main/Text.h"

namespace tavrin::Ocr {

bool isRef(std::optional<std::string_view> text) {
  if (!text) return false;
  std::string_view s = bareRef(*text);
  // Only the letter itself can change case here: the rest must be ASCII digits and a sign anyway.
  if (s.empty() || (s.front() != 'o' && s.front() != 'O')) return false;
  s.remove_prefix(1);
  // from_chars reads a minus sign itself but no plus sign.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return false;
  }
  int64_t number = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), number);
  return error == std::errc() && end == s.data() + s.size();
}

}  // namespace tavrin::Ocr
