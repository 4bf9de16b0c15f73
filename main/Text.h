// The shared vocabulary of every reply that describes a control: the attributes read for each
// listed element, Korean role and state words, and the text shaping behind listing lines.
// Pure functions over their arguments; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/AXAttr.h"
#include "platform/Characters.h"

namespace tavrin {

// The attributes read in one batched read for every element a listing visits, in this order.
// Lists extended from it (AXAttr::extended) keep these positions.
inline constexpr std::string_view BASIC[] = {
    "AXRole",
    "AXSubrole",
    "AXTitle",
    "AXDescription",
    "AXValue",
    "AXHelp",
    "AXEnabled",
    "AXFocused",
    "AXSelected",
    "AXExpanded",
    "AXPlaceholderValue",
    "AXMinValue",
    "AXMaxValue",
    "AXMenuItemMarkChar",
};

// BASIC with the children and the title element: what a listing reads of every element it visits,
// and watch mode of the element it describes.
inline constexpr auto VISITED = AXAttr::extended(BASIC, {"AXChildren", "AXTitleUIElement"});

// A menu item's key combination as its batched read gave it; each null where the item had none.
struct MenuKey {
  const AXAttr::Value* character = nullptr;   // AXMenuItemCmdChar
  const AXAttr::Value* modifiers = nullptr;   // AXMenuItemCmdModifiers
  const AXAttr::Value* virtualKey = nullptr;  // AXMenuItemCmdVirtualKey
};

// The Korean word for a control of `role` and `subrole` (empty when missing); "누를 것" for any
// role outside the vocabulary.
std::string roleName(std::string_view role, std::string_view subrole);

// The Korean state words of an element from its batched read of BASIC or a list extended from it,
// joined by " · "; empty when there are none. A value of another type than expected counts as
// absent.
std::string stateOf(const AXAttr::Values& attributes, std::string_view role);

// `text` without any carriage return and with white space and line breaks (in the Unicode sense)
// trimmed from both ends; inner line feeds stay. Absent gives the empty text.
std::string clean(std::optional<std::string_view> text);

// clean() of the text of a value read by position (AXAttr::text); empty when there is none.
std::string cleaned(const AXAttr::Value* value);

// `text` without white space and line breaks (in the Unicode sense) at its ends.
std::string_view trimWhite(std::string_view text);

// The byte ranges [begin, end) of the words of `text` by the Unicode word boundaries, without the
// white space and punctuation between them.
std::vector<std::pair<std::size_t, std::size_t>> words(std::string_view text);

// The first `limit` user-perceived characters of `text`, without any mark of the cut.
std::string firstCharacters(std::string_view text, std::size_t limit);

// `text` without the space separators and tabs at its ends; line breaks and other white space
// stay, so a trailing line feed is kept.
std::string_view trimSpaces(std::string_view text);

// A ref as a request may send it ("[e12]", " o3 "): without the "[", "]" and spaces at either end;
// other white space stays.
std::string_view bareRef(std::string_view text);

// `text` lower-cased, and upper-cased, in the root locale, so that the result never depends on the
// user's language (no Turkish dotless i).
std::string lower(std::string_view text);
std::string upper(std::string_view text);

// `text` with case and the composed or decomposed spelling of its characters taken out, so that
// "Notes", "NOTES" and "notes" are one, and so are both spellings of "é" or of a Hangul syllable:
// how a person compares titles. Containment of such texts is containment of their bytes.
std::string caseless(std::string_view text);

// `parts` with `separator` between each two.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// `text` with every white-space character (in the Unicode sense, line breaks included) taken out.
std::string withoutSpaces(std::string_view text);

// The number of user-perceived characters (grapheme clusters) in `text`.
std::size_t characters(std::string_view text);

// The number of user-perceived characters of `text` for which `counted` holds; it is handed each
// character's bytes.
std::size_t countCharacters(std::string_view text, bool (*counted)(std::string_view character));

// The user-perceived characters (grapheme clusters) of `text` in order, as views into it.
std::vector<std::string_view> characterList(std::string_view text);

// `text` with every line feed turned into a space and, when it is longer than `limit`
// user-perceived characters (grapheme clusters), cut to its first `limit` of them followed by "…".
using platform::oneLine;

// A number without needless decimals: integral values as integer text ("50", "-3", and "0" for
// -0.0), others with two decimals as "%.2f" gives them. Values that are not finite read "nan",
// "inf" or "-inf".
std::string fmt(double x);

}  // namespace tavrin
