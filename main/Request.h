// Reading request fields and turning doubles into integers without undefined behaviour.
//
// The readers never fail and never substitute a default: a field that is missing or of a kind
// they cannot read is simply absent (or false), and the caller decides what that means. A request
// that is not an object reads as absent everywhere.
#pragma once

#include "platform/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// Text as is (also empty); a number as its JSON text ("3", "2.5"); true and false as "1" and "0".
// Absent for null, arrays, objects and numbers that are not finite.
std::optional<std::string> str(const platform::Json& request, std::string_view key);

// A number as is; true and false as 1 and 0; text read whole with the C locale's strtod syntax
// (sign, point, exponent, inf, nan, hexadecimal). Text that is empty, starts with white space or
// has anything after the number is absent. Out-of-range text gives what strtod gives (±inf on
// overflow, zero or a tiny value on underflow), so callers check finiteness and range themselves.
std::optional<double> num(const platform::Json& request, std::string_view key);

// The integer part of num(request, key), at least `least`; `fallback` when absent or not a number
// ("nan"), the largest int for values beyond it (also "inf").
int wholeNumber(const platform::Json& request, std::string_view key, int fallback, int least);

// Text read whole as num() reads a text field: the C locale's strtod syntax, nothing before or
// after the number; absent otherwise.
std::optional<double> parseNumber(const std::string& text);

// True for JSON true and for a number that is not zero; false for everything else, text included.
bool flag(const platform::Json& request, std::string_view key);

// `value` truncated toward zero, or nothing when it is not finite or falls outside int64_t.
std::optional<int64_t> toInt64(double value);

// A JSON number that must be an integer: integers as they are, doubles only when integral and
// within int64_t. Nothing for booleans, text, unsigned values above INT64_MAX and anything else.
std::optional<int64_t> intOf(const platform::Json& value);

// The text a number gets in a reply: shortest round trip, integral values without a point
// (3.0 gives "3", 2.5 gives "2.5", 1e300 gives "1e+300").
std::string numberText(double value);

}  // namespace tavrin
