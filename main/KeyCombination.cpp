#include "main/KeyCombination.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

#include "main/Fail.h"

namespace tavrin {

namespace {

constexpr uint16_t PLUS_CODE = 24;  // the "=" key, which gives "+" with shift

// Tabs and the space separators; a line break is no blank, so it stays part of the word.
bool isBlank(char16_t unit) {
  return unit == u'\t' || u_charType(unit) == U_SPACE_SEPARATOR;
}

std::string trimmed(const icu::UnicodeString& text, int32_t begin, int32_t end) {
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  std::string part;
  text.tempSubStringBetween(begin, end).toUTF8String(part);
  return part;
}

// Every piece between "+" signs, empty ones kept, each without its outer blanks.
std::vector<std::string> splitParts(std::string_view text) {
  // The root locale, so that the result never depends on the user's language.
  icu::UnicodeString lower = icu::UnicodeString::fromUTF8(text);
  lower.toLower(icu::Locale::getRoot());
  std::vector<std::string> parts;
  int32_t begin = 0;
  for (int32_t plus; (plus = lower.indexOf(u'+', begin)) >= 0; begin = plus + 1) {
    parts.push_back(trimmed(lower, begin, plus));
  }
  parts.push_back(trimmed(lower, begin, lower.length()));
  return parts;
}

}  // namespace

std::optional<uint16_t> KeySpec::lookup(std::span<const Key> table, std::string_view name) {
  auto it = std::find_if(table.begin(), table.end(), [name](const Key& k) { return k.name == name; });
  if (it == table.end()) return std::nullopt;
  return it->code;
}

KeySpec KeySpec::parse(std::string_view text) {
  std::vector<std::string> parts = splitParts(text);
  if (text.ends_with("++")) {
    parts.resize(parts.size() < 2 ? 0 : parts.size() - 2);
    parts.push_back("plus");
  }
  if (parts.empty() || parts.back().empty()) throw Fail("bad_request", "키가 비었다");

  uint64_t flags = 0;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    auto mod = std::find_if(MODS.begin(), MODS.end(), [&](const Modifier& m) { return m.word == parts[i]; });
    if (mod == MODS.end()) {
      throw Fail("bad_request", "모르는 조합 키다: " + parts[i] + " — command · option · control · shift");
    }
    flags |= mod->flags;
  }

  const std::string& key = parts.back();
  std::optional<uint16_t> code;
  if (key == "plus") {
    code = PLUS_CODE;
    flags |= SHIFT;
  } else {
    code = lookup(NAMED, key);
    // Every entry of CHARS is one character, so only a text of exactly one character can match.
    if (!code) code = lookup(CHARS, key);
  }
  if (!code) {
    throw Fail("bad_request",
               "모르는 키다: " + key +
                   " — return · escape · tab · space · delete · 화살표 · f1~f12 · 글자 하나(command+s 처럼)");
  }
  return KeySpec{*code, flags, std::string(text)};
}

}  // namespace tavrin
