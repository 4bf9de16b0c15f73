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
  // Sized once and written in place: a shot's picture is a few hundred kilobytes, and appending a
  // character at a time took five times as long.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* o = out.data();
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, o += 4) {
    const uint32_t n = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    o[0] = ALPHABET[n >> 18];
    o[1] = ALPHABET[(n >> 12) & 63];
    o[2] = ALPHABET[(n >> 6) & 63];
    o[3] = ALPHABET[n & 63];
  }
  // The last one or two bytes; the rest of the group stays padding.
  if (const size_t left = bytes.size() - i) {
    const uint32_t n = uint32_t(bytes[i]) << 16 | (left == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
    o[0] = ALPHABET[n >> 18];
    o[1] = ALPHABET[(n >> 12) & 63];
    if (left == 2) o[2] = ALPHABET[(n >> 6) & 63];
  }
  return out;
}

}  // namespace tavrin
