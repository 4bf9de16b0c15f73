#include "platform/Json.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace platform {
namespace {

constexpr size_t kMaxErrorBytes = 300;

// The description goes into a reply. The parser ends it with an excerpt of the bytes it choked on,
// which may be part of a secret that was being typed; only the kind of error and its place stay.
std::string describeParseError(std::string_view what) {
  constexpr std::string_view kLibraryPrefix = "[json.exception.";
  if (what.substr(0, kLibraryPrefix.size()) == kLibraryPrefix) {
    const size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  if (const size_t excerpt = what.find("; last read: "); excerpt != std::string_view::npos) {
    what = what.substr(0, excerpt);
  }
  // An overflow quotes the number as sent, which may be a code being typed: only its kind stays.
  constexpr std::string_view kOverflow = "number overflow parsing";
  if (what.substr(0, kOverflow.size()) == kOverflow) what = kOverflow;
  std::string description = repairUtf8(what);
  description.resize(utf8Floor(description, kMaxErrorBytes));
  return description;
}

// The text under construction, sized once to the length measured ahead and filled through a
// cursor. Growing stays possible so that a wrong measure can never write past the end.
class Output {
 public:
  explicit Output(size_t length) : buffer_(length, '\0'), cursor_(buffer_.data()), end_(cursor_ + length) {}
  void put(char c) {
    room(1);
    *cursor_++ = c;
  }
  void put(std::string_view text) {
    room(text.size());
    std::memcpy(cursor_, text.data(), text.size());
    cursor_ += text.size();
  }
  // `text` between quotes, as it is.
  void putQuoted(std::string_view text) {
    room(text.size() + 2);
    *cursor_++ = '"';
    std::memcpy(cursor_, text.data(), text.size());
    cursor_ += text.size();
    *cursor_++ = '"';
  }
  std::string take() {
    buffer_.resize(static_cast<size_t>(cursor_ - buffer_.data()));
    return std::move(buffer_);
  }

 private:
  void room(size_t count) {
    if (static_cast<size_t>(end_ - cursor_) >= count) return;
    const size_t used = static_cast<size_t>(cursor_ - buffer_.data());
    buffer_.resize(std::max(buffer_.size() * 2, used + count));
    cursor_ = buffer_.data() + used;
    end_ = buffer_.data() + buffer_.size();
  }

  std::string buffer_;
  char* cursor_;
  char* end_;
};

// For each ASCII byte: 0 when it is written as is, otherwise the letter of its escape, 'u' for
// the \u00XX form.
constexpr auto kEscapeLetter = [] {
  std::array<char, 128> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

// For each ASCII byte: the bytes its escape adds to it.
constexpr auto kEscapeExtra = [] {
  std::array<uint8_t, 128> table{};
  for (size_t c = 0; c < table.size(); ++c)
    table[c] = kEscapeLetter[c] == 0 ? 0 : kEscapeLetter[c] == 'u' ? 5 : 1;
  return table;
}();

void putEscape(Output& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char letter = kEscapeLetter[c];
  if (letter == 'u') {
    const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    out.put(std::string_view(escape, sizeof escape));
  } else {
    const char escape[] = {'\\', letter};
    out.put(std::string_view(escape, sizeof escape));
  }
}

// Checks the bytes from `p` one at a time: well-formed UTF-8, and the bytes their escapes add
// counted into `extra`. False at the first byte that does not begin a well-formed sequence.
bool checkBytes(const unsigned char* p, const unsigned char* end, size_t& extra) {
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      extra += kEscapeExtra[c];
      ++p;
      continue;
    }
    // Two- and three-byte characters (most non-Latin text) are checked here without a call.
    if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && isUtf8Continuation(p[1])) {
      p += 2;
      continue;
    }
    if ((c & 0xF0) == 0xE0 && end - p >= 3 && isUtf8Continuation(p[1]) && isUtf8Continuation(p[2])) {
      const unsigned codePoint = (c & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
      if (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
      p += 3;
      continue;
    }
    const size_t length = utf8SequenceLength(p, end);
    if (length == 0) return false;
    p += length;
  }
  return true;
}

#if defined(__SSE2__)
// The bytes of a block of 16 that are written escaped, one bit each.
inline unsigned escapeBits(__m128i block) {
  const __m128i quote = _mm_cmpeq_epi8(block, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control)));
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// What can be wrong where one byte follows another, one bit each; a pair is ill-formed when its
// first byte's high half, its first byte's low half and its second byte's high half all have the
// same bit. A continuation byte that follows a continuation byte is wrong only where no lead byte
// two or three places before asks for it.
enum : uint8_t {
  kTooShort = 1 << 0,      // a lead byte followed by a byte that is not a continuation byte
  kTooLong = 1 << 1,       // an ASCII byte followed by a continuation byte
  kOverlong3 = 1 << 2,     // E0 followed by 80..9F
  kTooLarge = 1 << 3,      // F4 followed by 90..BF, F5..FF followed by 90..BF
  kSurrogate = 1 << 4,     // ED followed by A0..BF
  kOverlong2 = 1 << 5,     // C0 or C1 followed by a continuation byte
  kTooLarge1000 = 1 << 6,  // F5..FF followed by 80..8F
  kOverlong4 = 1 << 6,     // F0 followed by 80..8F
  kTwoContinuations = 1 << 7,
  kCarry = kTooShort | kTooLong | kTwoContinuations,
};

__attribute__((target("ssse3"))) inline __m128i lookup(__m128i table, __m128i nibbles) {
  return _mm_shuffle_epi8(table, nibbles);
}

// Checks blocks of 16 bytes from `p` while whole blocks remain, as checkBytes does. Leaves `p` at
// the bytes left for checkBytes: the last block's sequence that runs past it, and the rest.
__attribute__((target("ssse3"))) bool checkBlocks(const unsigned char*& p, const unsigned char* end,
                                                  size_t& extra) {
  auto bytes = [](auto... b) { return _mm_setr_epi8(static_cast<char>(b)...); };
  const __m128i firstHigh =
      bytes(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoContinuations,
            kTwoContinuations, kTwoContinuations, kTwoContinuations, kTooShort | kOverlong2, kTooShort,
            kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
  const __m128i firstLow = bytes(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry,
                                 kCarry, kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
                                 kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge);
  constexpr uint8_t kContinuation = kTooLong | kOverlong2 | kTwoContinuations;
  const __m128i secondHigh =
      bytes(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
            kContinuation | kOverlong3 | kTooLarge1000 | kOverlong4, kContinuation | kOverlong3 | kTooLarge,
            kContinuation | kSurrogate | kTooLarge, kContinuation | kSurrogate | kTooLarge, kTooShort,
            kTooShort, kTooShort, kTooShort);
  // The largest byte each place may hold without a sequence running past the block.
  const __m128i lastLeads = bytes(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i zero = _mm_setzero_si128();
  __m128i previous = zero;
  __m128i error = zero;
  bool open = false;  // the previous block ends inside a sequence
  do {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    for (unsigned escapes = escapeBits(block); escapes != 0; escapes &= escapes - 1) {
      extra += kEscapeExtra[p[__builtin_ctz(escapes)]];
    }
    // A block of ASCII after a complete sequence has nothing to check.
    if (_mm_movemask_epi8(block) != 0 || open) {
      const __m128i before1 = _mm_alignr_epi8(block, previous, 15);
      const __m128i pairs =
          _mm_and_si128(_mm_and_si128(lookup(firstHigh, _mm_and_si128(_mm_srli_epi16(before1, 4), nibble)),
                                      lookup(firstLow, _mm_and_si128(before1, nibble))),
                        lookup(secondHigh, _mm_and_si128(_mm_srli_epi16(block, 4), nibble)));
      // Continuation bytes asked for by a three- or four-byte lead two or three places before.
      const __m128i asked =
          _mm_or_si128(_mm_subs_epu8(_mm_alignr_epi8(block, previous, 14), _mm_set1_epi8(char(0xE0 - 0x80))),
                       _mm_subs_epu8(_mm_alignr_epi8(block, previous, 13), _mm_set1_epi8(char(0xF0 - 0x80))));
      error = _mm_or_si128(error, _mm_xor_si128(_mm_and_si128(asked, _mm_set1_epi8(char(0x80))), pairs));
      open = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(block, lastLeads), zero)) != 0xFFFF;
    }
    previous = block;
    p += 16;
  } while (end - p >= 16);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(error, zero)) != 0xFFFF) return false;
  if (open) {
    // Back to the lead byte, so that its sequence is checked whole.
    for (int back = 1; back <= 3; ++back) {
      if (p[-back] >= 0xC0) {
        p -= back;
        break;
      }
    }
  }
  return true;
}

