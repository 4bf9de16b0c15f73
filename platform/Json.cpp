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

// The text under construction: a string grown ahead of need and filled through a cursor, so each
// byte costs a store instead of a capacity check inside the library.
class Output {
 public:
  // At least `count` writable bytes at the cursor; the caller then commits what it used.
  char* room(size_t count) {
    if (buffer_.size() - used_ < count) buffer_.resize(std::max(buffer_.size() * 2, used_ + count + 1024));
    return buffer_.data() + used_;
  }
  void commit(char* cursor) { used_ = static_cast<size_t>(cursor - buffer_.data()); }
  void put(char c) {
    *room(1) = c;
    ++used_;
  }
  void put(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    used_ += text.size();
  }
  std::string take() {
    buffer_.resize(used_);
    return std::move(buffer_);
  }

 private:
  std::string buffer_;
  size_t used_ = 0;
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

// Writes `text` as a JSON string; false when it is not valid UTF-8. Plain stretches, multi-byte
// characters included, are copied in one go, since replies are mostly long runs of text.
bool putString(Output& out, std::string_view text) {
  const unsigned char* p = utf8Bytes(text);
  const unsigned char* const end = p + text.size();
  const unsigned char* plain = p;
  // Enough for the text with its quotes; each escape asks for its extra bytes when it comes.
  char* cursor = out.room(text.size() + 2);
  *cursor++ = '"';
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x80) {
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
      continue;
    }
    const char escape = kEscapeLetter[c];
    if (escape == 0) {
      ++p;
      continue;
    }
    const size_t plainLength = static_cast<size_t>(p - plain);
    std::memcpy(cursor, plain, plainLength);
    cursor += plainLength;
    out.commit(cursor);
    // Six bytes for this escape, and the rest of the text with its closing quote.
    cursor = out.room(6 + static_cast<size_t>(end - p) + 1);
    *cursor++ = '\\';
    if (escape == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      *cursor++ = 'u';
      *cursor++ = '0';
      *cursor++ = '0';
      *cursor++ = kHex[c >> 4];
      *cursor++ = kHex[c & 0xF];
    } else {
      *cursor++ = escape;
    }
    plain = ++p;
  }
  const size_t plainLength = static_cast<size_t>(end - plain);
  std::memcpy(cursor, plain, plainLength);
  cursor += plainLength;
  *cursor++ = '"';
  out.commit(cursor);
  return true;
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

// The writer keeps its own stack instead of recursing, so a value built deep in code (parsed ones
// are capped at kJsonMaxDepth) cannot exhaust the call stack.
class Writer {
 public:
  bool write(const Json& root) {
    frames_.clear();
    members_.clear();
    if (!open(root)) return false;
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.next == frame.end) {
        out_.put(frame.isObject ? '}' : ']');
        if (frame.isObject) members_.resize(frame.first);
        frames_.pop_back();
        continue;
      }
      if (frame.next != frame.first) out_.put(',');
      const size_t index = frame.next++;
      // `frame` may dangle once open() pushes a child; nothing below touches it.
      if (frame.isObject) {
        const Member member = members_[index];
        if (!putString(out_, *member.key)) return false;
        out_.put(':');
        if (!open(*member.value)) return false;
      } else {
        const Json& element = (*frame.container->get_ptr<const Json::array_t*>())[index];
        if (!open(element)) return false;
      }
    }
    return true;
  }

  std::string take() { return out_.take(); }

 private:
  template <typename Number>
  void putNumber(Number value) {
    out_.commit(putJsonNumber(out_.room(kJsonNumberChars), value));
  }

  // Writes a scalar whole, or the opening bracket of a container and pushes its frame.
  bool open(const Json& value) {
    switch (value.type()) {
      case Json::value_t::null:
        out_.put("null");
        return true;
      case Json::value_t::boolean:
        out_.put(*value.get_ptr<const Json::boolean_t*>() ? "true" : "false");
        return true;
      case Json::value_t::number_integer:
        putNumber(*value.get_ptr<const Json::number_integer_t*>());
        return true;
      case Json::value_t::number_unsigned:
        putNumber(*value.get_ptr<const Json::number_unsigned_t*>());
        return true;
      case Json::value_t::number_float: {
        const double number = *value.get_ptr<const Json::number_float_t*>();
        if (!std::isfinite(number)) return false;
        putNumber(number);
        return true;
      }
      case Json::value_t::string:
        return putString(out_, *value.get_ptr<const Json::string_t*>());
      case Json::value_t::array: {
        out_.put('[');
        frames_.push_back({&value, false, 0, 0, value.get_ptr<const Json::array_t*>()->size()});
        return true;
      }
      case Json::value_t::object: {
        out_.put('{');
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

  // Kept from one line to the next on each thread: most lines are small, and two allocations a
  // line would be a good part of their cost.
  static thread_local std::vector<Frame> frameScratch;
  static thread_local std::vector<Member> memberScratch;

  Output out_;
  std::vector<Frame>& frames_ = frameScratch;
  std::vector<Member>& members_ = memberScratch;
};

thread_local std::vector<Frame> Writer::frameScratch;
thread_local std::vector<Member> Writer::memberScratch;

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
  if (!writer.write(value)) return std::nullopt;
  return writer.take();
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
