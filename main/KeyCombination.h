// Key combinations: the text a request names a key press with (modifier words and one key joined
// by "+", such as command+shift+s) and the key code and modifier flags it stands for. The three
// tables below are the program's whole key vocabulary; watch mode names keys with the same words.
// Pure and constant: safe from any thread. The parsed record is `KeySpec`, the name every caller
// and the watch mode use for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrin {

struct KeySpec {
  uint16_t code = 0;   // virtual key code of the key
  uint64_t flags = 0;  // union of the modifiers' event flags; 0 without modifiers
  std::string name;    // the combination exactly as the request gave it

  // The platform's event flags of the four modifiers.
  static constexpr uint64_t COMMAND = 0x100000;
  static constexpr uint64_t OPTION = 0x80000;
  static constexpr uint64_t CONTROL = 0x40000;
  static constexpr uint64_t SHIFT = 0x20000;

  static constexpr uint16_t RETURN = 36;
  static constexpr uint16_t KEYPAD_ENTER = 76;

  struct Modifier {
    std::string_view word;
    uint64_t flags;
  };
  struct Key {
    std::string_view name;
    uint16_t code;
  };

  static constexpr std::array<Modifier, 8> MODS = {{
      {"command", COMMAND},
      {"cmd", COMMAND},
      {"option", OPTION},
      {"opt", OPTION},
      {"alt", OPTION},
      {"control", CONTROL},
      {"ctrl", CONTROL},
      {"shift", SHIFT},
  }};

  // Named keys. "enter" is Return, not the keypad's Enter; "del" deletes forward.
  static constexpr std::array<Key, 30> NAMED = {{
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
  }};

  // Single characters at their places on the US ANSI layout.
  static constexpr std::array<Key, 47> CHARS = {{
      {"a", 0},  {"b", 11}, {"c", 8},  {"d", 2},  {"e", 14}, {"f", 3},   {"g", 5},  {"h", 4},
      {"i", 34}, {"j", 38}, {"k", 40}, {"l", 37}, {"m", 46}, {"n", 45},  {"o", 31}, {"p", 35},
      {"q", 12}, {"r", 15}, {"s", 1},  {"t", 17}, {"u", 32}, {"v", 9},   {"w", 13}, {"x", 7},
      {"y", 16}, {"z", 6},  {"0", 29}, {"1", 18}, {"2", 19}, {"3", 20},  {"4", 21}, {"5", 23},
      {"6", 22}, {"7", 26}, {"8", 28}, {"9", 25}, {"-", 27}, {"=", 24},  {"[", 33}, {"]", 30},
      {";", 41}, {"'", 39}, {",", 43}, {".", 47}, {"/", 44}, {"\\", 42}, {"`", 50},
  }};

  // True for Return and for the keypad's Enter.
  bool enter() const { return code == RETURN || code == KEYPAD_ENTER; }

  // The combination in `text`: case-insensitive, blanks around each part ignored, a trailing "++"
  // meaning the plus key (the "=" key with shift). Throws Fail "bad_request" for an empty key, an
  // unknown modifier (checked before the key) or an unknown key.
  static KeySpec parse(std::string_view text);

  // The code of `name` in NAMED or CHARS; absent when the table lacks it.
  static std::optional<uint16_t> lookup(std::span<const Key> table, std::string_view name);

  friend bool operator==(const KeySpec&, const KeySpec&) = default;
};

}  // namespace tavrin