bool blocksChecked() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return available;
}
#endif

// The length of `text` written as a JSON string, its quotes included; absent when it is not valid
// UTF-8.
std::optional<size_t> stringLength(std::string_view text) {
  const unsigned char* p = utf8Bytes(text);
  const unsigned char* const end = p + text.size();
  size_t extra = 2;
#if defined(__x86_64__) || defined(__i386__)
  if (end - p >= 16 && blocksChecked() && !checkBlocks(p, end, extra)) return std::nullopt;
#endif
  if (!checkBytes(p, end, extra)) return std::nullopt;
  return text.size() + extra;
}

// Writes `text`, checked by stringLength, as a JSON string. Plain stretches, multi-byte characters
// included, are copied in one go, since replies are mostly long runs of text.
void putString(Output& out, std::string_view text) {
  const unsigned char* p = utf8Bytes(text);
  const unsigned char* const end = p + text.size();
  const unsigned char* plain = p;
  auto escape = [&](const unsigned char* at) {
    out.put(std::string_view(reinterpret_cast<const char*>(plain), static_cast<size_t>(at - plain)));
    putEscape(out, *at);
    plain = at + 1;
  };
  out.put('"');
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    for (unsigned escapes = escapeBits(block); escapes != 0; escapes &= escapes - 1) {
      escape(p + __builtin_ctz(escapes));
    }
  }
