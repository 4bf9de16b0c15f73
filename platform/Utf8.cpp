#include "platform/Utf8.h"

#include <algorithm>

namespace platform {

namespace {

// How many bytes at `p` make up the maximal subpart of an ill-formed sequence: the lead byte and
// the continuation bytes that could still have belonged to it.
size_t badSubpart(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  size_t need;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  size_t n = 1;
  for (size_t k = 1; k <= need && p + k < end; ++k) {
    const unsigned char b = p[k];
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) break;
    n = k + 1;
  }
  return n;
}

}  // namespace

size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  const size_t available = static_cast<size_t>(end - p);
  if (c >= 0xC2 && c <= 0xDF) return available >= 2 && isUtf8Continuation(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (available < 3) return 0;
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = c == 0xED ? 0x9F : 0xBF;
    return p[1] >= low && p[1] <= high && isUtf8Continuation(p[2]) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (available < 4) return 0;
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= low && p[1] <= high && isUtf8Continuation(p[2]) && isUtf8Continuation(p[3]) ? 4 : 0;
  }
  return 0;
}

std::optional<size_t> firstInvalidUtf8(std::string_view text) {
  const unsigned char* begin = utf8Bytes(text);
  const unsigned char* end = begin + text.size();
  for (const unsigned char* p = begin; p < end;) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const size_t length = utf8SequenceLength(p, end);
    if (length == 0) return static_cast<size_t>(p - begin);
    p += length;
  }
  return std::nullopt;
}

std::string repairUtf8(std::string_view text) {
  auto first = firstInvalidUtf8(text);
  if (!first) return std::string(text);
  std::string out(text.substr(0, *first));
  out.reserve(text.size() + 8);
  const unsigned char* end = utf8Bytes(text) + text.size();
  for (const unsigned char* p = utf8Bytes(text) + *first; p < end;) {
    const size_t length = utf8SequenceLength(p, end);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      p += badSubpart(p, end);
    } else {
      out.append(reinterpret_cast<const char*>(p), length);
      p += length;
    }
  }
  return out;
}

size_t utf8Floor(std::string_view text, size_t limit) {
  if (limit >= text.size()) return text.size();
  size_t i = limit;
  while (i > 0 && isUtf8Continuation(static_cast<unsigned char>(text[i]))) --i;
  return i;
}

bool CappedText::put(std::string_view piece) {
  if (!whole_) return false;
  const size_t room = limit_ - counted_;
  if (piece.size() <= room) {
    const size_t cost = cost_ ? cost_(piece) : piece.size();
    text_.append(piece);
    if (cost <= room) {
      counted_ += cost;
      return true;
    }
  } else {
    // Its bytes alone pass the limit: nothing after the character that crosses it is ever needed.
    text_.append(piece.substr(0, utf8Floor(piece, room + 4)));
  }
  whole_ = false;
  return false;
}

namespace {

// Calls `each(byte offset, UTF-16 offset)` at the start of every character and once at the end.
template <class Each>
void walkUtf16(std::string_view text, Each each) {
  const unsigned char *p = utf8Bytes(text), *end = p + text.size();
  size_t units = 0;
  for (const unsigned char* at = p; at < end;) {
    if (!each(size_t(at - p), units)) return;
    const size_t n = utf8SequenceLength(at, end);
    units += n == 4 ? 2 : 1;
    at += n == 0 ? 1 : n;
  }
  each(text.size(), units);
}

}  // namespace

size_t utf16Length(std::string_view text) {
  size_t length = 0;
  walkUtf16(text, [&](size_t, size_t units) {
    length = units;
    return true;
  });
  return length;
}

std::string_view utf16Slice(std::string_view text, int64_t location, int64_t length) {
  int64_t lo = location, hi = location;
  if (length > 0) hi = lo > INT64_MAX - length ? INT64_MAX : lo + length;
  lo = std::max<int64_t>(lo, 0);
  const uint64_t from = uint64_t(lo), to = uint64_t(std::max(hi, lo));
  size_t begin = text.size(), stop = text.size();
  bool started = false;
  walkUtf16(text, [&](size_t offset, size_t units) {
    if (!started && units >= from) {
      begin = offset;
      started = true;
    }
    if (units >= to) {
      stop = offset;
      return false;
    }
    return true;
  });
  return text.substr(begin, stop >= begin ? stop - begin : 0);
}

}  // namespace platform

namespace platform {

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  const unsigned char *p = utf8Bytes(text), *end = p + text.size();
  while (p < end) {
    const size_t n = utf8SequenceLength(p, end);
    if (n == 0) {
      out.push_back(u'\uFFFD');
      ++p;
      continue;
    }
    char32_t c = n == 1 ? p[0] : n == 2 ? p[0] & 0x1F : n == 3 ? p[0] & 0x0F : p[0] & 0x07;
    for (size_t i = 1; i < n; ++i) c = c << 6 | (p[i] & 0x3F);
    if (c > 0xFFFF) {
      out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
    p += n;
  }
  return out;
}

std::string fromUtf16(std::u16string_view units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | c >> 6));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | c >> 12));
      out.push_back(char(0x80 | (c >> 6 & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | c >> 18));
      out.push_back(char(0x80 | (c >> 12 & 0x3F)));
      out.push_back(char(0x80 | (c >> 6 & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace platform
