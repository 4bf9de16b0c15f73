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

}  // namespace tavrin