#endif
  for (; p < end; ++p) {
    if (*p < 0x80 && kEscapeLetter[*p] != 0) escape(p);
  }
  out.put(std::string_view(reinterpret_cast<const char*>(plain), static_cast<size_t>(end - plain)));
  out.put('"');
}

template <typename Number>
size_t numberLength(Number value) {
  char text[kJsonNumberChars];
  return static_cast<size_t>(putJsonNumber(text, value) - text);
}

template <typename Number>
void putNumber(Output& out, Number value) {
  char text[kJsonNumberChars];
  out.put(std::string_view(text, static_cast<size_t>(putJsonNumber(text, value) - text)));
}

struct Member {
  const std::string* key;
  const Json* value;
};

// One open array or object: positions [first, end) are array indexes, or for an object the
// places of its members, sorted, in the shared member list; nested objects append theirs after
// them and give the space back when they close.
struct Frame {
  const Json* container;
  bool isObject;
  size_t first;
  size_t next;
  size_t end;
};

// One piece of the text, in the order it is written: a bracket, brace, comma or colon; a string,
// plain or with escapes; or a scalar.
struct Piece {
  enum class Kind : uint8_t { kMark, kPlain, kEscaped, kScalar };
  Kind kind;
  char mark;
  const void* item;  // the std::string of a string, the Json of a scalar
};

