#include "main/Encode.h"

namespace tavrin {

std::string encode(const platform::Json& dictionary) {
  if (!dictionary.is_object()) return std::string(FALLBACK_LINE);
  if (auto text = platform::writeJson(dictionary)) return std::move(*text);
  return std::string(FALLBACK_LINE);
}

bool writeLine(platform::LineWriter& out, const platform::Json& dictionary) {
  return out.writeLine(encode(dictionary));
}

std::string base64(std::span<const uint8_t> bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    out += ALPHABET[n >> 18];
    out += ALPHABET[(n >> 12) & 63];
    out += ALPHABET[(n >> 6) & 63];
    out += ALPHABET[n & 63];
  }
  if (const size_t left = bytes.size() - i) {
    const uint32_t n = uint32_t(bytes[i]) << 16 | (left == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
    out += ALPHABET[n >> 18];
    out += ALPHABET[(n >> 12) & 63];
    out += left == 2 ? ALPHABET[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace tavrin
