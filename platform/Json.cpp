#include "platform/Json.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <array>
#include <atomic>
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

// Each escape is written as one store of this many bytes, of which it keeps its own.
constexpr size_t kEscapeStore = 8;

// For each ASCII byte that is written escaped: its escape, padded to kEscapeStore bytes.
constexpr auto kEscapeText = [] {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<std::array<char, kEscapeStore>, 128> table{};
  for (size_t c = 0; c < table.size(); ++c) {
    table[c] = {'\\', kEscapeLetter[c], '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  }
  return table;
}();

// Writes the escape of the ASCII byte `c` at `out`, which has room for kEscapeStore bytes;
// returns the escape's end.
inline char* putEscape(char* out, unsigned char c) {
  std::memcpy(out, kEscapeText[c].data(), kEscapeStore);
  return out + 1 + kEscapeExtra[c];
}

// Room the text under construction keeps past the line's length before escapes, so that the
// widest block can be written whole at its end.
constexpr size_t kSpareRoom = 512;

JsonBlocks offeredBlocks() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return JsonBlocks::k64;
  if (__builtin_cpu_supports("avx2")) return JsonBlocks::k32;
#endif
  return JsonBlocks::kNone;
}

// The blocks the writer uses, the widest unless a test chose others.
std::atomic<JsonBlocks>& usedBlocks() {
  static std::atomic<JsonBlocks> used{widestJsonBlocks()};
  return used;
}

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
  kLarge = kCarry | kTooLarge | kTooLarge1000,
  kContinuation = kTooLong | kOverlong2 | kTwoContinuations,
};

// Room a block of 32 or of 64 bytes may need: all of it escaped, and a last store of 16 bytes, or
// of a whole block, of which it keeps none.
constexpr size_t kRoom32 = 32 * 6 + 16;
constexpr size_t kRoom64 = 64 * 6 + 64;
static_assert(kSpareRoom >= kRoom64);

// The 16 bytes given, as a table for lookups in every 16 of a block of 64, or of 32.
template <typename... Bytes>
constexpr std::array<uint8_t, 64> lookupTable(Bytes... b) {
  const std::array<uint8_t, 16> table = {static_cast<uint8_t>(b)...};
  std::array<uint8_t, 64> repeated{};
  for (size_t i = 0; i < repeated.size(); ++i) repeated[i] = table[i % table.size()];
  return repeated;
}

// The pair tables, by the half byte that indexes them.
constexpr auto kFirstHigh = lookupTable(
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoContinuations,
    kTwoContinuations, kTwoContinuations, kTwoContinuations, kTooShort | kOverlong2, kTooShort,
    kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
constexpr auto kFirstLow = lookupTable(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2,
                                       kCarry, kCarry, kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge,
                                       kLarge, kLarge, kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge);
constexpr auto kSecondHigh =
    lookupTable(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                kContinuation | kOverlong3 | kTooLarge1000 | kOverlong4,
                kContinuation | kOverlong3 | kTooLarge, kContinuation | kSurrogate | kTooLarge,
                kContinuation | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort);

// The largest byte each place of a block of 64 may hold without a sequence running past its end;
// the last 32 serve a block of 32.
constexpr auto kLastLeads = [] {
  std::array<uint8_t, 64> table{};
  for (uint8_t& most : table) most = 0xFF;
  table[61] = 0xF0 - 1;
  table[62] = 0xE0 - 1;
  table[63] = 0xC0 - 1;
  return table;
}();

// For each byte below 16: 0xFF for the control characters whose escape is a letter.
constexpr auto kLettered = lookupTable(0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0, 0);

// From place s on: the shuffle that moves bytes s..15 of 16 to the front and zeroes the rest.
constexpr uint8_t kFrom[32] = {0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,
                               11,   12,   13,   14,   15,   0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                               0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

inline __m128i load16(const uint8_t* table) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
}

// The bytes from `p` that block after block wrote as they are: where the last block ends inside a
// sequence, back to its lead byte, so that the sequence is checked whole.
inline size_t openSequence(const unsigned char* p) {
  for (size_t back = 1; back <= 3; ++back) {
    if (*(p - back) >= 0xC0) return back;
  }
  return 0;
}

// ---- Blocks of 32 ----

// The 32 bytes that end `N` bytes before the end of `block`, `previous` being the block before.
template <int N>
__attribute__((target("avx2"))) inline __m256i before(__m256i block, __m256i previous) {
  return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(previous, block, 0x21), 16 - N);
}

