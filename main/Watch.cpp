#include "main/Watch.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

#include "main/KeySpec.h"

namespace tavrin::Watch {

namespace {

// The names a key code reads back as, in order; the aliases of NAMED ("enter", "esc",
// "backspace", "del") are left out so that every code reads back as its plain name.
constexpr std::string_view KEY_NAME_ORDER[] = {
    "return", "tab",      "space", "escape", "delete", "forwarddelete",
    "left",   "right",    "up",    "down",   "home",   "end",
    "pageup", "pagedown", "f1",    "f2",     "f3",     "f4",
    "f5",     "f6",       "f7",    "f8",     "f9",     "f10",
    "f11",    "f12",
};

std::map<uint16_t, std::string_view> keyNames() {
  std::map<uint16_t, std::string_view> names;
  for (std::string_view name : KEY_NAME_ORDER) {
    if (std::optional<uint16_t> code = KeySpec::lookup(KeySpec::NAMED, name)) names[*code] = name;
  }
  names[KeySpec::KEYPAD_ENTER] = "return";
  return names;
}

std::map<uint16_t, std::string_view> charNames() {
  std::map<uint16_t, std::string_view> names;
  for (const KeySpec::Key& key : KeySpec::CHARS) names[key.code] = key.name;
  return names;
}

// The platform's modifier bits of a menu item's shortcut.
constexpr int64_t MENU_SHIFT = 1;
constexpr int64_t MENU_OPTION = 2;
constexpr int64_t MENU_CONTROL = 4;
constexpr int64_t MENU_NO_COMMAND = 8;

const AXAttr::Value* find(const AXAttr::Values& attributes, std::string_view name) {
  auto it = attributes.find(name);
  return it == attributes.end() ? nullptr : &it->second;
}

// Case mapping in the root locale, so that the result never depends on the user's language.
std::string lowerCase(std::string_view text) {
  std::string result;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(result);
  return result;
}

std::string upperCase(std::string_view text) {
  std::string result;
  icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(result);
  return result;
}

std::optional<std::string_view> keyOf(const AXAttr::Values& attributes) {
  if (const AXAttr::Value* value = find(attributes, "AXMenuItemCmdChar")) {
    if (const std::string* text = value->get<std::string>()) {
      // Lower-casing never joins code points, so a text that lower-cases to an entry of CHARS
      // (each a single printable character) was one character and not NUL to begin with.
      if (std::optional<uint16_t> code = KeySpec::lookup(KeySpec::CHARS, lowerCase(*text))) {
        return CHARNAMES.at(*code);
      }
    }
  }
  if (const AXAttr::Value* value = find(attributes, "AXMenuItemCmdVirtualKey")) {
    std::optional<int64_t> code = AXAttr::integer(*value);
    if (code && *code >= 0 && *code <= UINT16_MAX) {
      auto it = KEYNAMES.find(static_cast<uint16_t>(*code));
      if (it != KEYNAMES.end()) return it->second;
    }
  }
  return std::nullopt;
}

// More than one user-perceived character (grapheme cluster).
bool severalCharacters(std::string_view text) {
  if (text.size() <= 1) return false;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  // Without the break iterator, code points are the closest count there is.
  if (U_FAILURE(status)) return unicode.countChar32() > 1;
  characters->setText(unicode);
  characters->first();
  return characters->next() < unicode.length();
}

struct Glyph {
  std::string_view word;
  std::string_view symbol;
};

constexpr Glyph GLYPHS[] = {
    {"command", "⌘"}, {"shift", "⇧"},     {"option", "⌥"},      {"control", "⌃"},       {"return", "↩"},
    {"tab", "⇥"},     {"escape", "Esc"},  {"delete", "⌫"},      {"forwarddelete", "⌦"}, {"space", "Space"},
    {"left", "←"},    {"right", "→"},     {"up", "↑"},          {"down", "↓"},          {"home", "Home"},
    {"end", "End"},   {"pageup", "PgUp"}, {"pagedown", "PgDn"},
};

std::optional<std::string_view> symbolOf(std::string_view word) {
  for (const Glyph& g : GLYPHS) {
    if (g.word == word) return g.symbol;
  }
  return std::nullopt;
}

}  // namespace

const std::map<uint16_t, std::string_view> KEYNAMES = keyNames();
const std::map<uint16_t, std::string_view> CHARNAMES = charNames();

std::optional<std::string> shortcutName(const AXAttr::Values& attributes) {
  const std::optional<std::string_view> key = keyOf(attributes);
  if (!key) return std::nullopt;
  int64_t bits = 0;
  if (const AXAttr::Value* value = find(attributes, "AXMenuItemCmdModifiers")) {
    bits = AXAttr::integer(*value).value_or(0);
  }
  std::string name;
  if (!(bits & MENU_NO_COMMAND)) name += "command+";
  if (bits & MENU_CONTROL) name += "control+";
  if (bits & MENU_OPTION) name += "option+";
  if (bits & MENU_SHIFT) name += "shift+";
  name += *key;
  return name;
}

std::string glyphs(std::string_view combination) {
  std::vector<std::string_view> pieces;
  size_t begin = 0;
  for (size_t plus; (plus = combination.find('+', begin)) != std::string_view::npos; begin = plus + 1) {
    if (plus > begin) pieces.push_back(combination.substr(begin, plus - begin));
  }
  if (begin < combination.size()) pieces.push_back(combination.substr(begin));

  const bool setOff = pieces.size() >= 2 && !symbolOf(pieces.back()) && severalCharacters(pieces.back());
  std::string result;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    if (i > 0 && setOff) result += '+';
    if (std::optional<std::string_view> symbol = symbolOf(piece)) {
      result += *symbol;
    } else {
      result += upperCase(piece);
    }
  }
  return result;
}

}  // namespace tavrin::Watch
