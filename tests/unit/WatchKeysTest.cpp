#include "main/Watch.h"

#include "main/Fail.h"
#include "main/KeyCombination.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {
namespace watch_keys_test {

using platform::ax::AttributedText;

// Written out from the key tables: each code with the name it reads back as.
const std::map<uint16_t, std::string_view> kKeyNames = {
    {36, "return"},
    {76, "return"},
    {48, "tab"},
    {49, "space"},
    {53, "escape"},
    {51, "delete"},
    {117, "forwarddelete"},
    {123, "left"},
    {124, "right"},
    {126, "up"},
    {125, "down"},
    {115, "home"},
    {119, "end"},
    {116, "pageup"},
    {121, "pagedown"},
    {122, "f1"},
    {120, "f2"},
    {99, "f3"},
    {118, "f4"},
    {96, "f5"},
    {97, "f6"},
    {98, "f7"},
    {100, "f8"},
    {101, "f9"},
    {109, "f10"},
    {103, "f11"},
    {111, "f12"},
};

const std::map<uint16_t, std::string_view> kCharNames = {
    {0, "a"},  {11, "b"}, {8, "c"},  {2, "d"},  {14, "e"}, {3, "f"},   {5, "g"},  {4, "h"},
    {34, "i"}, {38, "j"}, {40, "k"}, {37, "l"}, {46, "m"}, {45, "n"},  {31, "o"}, {35, "p"},
    {12, "q"}, {15, "r"}, {1, "s"},  {17, "t"}, {32, "u"}, {9, "v"},   {13, "w"}, {7, "x"},
    {16, "y"}, {6, "z"},  {29, "0"}, {18, "1"}, {19, "2"}, {20, "3"},  {21, "4"}, {23, "5"},
    {22, "6"}, {26, "7"}, {28, "8"}, {25, "9"}, {27, "-"}, {24, "="},  {33, "["}, {30, "]"},
    {41, ";"}, {39, "'"}, {43, ","}, {47, "."}, {44, "/"}, {42, "\\"}, {50, "`"},
};

TEST(WatchKeyNames, NameEveryKeyCodeByItsPlainName) {
  EXPECT_EQ(Watch::KEYNAMES, kKeyNames);
}

TEST(WatchCharNames, TurnEveryCharacterCodeBackIntoItsCharacter) {
  EXPECT_EQ(Watch::CHARNAMES, kCharNames);
}

// A menu item's key values as a batched read gives them; each absent one reads as none.
struct Item {
  std::optional<platform::ax::Value> cmdChar, virtualKey, modifiers;
  MenuKey key() const {
    return {cmdChar ? &*cmdChar : nullptr, modifiers ? &*modifiers : nullptr,
            virtualKey ? &*virtualKey : nullptr};
  }
};

Item item(std::optional<platform::ax::Value> cmdChar, std::optional<platform::ax::Value> virtualKey,
          std::optional<platform::ax::Value> modifiers) {
  return {std::move(cmdChar), std::move(virtualKey), std::move(modifiers)};
}

TEST(WatchShortcutName, NamesTheModifiersOfEveryMaskInTheirOrder) {
  // Bit 1 shift, 2 option, 4 control, 8 no command.
  const std::string_view expected[16] = {
      "command+a",
      "command+shift+a",
      "command+option+a",
      "command+option+shift+a",
      "command+control+a",
      "command+control+shift+a",
      "command+control+option+a",
      "command+control+option+shift+a",
      "a",
      "shift+a",
      "option+a",
      "option+shift+a",
      "control+a",
      "control+shift+a",
      "control+option+a",
      "control+option+shift+a",
  };
  for (int mask = 0; mask < 16; ++mask) {
    EXPECT_EQ(Watch::shortcutName(item("a", std::nullopt, mask).key()), expected[mask]) << mask;
  }
}

TEST(WatchShortcutName, ReadsTheKeyFromTheCharacterElseTheVirtualKey) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Item attributes;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"capital character with shift", item("S", std::nullopt, 1), "command+shift+s"},
      {"virtual key alone", item(std::nullopt, 122, std::nullopt), "command+f1"},
      {"no command", item("a", std::nullopt, 8), "a"},
      {"control without command", item("a", std::nullopt, 12), "control+a"},
      {"control and option", item("a", std::nullopt, 6), "command+control+option+a"},
      {"keypad enter reads return", item(std::nullopt, 76, std::nullopt), "command+return"},
      {"return", item(std::nullopt, 36, std::nullopt), "command+return"},
      {"escape by its plain name", item(std::nullopt, 53, 8), "escape"},
      {"delete by its plain name", item(std::nullopt, 51, 1), "command+shift+delete"},
      {"forward delete by its plain name", item(std::nullopt, 117, 0), "command+forwarddelete"},
      {"arrow", item(std::nullopt, 126, 2), "command+option+up"},
      {"page down", item(std::nullopt, 121, 4), "command+control+pagedown"},
      {"digit", item("5", std::nullopt, 0), "command+5"},
      {"punctuation", item("/", std::nullopt, 0), "command+/"},
      {"backslash", item("\\", std::nullopt, 2), "command+option+\\"},
      {"grave accent", item("`", std::nullopt, 0), "command+`"},
      {"equals", item("=", std::nullopt, 1), "command+shift+="},
      {"character outside the table", item("§", std::nullopt, 0), std::nullopt},
      {"character outside the table, virtual key", item("§", 48, 0), "command+tab"},
      {"NUL character, virtual key", item(std::string(1, '\0'), 51, std::nullopt), "command+delete"},
      {"NUL character alone", item(std::string(1, '\0'), std::nullopt, 0), std::nullopt},
      {"character after NUL", item(std::string("\0s", 2), std::nullopt, 0), std::nullopt},
      {"empty character, virtual key", item("", 122, 0), "command+f1"},
      {"two characters", item("ab", std::nullopt, 0), std::nullopt},
      {"character and mark", item("e\u0301", std::nullopt, 0), std::nullopt},
      {"the character wins", item("s", 122, 0), "command+s"},
      {"character as a number", item(1, std::nullopt, 0), std::nullopt},
      {"attributed character is no text", item(AttributedText{"s"}, std::nullopt, 0), std::nullopt},
      {"code of a character is no named key", item(std::nullopt, 1, 0), std::nullopt},
      {"code 0 is no named key", item(std::nullopt, 0, 0), std::nullopt},
      {"unknown code", item(std::nullopt, 200, 0), std::nullopt},
      {"code past 16 bits", item(std::nullopt, 65536 + 122, 0), std::nullopt},
      {"negative code", item(std::nullopt, -1, 0), std::nullopt},
      {"code as a double", item(std::nullopt, 122.0, 0), "command+f1"},
      {"code as text", item(std::nullopt, "122", 0), std::nullopt},
      {"no attributes", item(std::nullopt, std::nullopt, std::nullopt), std::nullopt},
      {"modifiers alone", item(std::nullopt, std::nullopt, 1), std::nullopt},
      {"modifiers as a double", item("a", std::nullopt, 12.0), "control+a"},
      {"modifiers as text count as none", item("a", std::nullopt, "12"), "command+a"},
      {"modifiers not a finite number count as none", item("a", std::nullopt, kNaN), "command+a"},
      {"higher modifier bits ignored", item("a", std::nullopt, 16 | 8 | 1), "shift+a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Watch::shortcutName(c.attributes.key()), c.expected) << c.name;
}