// Writes in two steps: the plan lays out every piece in order, checks what cannot be written and
// adds up the length, so that the text is sized once; the writing then only copies. The plan keeps
// its own stack instead of recursing, so a value built deep in code (parsed ones are capped at
// kJsonMaxDepth) cannot exhaust the call stack.
class Writer {
 public:
  // False when the value cannot be written: a number that is not finite, binary data, or text that
  // is not valid UTF-8.
  bool plan(const Json& root) {
    frames_.clear();
    members_.clear();
    pieces_.clear();
    length_ = 0;
    if (!open(root)) return false;
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.next == frame.end) {
        mark(frame.isObject ? '}' : ']');
        if (frame.isObject) members_.resize(frame.first);
        frames_.pop_back();
        continue;
      }
      if (frame.next != frame.first) mark(',');
      const size_t index = frame.next++;
      // `frame` may dangle once open() pushes a child; nothing below touches it.
      if (frame.isObject) {
        const Member member = members_[index];
        if (!string(*member.key)) return false;
        mark(':');
        if (!open(*member.value)) return false;
      } else if (!open((*frame.container->get_ptr<const Json::array_t*>())[index])) {
        return false;
      }
    }
    return true;
  }

  std::string write() const {
    Output out(length_);
    for (const Piece& piece : pieces_) {
      switch (piece.kind) {
        case Piece::Kind::kMark:
          out.put(piece.mark);
          break;
        case Piece::Kind::kPlain:
          out.putQuoted(*static_cast<const std::string*>(piece.item));
          break;
        case Piece::Kind::kEscaped:
          putString(out, *static_cast<const std::string*>(piece.item));
          break;
        case Piece::Kind::kScalar:
          putScalar(out, *static_cast<const Json*>(piece.item));
          break;
      }
    }
    return out.take();
  }

 private:
  void mark(char c) {
    pieces_.push_back({Piece::Kind::kMark, c, nullptr});
    ++length_;
  }

  bool string(const std::string& text) {
    const std::optional<size_t> length = stringLength(text);
    if (!length) return false;
    const bool escaped = *length != text.size() + 2;
    pieces_.push_back({escaped ? Piece::Kind::kEscaped : Piece::Kind::kPlain, 0, &text});
    length_ += *length;
    return true;
  }

  void scalar(const Json& value, size_t length) {
    pieces_.push_back({Piece::Kind::kScalar, 0, &value});
    length_ += length;
  }

  // Lays out a scalar whole, or the opening bracket of a container and pushes its frame.
  bool open(const Json& value) {
    switch (value.type()) {
      case Json::value_t::null:
        scalar(value, 4);
        return true;
      case Json::value_t::boolean:
        scalar(value, *value.get_ptr<const Json::boolean_t*>() ? 4 : 5);
        return true;
      case Json::value_t::number_integer:
        scalar(value, numberLength(*value.get_ptr<const Json::number_integer_t*>()));
        return true;
      case Json::value_t::number_unsigned:
        scalar(value, numberLength(*value.get_ptr<const Json::number_unsigned_t*>()));
        return true;
      case Json::value_t::number_float: {
        const double number = *value.get_ptr<const Json::number_float_t*>();
        if (!std::isfinite(number)) return false;
        scalar(value, numberLength(number));
        return true;
      }
      case Json::value_t::string:
        return string(*value.get_ptr<const Json::string_t*>());
      case Json::value_t::array:
        mark('[');
        frames_.push_back({&value, false, 0, 0, value.get_ptr<const Json::array_t*>()->size()});
        return true;
      case Json::value_t::object: {
        mark('{');
        const size_t begin = members_.size();
        for (const auto& [key, member] : *value.get_ptr<const Json::object_t*>()) {
          members_.push_back({&key, &member});
        }
        std::sort(members_.begin() + static_cast<std::ptrdiff_t>(begin), members_.end(),
                  [](const Member& a, const Member& b) { return compareJsonKeys(*a.key, *b.key) < 0; });
        frames_.push_back({&value, true, begin, begin, members_.size()});
        return true;
      }
      case Json::value_t::binary:
      case Json::value_t::discarded:
        return false;
    }
    return false;
  }

  static void putScalar(Output& out, const Json& value) {
    switch (value.type()) {
      case Json::value_t::boolean:
        out.put(*value.get_ptr<const Json::boolean_t*>() ? "true" : "false");
        return;
      case Json::value_t::number_integer:
        putNumber(out, *value.get_ptr<const Json::number_integer_t*>());
        return;
      case Json::value_t::number_unsigned:
        putNumber(out, *value.get_ptr<const Json::number_unsigned_t*>());
        return;
      case Json::value_t::number_float:
        putNumber(out, *value.get_ptr<const Json::number_float_t*>());
        return;
      default:
        out.put("null");
        return;
    }
  }

  // Kept from one line to the next on each thread: most lines are small, and allocations every
  // line would be a good part of their cost.
  static thread_local std::vector<Frame> frameScratch;
  static thread_local std::vector<Member> memberScratch;
  static thread_local std::vector<Piece> pieceScratch;

  std::vector<Frame>& frames_ = frameScratch;
  std::vector<Member>& members_ = memberScratch;
  std::vector<Piece>& pieces_ = pieceScratch;
  size_t length_ = 0;
};

