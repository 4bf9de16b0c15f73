// UTF-8 checks and repairs. Text crossing the seam is always valid UTF-8, so one bad byte from
// outside never spoils a whole reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline bool isUtf8Continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

inline const unsigned char* utf8Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Length of the well-formed sequence that starts at `p`, or 0 when the bytes there are not one
// (a stray continuation byte, an overlong form, a surrogate, a value past U+10FFFF, or a sequence
// cut short by `end`).
size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end);

// Offset of the first byte that does not begin a well-formed sequence, if any.
std::optional<size_t> firstInvalidUtf8(std::string_view text);

inline bool isValidUtf8(std::string_view text) {
  return !firstInvalidUtf8(text);
}

// `text` with every ill-formed sequence replaced by U+FFFD, one per maximal bad subpart.
std::string repairUtf8(std::string_view text);

// The largest length not above `limit` that does not split a UTF-8 sequence of valid `text`.
size_t utf8Floor(std::string_view text, size_t limit);

// Text built a piece at a time that stops growing once it passes a limit, so that a text far longer
// than the limit is never built whole. Each piece counts what `cost` gives for it, never less than
// its bytes; its bytes when there is no `cost`.
class CappedText {
 public:
  explicit CappedText(size_t limit, size_t (*cost)(std::string_view piece) = nullptr)
      : limit_(limit), cost_(cost) {}

  // Appends `piece`; false once the text has passed the limit. Of the piece that passes it the text
  // keeps no more than its bytes up to the first character that ends past the limit; later pieces
  // are dropped.
  bool put(std::string_view piece);
  // Nothing has passed the limit.
  bool whole() const { return whole_; }
  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  size_t limit_;
  size_t (*cost_)(std::string_view piece);
  size_t counted_ = 0;
  bool whole_ = true;
  std::string text_;
};

// Lengths and ranges of the platform's text count UTF-16 code units: a character beyond U+FFFF
// counts 2. An ill-formed byte counts 1.
size_t utf16Length(std::string_view text);

// The part of `text` that the UTF-16 range (location, length) covers, cut to the text; a bound
// that falls inside a character beyond U+FFFF moves past it.
std::string_view utf16Slice(std::string_view text, int64_t location, int64_t length);

// Text as the UTF-16 code units that keyboard events carry; an ill-formed byte becomes U+FFFD.
std::u16string toUtf16(std::string_view text);
// And back; a lone surrogate becomes U+FFFD.
std::string fromUtf16(std::u16string_view units);

}  // namespace platform
