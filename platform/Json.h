// JSON as the platform's serialisation service offers it: one value type for requests and
// replies, a parser and a writer whose output rules the host depends on.
#pragma once

#include <nlohmann/json.hpp>

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Keeps booleans, signed and unsigned integers and doubles apart, which the request readers need.
using Json = nlohmann::json;

// Objects nested deeper than this are refused rather than risk the stack of a later walk.
inline constexpr int kJsonMaxDepth = 512;

struct JsonParse {
  std::optional<Json> value;  // set on success
  std::string error;          // set on failure: a short description, valid UTF-8, no library prefix
};

// Parses one JSON text. The top level must be an object or an array; a bare scalar, bad syntax,
// text that is not UTF-8 and nesting deeper than kJsonMaxDepth fail with a description.
JsonParse parseJson(std::string_view text);

// Writes `value` compactly: object keys sorted at every depth by compareJsonKeys, slashes not
// escaped, text outside ASCII as raw UTF-8, integers as integers, doubles in shortest round-trip
// form. Returns nothing when the value cannot be written: a non-finite number, binary data, or
// text that is not valid UTF-8.
std::optional<std::string> writeJson(const Json& value);

// The blocks of bytes the writer checks, escapes and copies text in where the processor has the
// instructions for them; with none, it goes a character at a time.
enum class JsonBlocks { kNone = 0, k32 = 32, k64 = 64 };

// The widest blocks this processor allows; the writer uses them unless told otherwise.
JsonBlocks widestJsonBlocks();

// Makes the writer use `blocks`, or the widest allowed if they are wider, in every thread, so that
// tests can run each way of writing the processor has.
void useJsonBlocks(JsonBlocks blocks);

// The bytes writeJson gives `text` inside a string: the text with its escapes, without the quotes.
// Absent when it is not valid UTF-8, which writeJson refuses.
std::optional<size_t> jsonStringBytes(std::string_view text);

// The text the writer gives a double: the shortest form that reads back as the same value, with
// integral values written without a point (3, 2.5, 1e+300). A non-finite value has no JSON text;
// it comes back as "nan", "inf" or "-inf", which a caller writing JSON must check for first.
std::string formatJsonDouble(double value);

// Room for the writer's text of any number: a double's shortest form ("-2.2250738585072014e-308"
// is the longest kind) or any 64-bit integer.
inline constexpr size_t kJsonNumberChars = 32;

// Writes the writer's text of `value` at `out`, which has room for kJsonNumberChars, and returns
// its end; a double must be finite. For lines of a fixed shape written without a Json value.
template <typename Number>
  requires(std::integral<Number> || std::floating_point<Number>) && (!std::same_as<Number, bool>)
char* putJsonNumber(char* out, Number value) {
  const auto [end, ec] = std::to_chars(out, out + kJsonNumberChars, value);
  return ec == std::errc() ? end : out;
}

// The key order of the writer: ASCII letters compared without case, runs of digits compared by
// numeric value, remaining ties broken by the bytes. Negative, zero or positive like strcmp.
int compareJsonKeys(std::string_view a, std::string_view b);

}  // namespace platform
