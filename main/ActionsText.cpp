// The text rules of typing: how typed text and a field's value are compared, and how line breaks
// are told from other changes.
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "main/Actions.h"
#include "main/Text.h"

namespace tavrin::Actions {

namespace {

// Lead bytes of the UTF-8 of every scalar a break character can start with: LF, CR, and 0xE2 for
// U+2028 and U+2029.
bool mayBreak(std::string_view text) {
  return text.find_first_of("\n\r\xE2") != std::string_view::npos;
}

// One character break iterator per thread: making one costs far more than segmenting a value.
struct Characters {
  std::unique_ptr<icu::BreakIterator> iterator;
  UText text = UTEXT_INITIALIZER;
  Characters() {
    UErrorCode status = U_ZERO_ERROR;
    iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) iterator.reset();
  }
  ~Characters() { utext_close(&text); }
  Characters(const Characters&) = delete;
  Characters& operator=(const Characters&) = delete;
};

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
  if (!mayBreak(text)) return 0;
  thread_local Characters c;
  UErrorCode status = U_ZERO_ERROR;
  if (c.iterator) {
    utext_openUTF8(&c.text, text.data(), static_cast<int64_t>(text.size()), &status);
    c.iterator->setText(&c.text, status);
  }
  std::size_t count = 0;
  if (!c.iterator || U_FAILURE(status)) {
    // Without the iterator, each break scalar is a character of its own but for the pair.
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text[at] == '\n') {
        count += at == 0 || text[at - 1] != '\r';
      } else if (text[at] == '\r' || text.substr(at, 3) == "\u2028" || text.substr(at, 3) == "\u2029") {
        ++count;
      }
    }
    return count;
  }
  int32_t begin = c.iterator->first();
  for (int32_t end = c.iterator->next(); end != icu::BreakIterator::DONE; begin = end, end = c.iterator->next()) {
    count += isBreak(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
  }
  return count;
}

std::string squeeze(std::string_view text) {
  // The white-space-and-newline set is Unicode's White_Space property, which withoutSpaces takes out.
  return withoutSpaces(text);
}

}  // namespace tavrin::Actions
