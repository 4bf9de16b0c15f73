#include "main/KeyCombination.h"

#include "main/Fail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {
namespace key_combination_test {

constexpr uint64_t kCommand = 0x100000;
constexpr uint64_t kOption = 0x80000;
constexpr uint64_t kControl = 0x40000;
constexpr uint64_t kShift = 0x20000;

const std::string kKeyHelp =
    " — return · escape · tab · space · delete · 화살표 · f1~f12 · 글자 하나(command+s 처럼)";
const std::string kModifierHelp = " — command · option · control · shift";

// The parse of `text`, or a failed test and an empty record when it throws.
KeySpec parsed(std::string_view text) {
  try {
    return KeySpec::parse(text);
  } catch (const Fail& fail) {
    ADD_FAILURE() << "parse(\"" << text << "\") failed: " << fail.message;
    return {};
  }
}

std::optional<Fail> failureOf(std::string_view text) {
  try {
    KeySpec::parse(text);
  } catch (const Fail& fail) {
    return fail;
  }
  return std::nullopt;
}

struct Entry {
  std::string_view name;
  uint16_t code;
};

// Written out from the key tables, in their order.
const std::vector<Entry> kNamed = {
    {"return", 36}, {"enter", 36},     {"tab", 48},
    {"space", 49},  {"escape", 53},    {"esc", 53},
    {"delete", 51}, {"backspace", 51}, {"forwarddelete", 117},
    {"del", 117},   {"left", 123},     {"right", 124},
    {"up", 126},    {"down", 125},     {"home", 115},
    {"end", 119},   {"pageup", 116},   {"pagedown", 121},
    {"f1", 122},    {"f2", 120},       {"f3", 99},
    {"f4", 118},    {"f5", 96},        {"f6", 97},
    {"f7", 98},     {"f8", 100},       {"f9", 101},
    {"f10", 109},   {"f11", 103},      {"f12", 111},
};

const std::vector<Entry> kChars = {
    {"a", 0},  {"b", 11}, {"c", 8},  {"d", 2},  {"e", 14}, {"f", 3},   {"g", 5},  {"h", 4},
    {"i", 34}, {"j", 38}, {"k", 40}, {"l", 37}, {"m", 46}, {"n", 45},  {"o", 31}, {"p", 35},
    {"q", 12}, {"r", 15}, {"s", 1},  {"t", 17}, {"u", 32}, {"v", 9},   {"w", 13}, {"x", 7},
    {"y", 16}, {"z", 6},  {"0", 29}, {"1", 18}, {"2", 19}, {"3", 20},  {"4", 21}, {"5", 23},
    {"6", 22}, {"7", 26}, {"8", 28}, {"9", 25}, {"-", 27}, {"=", 24},  {"[", 33}, {"]", 30},
    {";", 41}, {"'", 39}, {",", 43}, {".", 47}, {"/", 44}, {"\\", 42}, {"`", 50},
};

TEST(KeySpecFlags, AreThePlatformsModifierMasks) {
  EXPECT_EQ(KeySpec::COMMAND, kCommand);
  EXPECT_EQ(KeySpec::OPTION, kOption);
  EXPECT_EQ(KeySpec::CONTROL, kControl);
  EXPECT_EQ(KeySpec::SHIFT, kShift);
}

TEST(KeySpecTables, HoldTheModifierWordsInOrder) {
  const std::vector<std::pair<std::string_view, uint64_t>> expected = {
      {"command", kCommand}, {"cmd", kCommand},     {"option", kOption}, {"opt", kOption},
      {"alt", kOption},      {"control", kControl}, {"ctrl", kControl},  {"shift", kShift},
  };
  ASSERT_EQ(KeySpec::MODS.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(KeySpec::MODS[i].word, expected[i].first) << i;
    EXPECT_EQ(KeySpec::MODS[i].flags, expected[i].second) << expected[i].first;
  }
}

TEST(KeySpecTables, HoldEveryNamedKeyAndCharacterWithItsCodeInOrder) {
  struct Table {
    const char* what;
    std::span<const KeySpec::Key> table;
    const std::vector<Entry>& expected;
  };
  for (const Table& t : {Table{"NAMED", KeySpec::NAMED, kNamed}, Table{"CHARS", KeySpec::CHARS, kChars}}) {
    ASSERT_EQ(t.table.size(), t.expected.size()) << t.what;
    for (size_t i = 0; i < t.expected.size(); ++i) {
      EXPECT_EQ(t.table[i].name, t.expected[i].name) << t.what << " " << i;
      EXPECT_EQ(t.table[i].code, t.expected[i].code) << t.what << " " << t.expected[i].name;
    }
  }
}

TEST(KeySpecParse, GivesEveryNamedKeyAndCharacterItsCode) {
  for (const std::vector<Entry>* table : {&kNamed, &kChars}) {
    for (const Entry& e : *table) {
      const KeySpec key = parsed(e.name);
      EXPECT_EQ(key.code, e.code) << e.name;
      EXPECT_EQ(key.flags, 0u) << e.name;
      EXPECT_EQ(key.name, e.name);
      const KeySpec chord = parsed("command+" + std::string(e.name));
      EXPECT_EQ(chord.code, e.code) << "command+" << e.name;
      EXPECT_EQ(chord.flags, kCommand) << "command+" << e.name;
    }
  }
}

TEST(KeySpecParse, ReadsCombinations) {
  struct Case {
    std::string_view text;
    uint16_t code;
    uint64_t flags;
  };
  const Case cases[] = {
      // Every modifier word and alias.
      {"command+a", 0, kCommand},
      {"cmd+a", 0, kCommand},
      {"option+a", 0, kOption},
      {"opt+a", 0, kOption},
      {"alt+a", 0, kOption},
      {"control+a", 0, kControl},
      {"ctrl+a", 0, kControl},
      {"shift+a", 0, kShift},
      {"command+option+control+shift+z", 6, kCommand | kOption | kControl | kShift},
      // Upper and mixed case everywhere.
      {"Command+S", 1, kCommand},
      {"CMD+SHIFT+Z", 6, kCommand | kShift},
      {"Ctrl+Alt+Delete", 51, kControl | kOption},
      {"A", 0, 0},
      {"PageDown", 121, 0},
      {"F12", 111, 0},
      // Blanks around parts: spaces, tabs and other space separators.
      {"cmd + shift + z", 6, kCommand | kShift},
      {" \tcommand\u00A0+\u3000s\u2003", 1, kCommand},
      {"\u2002option\u202F+\u205Fleft ", 123, kOption},
      // A repeated modifier adds nothing.
      {"shift+shift+a", 0, kShift},
      {"cmd+command+s", 1, kCommand},
      // The plus key: "=" with shift, written "++" at the end or as the word plus.
      {"command++", 24, kCommand | kShift},
      {"Ctrl+Option++", 24, kControl | kOption | kShift},
      {"plus", 24, kShift},
      {"PLUS", 24, kShift},
      {"command+plus", 24, kCommand | kShift},
      {"shift+plus", 24, kShift},
      {"=", 24, 0},
      {"shift+=", 24, kShift},
  };
  for (const Case& c : cases) {
    const KeySpec key = parsed(c.text);
    EXPECT_EQ(key.code, c.code) << c.text;
    EXPECT_EQ(key.flags, c.flags) << c.text;
  }
}

TEST(KeySpecParse, KeepsTheTextAsGiven) {
  for (std::string_view text : {"Command+S", " cmd + shift + z ", "Ctrl+Option++", "PLUS"}) {
    EXPECT_EQ(parsed(text).name, text);
  }
}

TEST(KeySpecParse, RefusesWithTheWordAtFault) {
  struct Case {
    std::string_view text;
    std::string message;
  };
  const Case cases[] = {
      {"", "키가 비었다"},
      {"+", "키가 비었다"},
      {"command+", "키가 비었다"},
      {"command+shift+", "키가 비었다"},
      {"command+ \t", "키가 비었다"},
      {"   ", "키가 비었다"},
      // "+ +" is no "++", so its last part is empty.
      {"command+ +", "키가 비었다"},
      // "++" alone leaves an empty modifier before the plus key.
      {"++", "모르는 조합 키다: " + kModifierHelp},
      {"+++", "모르는 조합 키다: " + kModifierHelp},
      {"+a", "모르는 조합 키다: " + kModifierHelp},
      {"command++a", "모르는 조합 키다: " + kModifierHelp},
      {"super+a", "모르는 조합 키다: super" + kModifierHelp},
      {"Super+A", "모르는 조합 키다: super" + kModifierHelp},
      {"a+b", "모르는 조합 키다: a" + kModifierHelp},
      {"a++", "모르는 조합 키다: a" + kModifierHelp},
      {"fn+f1", "모르는 조합 키다: fn" + kModifierHelp},
      {"command+ctrl+win+s", "모르는 조합 키다: win" + kModifierHelp},
      // The modifier is checked before the key.
      {"super+f13", "모르는 조합 키다: super" + kModifierHelp},
      {"f13", "모르는 키다: f13" + kKeyHelp},
      {"é", "모르는 키다: é" + kKeyHelp},
      {"ctrl+ä", "모르는 키다: ä" + kKeyHelp},
      {"ctrl+Ä", "모르는 키다: ä" + kKeyHelp},
      {"command+ss", "모르는 키다: ss" + kKeyHelp},
      {"command+Enter Key", "모르는 키다: enter key" + kKeyHelp},
      // Line breaks are not blanks.
      {"command+s\n", "모르는 키다: s\n" + kKeyHelp},
      {"\rcommand+s", "모르는 조합 키다: \rcommand" + kModifierHelp},
      // Only the keyboard's own keys, not the keypad's Enter by name.
      {"keypadenter", "모르는 키다: keypadenter" + kKeyHelp},
  };
  for (const Case& c : cases) {
    std::optional<Fail> fail = failureOf(c.text);
    ASSERT_TRUE(fail) << c.text;
    EXPECT_EQ(fail->code, "bad_request") << c.text;
    EXPECT_EQ(fail->message, c.message) << c.text;
    EXPECT_EQ(fail->extra, platform::Json::object()) << c.text;
  }
}

TEST(KeySpecEnter, IsTrueForReturnAndTheKeypadsEnterOnly) {
  EXPECT_TRUE(parsed("enter").enter());
  EXPECT_TRUE(parsed("return").enter());
  EXPECT_TRUE(parsed("shift+Return").enter());
  EXPECT_TRUE((KeySpec{76, 0, "keypad"}.enter()));
  for (uint16_t code : {0, 35, 37, 48, 75, 77}) EXPECT_FALSE((KeySpec{code, 0, ""}.enter())) << code;
  EXPECT_FALSE(parsed("tab").enter());
  EXPECT_FALSE(parsed("del").enter());
}

}  // namespace key_combination_test
}  // namespace tavrin