// The names watch mode makes are the names a key request takes.
TEST(WatchShortcutName, ParsesBackToTheSameKeyAndModifiers) {
  auto check = [](const Item& attributes, uint16_t code, int mask) {
    const std::optional<std::string> name = Watch::shortcutName(attributes.key());
    ASSERT_TRUE(name) << code << " " << mask;
    const KeySpec key = KeySpec::parse(*name);
    EXPECT_EQ(key.code, code) << *name;
    uint64_t flags = 0;
    if (!(mask & 8)) flags |= KeySpec::COMMAND;
    if (mask & 4) flags |= KeySpec::CONTROL;
    if (mask & 2) flags |= KeySpec::OPTION;
    if (mask & 1) flags |= KeySpec::SHIFT;
    EXPECT_EQ(key.flags, flags) << *name;
  };
  for (int mask = 0; mask < 16; ++mask) {
    for (const auto& [code, name] : kKeyNames) {
      // The keypad's Enter reads "return", which is the main Return key.
      check(item(std::nullopt, code, mask), code == 76 ? 36 : code, mask);
    }
    for (const auto& [code, text] : kCharNames)
      check(item(std::string(text), std::nullopt, mask), code, mask);
  }
}

TEST(WatchGlyphs, DrawsCombinationsWithSymbols) {
  struct Case {
    std::string_view combination;
    std::string_view drawn;
  };
  const Case cases[] = {
      {"command+s", "⌘S"},
      {"command+shift+z", "⌘⇧Z"},
      {"command+f5", "⌘+F5"},
      {"shift+home", "⇧Home"},
      {"escape", "Esc"},
      {"control+option+pagedown", "⌃⌥PgDn"},
      {"command+return", "⌘↩"},
      {"command+/", "⌘/"},
      {"", ""},
      // Every symbol.
      {"command", "⌘"},
      {"shift", "⇧"},
      {"option", "⌥"},
      {"control", "⌃"},
      {"return", "↩"},
      {"tab", "⇥"},
      {"delete", "⌫"},
      {"forwarddelete", "⌦"},
      {"space", "Space"},
      {"left", "←"},
      {"right", "→"},
      {"up", "↑"},
      {"down", "↓"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "PgUp"},
      {"pagedown", "PgDn"},
      // A key without a symbol: upper-cased, and when it has several characters and follows
      // others, every piece is set off by "+".
      {"f12", "F12"},
      {"shift+f12", "⇧+F12"},
      {"command+option+f1", "⌘+⌥+F1"},
      {"command+a", "⌘A"},
      {"fn+a", "FNA"},
      // A symbol of several characters is not set off.
      {"command+space", "⌘Space"},
      {"control+end", "⌃End"},
      // Characters are counted as the user sees them, before upper-casing.
      {"command+é", "⌘É"},
      {"command+e\u0301", "⌘E\u0301"},
      {"control+ß", "⌃SS"},
      // Empty pieces are dropped.
      {"command++s", "⌘S"},
      {"+command+", "⌘"},
      {"++", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Watch::glyphs(c.combination), c.drawn) << c.combination;
}

}  // namespace watch_keys_test
}  // namespace tavrin
