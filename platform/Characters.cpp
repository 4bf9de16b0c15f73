#include "platform/Characters.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/Utf8.h"

namespace platform {

namespace {

// One character break iterator per thread, reused for every line of every listing: creating one
// costs far more than segmenting a line.
struct CharacterBreaks {
  std::unique_ptr<icu::BreakIterator> iterator;
  UText text = UTEXT_INITIALIZER;

  CharacterBreaks() {
    UErrorCode status = U_ZERO_ERROR;
    iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) iterator.reset();
  }
  ~CharacterBreaks() { utext_close(&text); }
  CharacterBreaks(const CharacterBreaks&) = delete;
  CharacterBreaks& operator=(const CharacterBreaks&) = delete;
};

constexpr size_t WHOLE = std::string::npos;

// Without the break iterator, code points are the closest count there is.
size_t cutByCodePoints(std::string_view text, size_t limit) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (isUtf8Continuation(utf8Bytes(text)[i])) continue;
    if (count == limit) return i;
    ++count;
  }
  return WHOLE;
}

// The last character boundary at or before byte `at` of `text`.
size_t boundaryAtOrBefore(std::string_view text, size_t at) {
  icu::BreakIterator* breaks = text.size() <= size_t(INT32_MAX) ? characterBreaks(text) : nullptr;
  const size_t start = utf8Floor(text, at);
  if (!breaks) return start;
  // The iterator takes an offset inside a code point back to its start, and `preceding` answers
  // the boundary before that.
  if (breaks->isBoundary(static_cast<int32_t>(start))) return start;
  const int32_t position = breaks->preceding(static_cast<int32_t>(start));
  return position == icu::BreakIterator::DONE ? 0 : static_cast<size_t>(position);
}

}  // namespace

icu::BreakIterator* characterBreaks(std::string_view text) {
  thread_local CharacterBreaks breaks;
  if (!breaks.iterator) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  utext_openUTF8(&breaks.text, text.data(), static_cast<int64_t>(text.size()), &status);
  breaks.iterator->setText(&breaks.text, status);
  return U_SUCCESS(status) ? breaks.iterator.get() : nullptr;
}

size_t characterCut(std::string_view text, size_t limit) {
  if (text.size() <= limit) return WHOLE;
  size_t at = 0;
  for (size_t count = 0; at < text.size(); ++count) {
    size_t next;
    if (!standsAlone(decodeUtf8At(text, at, next))) break;
    if (count == limit) return at;
    at = next;
  }
  if (at == text.size()) return WHOLE;
  icu::BreakIterator* breaks = characterBreaks(text);
  if (!breaks) return cutByCodePoints(text, limit);
  int32_t position = breaks->first();
  for (size_t n = 0; n < limit; ++n) {
    position = breaks->next();
    if (position == icu::BreakIterator::DONE) return WHOLE;
  }
  return static_cast<size_t>(position) < text.size() ? static_cast<size_t>(position) : WHOLE;
}

std::string oneLine(std::string_view text, size_t limit, size_t maxBytes) {
  // Past `maxBytes`, only the character that follows them still bears on where characters end.
  const bool tooLong = text.size() > maxBytes;
  if (tooLong) text = text.substr(0, utf8Floor(text, maxBytes + 4));
  std::string line;
  // Room for the ellipsis up front, so a cut never allocates a second time.
  line.reserve(text.size() <= limit && !tooLong ? text.size() : text.size() + 3);
  line.assign(text);
  std::replace(line.begin(), line.end(), '\n', ' ');
  size_t cut = characterCut(line, limit);
  if (tooLong && (cut == WHOLE || cut > maxBytes)) cut = boundaryAtOrBefore(line, maxBytes);
  if (cut == WHOLE) return line;
  line.resize(cut);
  line += "…";
  return line;
}

std::string excerpt(std::string_view text) {
  return oneLine(text, kExcerptCharacters, kExcerptBytes);
}

}  // namespace platform
