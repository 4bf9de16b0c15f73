#include "main/Watch.h"

#include <vector>

#include "main/KeyCombination.h"
#include "main/Text.h"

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

std::optional<std::string_view> keyOf(const MenuKey& key) {
  if (const AXAttr::Value* value = key.character) {
    if (const std::string* text = value->get<std::string>()) {
      // Lower-casing never joins code points, so a text that lower-cases to an entry of CHARS
      // (each a single printable character) was one character and not NUL to begin with.
      if (std::optional<uint16_t> code = KeySpec::lookup(KeySpec::CHARS, lower(*text))) {
        return CHARNAMES.at(*code);
      }
    }
  }
  if (const AXAttr::Value* value = key.virtualKey) {
    std::optional<int64_t> code = AXAttr::integer(*value);
    if (code && *code >= 0 && *code <= UINT16_MAX) {
      auto it = KEYNAMES.find(static_cast<uint16_t>(*code));
      if (it != KEYNAMES.end()) return it->second;
    }
  }
  return std::nullopt;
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

std::optional<std::string> shortcutName(const MenuKey& menuKey) {
  const std::optional<std::string_view> key = keyOf(menuKey);
  if (!key) return std::nullopt;
  int64_t bits = 0;
  if (const AXAttr::Value* value = menuKey.modifiers) {
    bits = AXAttr::integer(*value).value_or(0);
  }
  uint64_t flags = 0;
  if (!(bits & MENU_NO_COMMAND)) flags |= COMMAND;
  if (bits & MENU_CONTROL) flags |= CONTROL;
  if (bits & MENU_OPTION) flags |= OPTION;
  if (bits & MENU_SHIFT) flags |= SHIFT;
  return combination(*key, flags);
}

std::string glyphs(std::string_view combination) {
  std::vector<std::string_view> pieces;
  size_t begin = 0;
  for (size_t plus; (plus = combination.find('+', begin)) != std::string_view::npos; begin = plus + 1) {
    if (plus > begin) pieces.push_back(combination.substr(begin, plus - begin));
  }
  if (begin < combination.size()) pieces.push_back(combination.substr(begin));

  const bool setOff = pieces.size() >= 2 && !symbolOf(pieces.back()) && characters(pieces.back()) > 1;
  std::string result;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    if (i > 0 && setOff) result += '+';
    if (std::optional<std::string_view> symbol = symbolOf(piece)) {
      result += *symbol;
    } else {
      result += upper(piece);
    }
  }
  return result;
}

}  // namespace tavrin::Watch
