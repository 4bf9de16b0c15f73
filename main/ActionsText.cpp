// The text rules of typing: how typed text and a field's value are compared, and how line breaks
// are told from other changes.
#include <algorithm>

#include "main/Actions.h"
#include "main/Text.h"

namespace tavrin::Actions {

namespace {

bool isBreak(std::string_view character) {
  // Every break character is one to three bytes long; most characters are not breaks.
  if (character.size() > 3) return false;
  return std::find(BREAKS.begin(), BREAKS.end(), character) != BREAKS.end();
}

}  // namespace

std::string norm(std::optional<std::string_view> text) {
  // clean() already takes out every carriage return, inner ones included.
  return clean(text);
}

std::size_t breaks(std::string_view text) {
  // A text without the first byte of any break character has none: no need to segment it.
  if (text.find_first_of("\n\r\xE2") == std::string_view::npos) return 0;
  return countCharacters(text, isBreak);
}

std::string squeeze(std::string_view text) {
  // The white-space-and-newline set is Unicode's White_Space property, which withoutSpaces takes out.
  return withoutSpaces(text);
}

}  // namespace tavrin::Actions