thread_local std::vector<Frame> Writer::frameScratch;
thread_local std::vector<Member> Writer::memberScratch;
thread_local std::vector<Piece> Writer::pieceScratch;

bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Letters fold to lower case, so the punctuation between 'Z' and 'a' sorts before the letters.
unsigned char foldCase(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

int sign(int value) {
  return (value > 0) - (value < 0);
}

// Whether brackets outside strings open more than `limit` levels at some point. A scan ahead of
// the parser is much cheaper than a parser callback on every value of every request.
bool deeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

JsonParse parseJson(std::string_view text) {
  JsonParse result;
  // The parser checks UTF-8 only inside strings; checking the whole line keeps the rule simple.
  if (const auto offset = firstInvalidUtf8(text)) {
    result.error = "text is not valid UTF-8 (byte " + std::to_string(*offset) + ")";
    return result;
  }
  // The parser takes a NUL byte for the end of the text and would accept what stands before it;
  // JSON has no place for a raw NUL, inside strings or out.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    result.error = "JSON text holds a NUL byte (byte " + std::to_string(nul) + ")";
    return result;
  }
  // A value nested too deep is never built; the parser itself keeps its nesting on the heap, so any
  // depth of input is safe to scan.
  if (deeperThan(text, kJsonMaxDepth)) {
    result.error = "JSON nested deeper than " + std::to_string(kJsonMaxDepth) + " levels";
    return result;
  }
  try {
    Json value = Json::parse(text.begin(), text.end());
    if (!value.is_object() && !value.is_array()) {
      result.error = "JSON text did not start with array or object";
      return result;
    }
    result.value = std::move(value);
  } catch (const Json::exception& error) {
    result.error = describeParseError(error.what());
  }
  return result;
}

std::optional<std::string> writeJson(const Json& value) {
  Writer writer;
  if (!writer.plan(value)) return std::nullopt;
  return writer.write();
}

std::optional<size_t> jsonStringBytes(std::string_view text) {
  const std::optional<size_t> length = stringLength(text);
  if (!length) return std::nullopt;
  return *length - 2;
}

std::string formatJsonDouble(double value) {
  char buffer[kJsonNumberChars];
  return std::string(buffer, putJsonNumber(buffer, value));
}

int compareJsonKeys(std::string_view a, std::string_view b) {
  const unsigned char* pa = utf8Bytes(a);
  const unsigned char* pb = utf8Bytes(b);
  const unsigned char* endA = pa + a.size();
  const unsigned char* endB = pb + b.size();
  while (pa < endA && pb < endB) {
    if (isDigit(*pa) && isDigit(*pb)) {
      // Compare the runs as numbers of any length: without leading zeros, the shorter run is the
      // smaller number, and runs of equal length compare like their digits.
      while (pa < endA && *pa == '0') ++pa;
      while (pb < endB && *pb == '0') ++pb;
      const unsigned char* digitsA = pa;
      const unsigned char* digitsB = pb;
      while (pa < endA && isDigit(*pa)) ++pa;
      while (pb < endB && isDigit(*pb)) ++pb;
      const size_t lengthA = static_cast<size_t>(pa - digitsA);
      const size_t lengthB = static_cast<size_t>(pb - digitsB);
      if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
      if (lengthA != 0) {
        if (const int order = std::memcmp(digitsA, digitsB, lengthA)) return sign(order);
      }
      continue;
    }
    const unsigned char foldedA = foldCase(*pa);
    const unsigned char foldedB = foldCase(*pb);
    if (foldedA != foldedB) return foldedA < foldedB ? -1 : 1;
    ++pa;
    ++pb;
  }
  if (pa < endA) return 1;
  if (pb < endB) return -1;
  return sign(a.compare(b));
}

}  // namespace platform