// Writes the 16 bytes of `half`, the bytes at `p`, with the bytes that `escapes` marks escaped,
// in the six-byte form where `longForm` marks them too; `out` has room for 16 more bytes than
// that takes. Returns the end of what it wrote. Each escape moves the cursor by what the marks
// say, so that no escape waits for the bytes of the one before.
__attribute__((target("avx2"))) inline char* putEscapedHalf(char* out, __m128i half, const unsigned char* p,
                                                            unsigned escapes, unsigned longForm) {
  unsigned plain = 0;
  do {
    const unsigned at = static_cast<unsigned>(__builtin_ctz(escapes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(half, load16(kFrom + plain)));
    out += at - plain;
    std::memcpy(out, kEscapeText[p[at]].data(), kEscapeStore);
    out += 2 + 4 * ((longForm >> at) & 1);
    plain = at + 1;
    escapes &= escapes - 1;
  } while (escapes != 0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(half, load16(kFrom + plain)));
  return out + (16 - plain);
}

// ---- Blocks of 64 ----

template <int N>
__attribute__((target("avx512f,avx512bw"))) inline __m512i before(__m512i block, __m512i previous) {
  // The last 16 bytes of `previous`, then the first 48 of `block` (the masked form, as the plain one
  // trips a compiler warning).
  return _mm512_alignr_epi8(block, _mm512_maskz_alignr_epi64(0xFF, block, previous, 6), 16 - N);
}

#endif

// The text under construction, filled through a cursor. It is sized once, from the length of the
// line before escapes with room for a few of them; a line with more grows, so that no measure can
// ever write past the end.
class Output {
 public:
  explicit Output(size_t length)
      : buffer_(length + length / 8 + kSpareRoom, '\0'),
        cursor_(buffer_.data()),
        end_(cursor_ + buffer_.size()) {}
  void put(char c) {
    room(1);
    *cursor_++ = c;
  }
  void put(std::string_view text) {
    room(text.size());
    std::memcpy(cursor_, text.data(), text.size());
    cursor_ += text.size();
  }

  // Writes `text` as a JSON string in one pass that checks, escapes and copies: blocks of 64 and
  // of 32 bytes where the processor can, the bytes left over one character at a time. False when
  // it is not valid UTF-8; what was written is then of no use.
  bool putString(std::string_view text) {
    const unsigned char* p = utf8Bytes(text);
    const unsigned char* const end = p + text.size();
    put('"');
#if defined(__x86_64__) || defined(__i386__)
    const JsonBlocks blocks = usedBlocks().load(std::memory_order_relaxed);
    if (blocks == JsonBlocks::k64 && end - p >= 64) p = put64(p, end);
    if (p != nullptr && blocks >= JsonBlocks::k32 && end - p >= 32) p = put32(p, end);
    if (p == nullptr) return false;
#endif
    if (!putBytes(p, end)) return false;
    put('"');
    return true;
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

  // Checks, escapes and copies the bytes from `p` one character at a time. False at the first
  // byte that does not begin a well-formed sequence.
  bool putBytes(const unsigned char* p, const unsigned char* const end) {
    room(static_cast<size_t>(end - p));
    char* out = cursor_;
    while (p < end) {
      const unsigned char c = *p;
      if (c < 0x80) {
        if (kEscapeLetter[c] == 0) {
          *out++ = static_cast<char>(c);
        } else {
          // Room for the escape's store and the bytes after it.
          cursor_ = out;
          room(static_cast<size_t>(end - p) + kEscapeStore);
          out = putEscape(cursor_, c);
        }
        ++p;
        continue;
      }
      size_t length;
      // Two- and three-byte characters (most non-Latin text) are checked here without a call.
      if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && isUtf8Continuation(p[1])) {
        length = 2;
      } else if ((c & 0xF0) == 0xE0 && end - p >= 3 && isUtf8Continuation(p[1]) && isUtf8Continuation(p[2])) {
        const unsigned codePoint = (c & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        if (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
        length = 3;
      } else {
        length = utf8SequenceLength(p, end);
        if (length == 0) return false;
      }
      for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>(p[i]);
      out += length;
      p += length;
    }
    cursor_ = out;
    return true;
  }

#if defined(__x86_64__) || defined(__i386__)
  // Checks, escapes and copies blocks of 32 bytes from `p` while whole blocks remain, as putBytes
  // does. Gives where the bytes left for putBytes begin: the last block's sequence that runs past
  // it, and the rest; null when the text is not valid UTF-8.
  __attribute__((target("avx2"))) const unsigned char* put32(const unsigned char* p,
                                                             const unsigned char* end) {
    constexpr size_t kBlock = 32;
    const __m256i firstHigh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFirstHigh.data()));
    const __m256i firstLow = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFirstLow.data()));
    const __m256i secondHigh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kSecondHigh.data()));
    const __m256i lettered = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLettered.data()));
    const __m256i lastLeads = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLastLeads.data() + 32));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    __m256i previous = zero;
    __m256i error = zero;
    __m256i open = zero;  // not zero where a sequence runs past the previous block
    char* out = cursor_;
    char* outEnd = end_;
    do {
      if (static_cast<size_t>(outEnd - out) < kRoom32) {
        cursor_ = out;
        room(static_cast<size_t>(end - p) + kRoom32);
        out = cursor_;
        outEnd = end_;
      }
      const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(block, _mm256_set1_epi8(0x1F)), block);
      const __m256i escaped =
          _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('"')),
                                          _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\\'))),
                          control);
      if (const unsigned escapes = static_cast<unsigned>(_mm256_movemask_epi8(escaped)); escapes == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), block);
        out += kBlock;
      } else {
        // Control characters without a letter of their own take the six-byte form.
        const __m256i belowSixteen = _mm256_cmpeq_epi8(_mm256_min_epu8(block, nibble), block);
        const __m256i withLetter = _mm256_and_si256(belowSixteen, _mm256_shuffle_epi8(lettered, block));
        const unsigned longForm =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_andnot_si256(withLetter, control)));
        const __m128i low = _mm256_castsi256_si128(block);
        if ((escapes & 0xFFFF) == 0) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
          out += 16;
        } else {
          out = putEscapedHalf(out, low, p, escapes & 0xFFFF, longForm & 0xFFFF);
        }
        const __m128i high = _mm256_extracti128_si256(block, 1);
        if ((escapes >> 16) == 0) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out), high);
          out += 16;
        } else {
          out = putEscapedHalf(out, high, p + 16, escapes >> 16, longForm >> 16);
        }
      }
      if (_mm256_movemask_epi8(block) == 0) {
        // A block of ASCII is right only after a complete sequence.
        error = _mm256_or_si256(error, open);
        open = zero;
      } else {
        const __m256i before1 = before<1>(block, previous);
        const __m256i pairs = _mm256_and_si256(
            _mm256_and_si256(
                _mm256_shuffle_epi8(firstHigh, _mm256_and_si256(_mm256_srli_epi16(before1, 4), nibble)),
                _mm256_shuffle_epi8(firstLow, _mm256_and_si256(before1, nibble))),
            _mm256_shuffle_epi8(secondHigh, _mm256_and_si256(_mm256_srli_epi16(block, 4), nibble)));
        // Continuation bytes asked for by a three- or four-byte lead two or three places before.
        const __m256i asked = _mm256_or_si256(
            _mm256_subs_epu8(before<2>(block, previous), _mm256_set1_epi8(char(0xE0 - 0x80))),
            _mm256_subs_epu8(before<3>(block, previous), _mm256_set1_epi8(char(0xF0 - 0x80))));
        error = _mm256_or_si256(
            error, _mm256_xor_si256(_mm256_and_si256(asked, _mm256_set1_epi8(char(0x80))), pairs));
        open = _mm256_subs_epu8(block, lastLeads);
      }
      previous = block;
      p += kBlock;
    } while (static_cast<size_t>(end - p) >= kBlock);
    cursor_ = out;
    if (!_mm256_testz_si256(error, error)) return nullptr;
    if (!_mm256_testz_si256(open, open)) {
      const size_t back = openSequence(p);
      p -= back;
      cursor_ -= back;
    }
    return p;
  }

  // As put32, with blocks of 64 bytes.
  __attribute__((target("avx512f,avx512bw"))) const unsigned char* put64(const unsigned char* p,
                                                                         const unsigned char* end) {
    constexpr size_t kBlock = 64;
    const __m512i firstHigh = _mm512_loadu_si512(kFirstHigh.data());
    const __m512i firstLow = _mm512_loadu_si512(kFirstLow.data());
    const __m512i secondHigh = _mm512_loadu_si512(kSecondHigh.data());
    const __m512i lastLeads = _mm512_loadu_si512(kLastLeads.data());
    __m512i nibble = _mm512_set1_epi8(0x0F);
    __m512i lastControl = _mm512_set1_epi8(0x1F);
    __m512i quote = _mm512_set1_epi8('"');
    __m512i backslash = _mm512_set1_epi8('\\');
    __m512i threeByteLead = _mm512_set1_epi8(char(0xE0 - 0x80));
    __m512i fourByteLead = _mm512_set1_epi8(char(0xF0 - 0x80));
    __m512i highBit = _mm512_set1_epi8(char(0x80));
    // Opaque to the compiler, the constants stay in registers; it would otherwise build each again
    // from an immediate in every block, a good part of a block's work.
    asm(""
        : "+v"(nibble), "+v"(lastControl), "+v"(quote), "+v"(backslash), "+v"(threeByteLead),
          "+v"(fourByteLead), "+v"(highBit));
    const __m512i zero = _mm512_setzero_si512();
    __m512i previous = zero;
    __m512i error = zero;
    __m512i open = zero;  // not zero where a sequence runs past the previous block
    char* out = cursor_;
    char* outEnd = end_;
    do {
      if (static_cast<size_t>(outEnd - out) < kRoom64) {
        cursor_ = out;
        room(static_cast<size_t>(end - p) + kRoom64);
        out = cursor_;
        outEnd = end_;
      }
      const __m512i block = _mm512_loadu_si512(p);
      const __mmask64 control = _mm512_cmple_epu8_mask(block, lastControl);
      const __mmask64 escapes =
          control | _mm512_cmpeq_epi8_mask(block, quote) | _mm512_cmpeq_epi8_mask(block, backslash);
      // The block whole, then each escape, and after it the rest of the block again where it now
      // goes. Stores under a mask take the rest from the block itself, with no second load.
      _mm512_storeu_si512(out, block);
      size_t extra = 0;
      for (uint64_t left = escapes; left != 0; left &= left - 1) {
        const unsigned at = static_cast<unsigned>(__builtin_ctzll(left));
        const unsigned char c = p[at];
        std::memcpy(out + at + extra, kEscapeText[c].data(), kEscapeStore);
        extra += kEscapeExtra[c];
        _mm512_mask_storeu_epi8(out + extra, ~0ull << at << 1, block);
      }
      out += kBlock + extra;
      if (_mm512_movepi8_mask(block) == 0) {
        // A block of ASCII is right only after a complete sequence.
        error = _mm512_or_si512(error, open);
        open = zero;
      } else {
        const __m512i before1 = before<1>(block, previous);
        const __m512i pairs = _mm512_and_si512(
            _mm512_and_si512(
                _mm512_shuffle_epi8(firstHigh, _mm512_and_si512(_mm512_srli_epi16(before1, 4), nibble)),
                _mm512_shuffle_epi8(firstLow, _mm512_and_si512(before1, nibble))),
            _mm512_shuffle_epi8(secondHigh, _mm512_and_si512(_mm512_srli_epi16(block, 4), nibble)));
        // Continuation bytes asked for by a three- or four-byte lead two or three places before.
        const __m512i asked = _mm512_or_si512(_mm512_subs_epu8(before<2>(block, previous), threeByteLead),
                                              _mm512_subs_epu8(before<3>(block, previous), fourByteLead));
        error = _mm512_or_si512(error, _mm512_xor_si512(_mm512_and_si512(asked, highBit), pairs));
        open = _mm512_subs_epu8(block, lastLeads);
      }
      previous = block;
      p += kBlock;
    } while (static_cast<size_t>(end - p) >= kBlock);
    cursor_ = out;
    if (_mm512_test_epi8_mask(error, error) != 0) return nullptr;
    if (_mm512_test_epi8_mask(open, open) != 0) {
      const size_t back = openSequence(p);
      p -= back;
      cursor_ -= back;
    }
    return p;
  }
