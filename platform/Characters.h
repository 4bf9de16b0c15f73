// User-perceived characters (grapheme clusters) of UTF-8 text: where to cut a text by them, for the
// program's listings and for any message, the platform's own included, that quotes a value.
#pragma once

#include <unicode/utf8.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

namespace platform {

// The code point starting at byte `at` of `text` (negative when ill-formed) and where the next one
// starts. Inline, as the next one, for the loops over every code point of a listing.
inline int32_t decodeUtf8At(std::string_view text, size_t at, size_t& next) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  if (bytes[at] < 0x80) {
    next = at + 1;
    return bytes[at];
  }
  // The window of at most four bytes keeps ICU's 32-bit indexes safe on texts of any length.
  const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size() - at, 4));
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(bytes + at, i, length, c);
  next = at + static_cast<size_t>(i);
  return c;
}

// A code point that forms a character of its own whatever stands beside it, as long as its
// neighbours are such code points too: no mark, joiner, jamo or carriage return, which is most of
// what applications show in Korean and English. Texts made only of these need no break iterator.
inline bool standsAlone(int32_t c) {
  if (c < 0x80) return c >= 0 && c != '\r';
  return (c >= 0xA0 && c < 0x300)         // Latin-1, Latin Extended, IPA, spacing modifier letters
         || (c >= 0xAC00 && c <= 0xD7A3)  // Hangul syllables
         || (c >= 0x4E00 && c <= 0x9FFF)  // CJK ideographs
         || (c >= 0x3000 && c <= 0x3029) || (c >= 0x3030 && c <= 0x303F)  // CJK punctuation, no tone marks
         || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E)  // punctuation, no format marks
         || (c >= 0x2190 && c <= 0x23FF)                                  // arrows and the keyboard's symbols
         || (c >= 0xFF01 && c <= 0xFF5E);                                 // full-width forms
}

// This thread's character break iterator, pointed at `text`; null when ICU cannot serve. It stays
// this text's until the next call on the same thread.
icu::BreakIterator* characterBreaks(std::string_view text);

// The byte length of the first `limit` characters of `text` when it has more than `limit` of
// them; std::string::npos otherwise.
size_t characterCut(std::string_view text, size_t limit);

// `text` with every line feed turned into a space and, when it is longer than `limit` characters or
// `maxBytes` bytes, cut to the most whole characters within both followed by "…".
std::string oneLine(std::string_view text, size_t limit, size_t maxBytes = std::string::npos);

// What a message quotes of a value that the program or an application built, as against one the
// request sent: oneLine of it within these.
inline constexpr size_t kExcerptCharacters = 200;
inline constexpr size_t kExcerptBytes = 1024;
std::string excerpt(std::string_view text);

}  // namespace platform
