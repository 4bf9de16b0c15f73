// Watch mode: follows a user's demonstration in one application and records it as steps.
//
// So far only the naming of keys: watch mode sees keys as virtual key codes, in its key events and
// in menu items' shortcut attributes, and names them with the words of the key combination syntax
// (KeySpec), modifiers in the fixed order command, control, option, shift. The window reader's
// menu listing uses shortcutName too. Pure, with tables built before first use: safe from any
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "main/AXAttr.h"

namespace tavrin::Watch {

// The bits of a menu item's AXMenuItemCmdModifiers, as the platform sets them: command is held
// unless NO_COMMAND says otherwise.
inline constexpr int64_t MENU_SHIFT = 1;
inline constexpr int64_t MENU_OPTION = 2;
inline constexpr int64_t MENU_CONTROL = 4;
inline constexpr int64_t MENU_NO_COMMAND = 8;

// Key code to the first name NAMED gives it, aliases left out; the keypad's Enter reads "return".
extern const std::map<uint16_t, std::string_view> KEYNAMES;

// Key code to its one-character text: CHARS turned around.
extern const std::map<uint16_t, std::string_view> CHARNAMES;

// The key combination of a menu item from its batched read of "AXMenuItemCmdChar",
// "AXMenuItemCmdVirtualKey" and "AXMenuItemCmdModifiers", such as command+shift+s; absent when
// the item has no key that can be named. Missing or oddly typed values never throw.
std::optional<std::string> shortcutName(const AXAttr::Values& attributes);

// The symbol form of a key combination drawn on pictures: command+shift+z gives ⌘⇧Z. Words without
// a symbol are upper-cased; a last word of several characters is set off by "+" (⌘+F5).
std::string glyphs(std::string_view combination);

}  // namespace tavrin::Watch
