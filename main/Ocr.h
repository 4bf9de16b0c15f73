// Recognised screen text and its refs. For now only telling a screen-text ref from an element ref.
#pragma once

#include <optional>
#include <string_view>

namespace tavrin::Ocr {

// Whether a request's "ref" names a screen-text ref: after "[", "]" and spaces are taken from both
// ends and the text is lower-cased, an "o" followed by a decimal integer (an optional sign, then
// digits) within 64 bits. [O7], o7 and " o7 " are refs; o, o7x and e3 are not; nothing is not.
bool isRef(std::optional<std::string_view> text);

}  // namespace tavrin::Ocr