#endif

  std::string buffer_;
  char* cursor_;
  char* end_;
};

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

// One piece of the text, in the order it is written: a bracket, brace, comma or colon; a string;
// or a scalar.
struct Piece {
  enum class Kind : uint8_t { kMark, kString, kScalar };
  Kind kind;
  char mark;
  const void* item;  // the std::string of a string, the Json of a scalar
};

// Writes in two steps: the plan lays out every piece in order, checks the numbers and adds up the
// length of the text before escapes, so that the text is sized once; the writing then checks,
// escapes and copies each string in one pass. The plan keeps its own stack instead of recursing,
// so a value built deep in code (parsed ones are capped at kJsonMaxDepth) cannot exhaust the call
// stack.
class Writer {
 public:
  // False when the value cannot be written: a number that is not finite, or binary data.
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
        string(*member.key);
        mark(':');
        if (!open(*member.value)) return false;
      } else if (!open((*frame.container->get_ptr<const Json::array_t*>())[index])) {
        return false;
      }
    }
    return true;
  }

  // Absent when a string is not valid UTF-8.
  std::optional<std::string> write() const {
    Output out(length_);
    for (const Piece& piece : pieces_) {
      switch (piece.kind) {
        case Piece::Kind::kMark:
          out.put(piece.mark);
          break;
        case Piece::Kind::kString:
          if (!out.putString(*static_cast<const std::string*>(piece.item))) return std::nullopt;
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

  void string(const std::string& text) {
    pieces_.push_back({Piece::Kind::kString, 0, &text});
    length_ += text.size() + 2;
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
        string(*value.get_ptr<const Json::string_t*>());
        return true;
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

JsonBlocks widestJsonBlocks() {
  static const JsonBlocks widest = offeredBlocks();
  return widest;
}

void useJsonBlocks(JsonBlocks blocks) {
  usedBlocks().store(std::min(blocks, widestJsonBlocks()), std::memory_order_relaxed);
}

std::optional<size_t> jsonStringBytes(std::string_view text) {
  if (!isValidUtf8(text)) return std::nullopt;
  size_t length = text.size();
  for (const unsigned char c : text) {
    if (c < 0x80) length += kEscapeExtra[c];
  }
  return length;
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
