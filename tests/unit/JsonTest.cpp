#include "platform/Json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace platform {
namespace json_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Independent of the code under test: strict UTF-8 by the table of well-formed byte sequences.
bool isValidUtf8(std::string_view text) {
  size_t i = 0;
  const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < text.size()) {
    const unsigned char c = at(i);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c < 0x80) {
      length = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char lowK = k == 1 ? low : 0x80;
      const unsigned char highK = k == 1 ? high : 0xBF;
      if (at(i + k) < lowK || at(i + k) > highK) return false;
    }
    i += length;
  }
  return true;
}

void expectGoodDescription(const JsonParse& parse) {
  EXPECT_FALSE(parse.value.has_value());
  EXPECT_FALSE(parse.error.empty());
  EXPECT_LE(parse.error.size(), 300u);
  EXPECT_TRUE(isValidUtf8(parse.error)) << parse.error;
  EXPECT_EQ(parse.error.find("[json.exception"), std::string::npos) << parse.error;
}

std::string nested(int depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string text;
  text.reserve(static_cast<size_t>(depth) * (open.size() + close.size()) + inner.size());
  for (int i = 0; i < depth; ++i) text.append(open);
  text.append(inner);
  for (int i = 0; i < depth; ++i) text.append(close);
  return text;
}

// ---- compareJsonKeys ----

TEST(JsonKeyOrder, OrdersPairsByCaseFoldedTextAndNumericDigitRuns) {
  struct Case {
    std::string_view smaller, larger;
  };
  const Case cases[] = {
      {"a", "B"},
      {"B", "c"},
      {"item2", "item10"},
      {"item9z", "item10a"},
      {"focused", "focusSig"},
      {"pid", "ready"},
      {"ready", "screen"},
      {"screen", "trusted"},
      {"trusted", "version"},
      {"a", "ab"},
      {"x9", "x0010"},
      // Equal apart from case or leading zeros: the bytes decide, and only equal bytes tie.
      {"A", "a"},
      {"Item", "item"},
      {"a01", "a1"},
      {"a0", "a00"},
      // Digit runs far beyond 64 bits compare by value, not by overflowing arithmetic.
      {"n99999999999999999999999999", "n100000000000000000000000000"},
      {"n000000000000000000000000000000123", "n124"},
      // A digit run sorts against other bytes by its first digit: after '-', before letters.
      {"a-", "a5"},
      {"a5", "ab"},
      {"a_", "ab"},
      {"z", "\xea\xb0\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_LT(compareJsonKeys(c.smaller, c.larger), 0) << c.smaller << " vs " << c.larger;
    EXPECT_GT(compareJsonKeys(c.larger, c.smaller), 0) << c.larger << " vs " << c.smaller;
  }
  for (std::string_view key : {"", "a", "Item10", "007", "\xea\xb0\x80"}) {
    EXPECT_EQ(compareJsonKeys(key, key), 0) << key;
  }
}

// std::sort needs a strict weak ordering; a comparator that breaks transitivity corrupts memory.
TEST(JsonKeyOrder, IsAConsistentTotalOrder) {
  const std::vector<std::string> keys = {
      "",   "0",   "00",   "000",   "1",     "01",   "10",       "9",           "a",   "A",
      "a0", "a00", "a1",   "A1",    "a01",   "a10",  "a2",       "a_",          "a-",  "a[",
      "a`", "aB",  "ab",   "b",     "Z",     "z",    "z9a",      "z09",         "z10", "_",
      "-",  "~",   "x1y2", "x1y10", "x01y2", "x1Y2", "\xc3\xa9", "\xea\xb0\x80"};
  const auto signOf = [](int v) { return (v > 0) - (v < 0); };
  for (const auto& a : keys) {
    for (const auto& b : keys) {
      const int ab = signOf(compareJsonKeys(a, b));
      EXPECT_EQ(ab, -signOf(compareJsonKeys(b, a))) << a << " vs " << b;
      EXPECT_EQ(ab == 0, a == b) << a << " vs " << b;
      for (const auto& c : keys) {
        if (ab < 0 && compareJsonKeys(b, c) < 0) {
          EXPECT_LT(compareJsonKeys(a, c), 0) << a << " < " << b << " < " << c;
        }
      }
    }
  }
}

// ---- writeJson ----

TEST(JsonWrite, SortsNestedKeysAndKeepsSlashesAndUtf8Raw) {
  const Json value = Json::parse(R"({"b":1,"a":{"d":"x/y","c":"가"}})");
  EXPECT_EQ(writeJson(value), std::optional<std::string>(R"({"a":{"c":"가","d":"x/y"},"b":1})"));
}

TEST(JsonWrite, WritesExactBytes) {
  Json value = Json::object();
  value["text"] = std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f", 14) + "\xe2\x80\xa8\xe2\x80\xa9\xea\xb0\x80";
  value["nul"] = std::string(1, '\0');
  value["ints"] =
      Json::array({0, -5, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()});
  value["unsigned"] = std::numeric_limits<uint64_t>::max();
  value["doubles"] = Json::array({1.0, 2.5, 0.1, -0.75, 1e300, 1e-7, 123456789.125});
  value["flags"] = Json::array({true, false, nullptr});
  value["empty"] = Json::array({Json::object(), Json::array(), ""});
  Json keys = Json::object();
  for (const char* key : {"item10", "item2", "Item3", "b", "A", "a", "c", "_x", "9"}) keys[key] = 0;
  value["keys"] = keys;
  value["nest"] = Json::parse(R"({"z":{"y":[{"b":1,"a":2}],"x":null},"Y":[]})");

  const std::string expected =
      R"({"doubles":[1,2.5,0.1,-0.75,1e+300,1e-07,123456789.125],)"
      R"("empty":[{},[],""],)"
      R"("flags":[true,false,null],)"
      R"("ints":[0,-5,-9223372036854775808,9223372036854775807],)"
      R"("keys":{"9":0,"_x":0,"A":0,"a":0,"b":0,"c":0,"item2":0,"Item3":0,"item10":0},)"
      R"("nest":{"Y":[],"z":{"x":null,"y":[{"a":2,"b":1}]}},)"
      R"("nul":"\u0000",)"
      "\"text\":\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xe2\x80\xa8\xe2\x80\xa9\xea\xb0\x80\","
      R"("unsigned":18446744073709551615})";
  EXPECT_EQ(writeJson(value), std::optional<std::string>(expected));
}

TEST(JsonWrite, OutputParsesBackToTheSameValue) {
  const Json value = Json::parse(R"({"list":[{"name":"창 1","pid":42,"x":-3.25,"ok":true}],)"
                                 R"("big":18446744073709551615,"small":-9223372036854775808,)"
                                 R"("tiny":5e-324,"max":1.7976931348623157e308,"ctl":"\u0007\u001b"})");
  const auto text = writeJson(value);
  ASSERT_TRUE(text.has_value());
  const JsonParse back = parseJson(*text);
  ASSERT_TRUE(back.value.has_value()) << back.error;
  EXPECT_EQ(*back.value, value);
}

TEST(JsonWrite, RefusesWhatJsonCannotCarry) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Json nanDeep = Json::parse(R"({"a":[1,{"b":[2,3]}]})");
  nanDeep["a"][1]["b"][1] = nan;
  Json badKey = Json::object();
  badKey["ok"] = 1;
  badKey["bad\xff"] = 1;
  struct Case {
    const char* name;
    Json value;
  };
  const Case cases[] = {
      {"NaN deep inside", nanDeep},
      {"infinity", Json::array({inf})},
      {"minus infinity", Json::object({{"x", -inf}})},
      {"binary", Json::object({{"x", Json::binary({1, 2, 3})}})},
      {"stray continuation byte", Json::array({"a\x80"})},
      {"truncated sequence", Json::array({"\xea\xb0"})},
      {"overlong slash", Json::array({"\xc0\xaf"})},
      {"surrogate", Json::array({"\xed\xa0\x80"})},
      {"beyond U+10FFFF", Json::array({"\xf4\x90\x80\x80"})},
      {"invalid key", badKey},
  };
  for (const Case& c : cases) EXPECT_EQ(writeJson(c.value), std::nullopt) << c.name;
}

// A value built in code is not bound by the parser's depth limit; writing it must not recurse.
TEST(JsonWrite, WritesValuesNestedFarBeyondTheParseLimit) {
  constexpr int kDepth = 100000;
  Json value = Json::array();
  for (int i = 1; i < kDepth; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  EXPECT_EQ(writeJson(value), std::optional<std::string>(nested(kDepth, "[", "", "]")));
}

TEST(JsonWrite, FormatsDoublesInShortestRoundTripForm) {
  struct Case {
    double value;
    std::string_view text;
  };
  const Case cases[] = {{0.1, "0.1"},    {2.5, "2.5"},        {1.0, "1"},
                        {3.0, "3"},      {-2.0, "-2"},        {1e300, "1e+300"},
                        {1e-7, "1e-07"}, {5e-324, "5e-324"},  {0.30000000000000004, "0.30000000000000004"},
                        {1e21, "1e+21"}, {123456.0, "123456"}};
  for (const Case& c : cases) EXPECT_EQ(formatJsonDouble(c.value), c.text) << c.text;
}

// ---- parseJson ----

TEST(JsonParse, AcceptsObjectsAndArraysAndKeepsNumberKinds) {
  const JsonParse object = parseJson(R"( {"a":1,"b":-2,"c":2.5,"d":18446744073709551615,"e":"가"} )");
  ASSERT_TRUE(object.value.has_value()) << object.error;
  EXPECT_TRUE(object.error.empty());
  EXPECT_TRUE((*object.value)["a"].is_number_integer());
  EXPECT_TRUE((*object.value)["c"].is_number_float());
  EXPECT_TRUE((*object.value)["d"].is_number_unsigned());
  EXPECT_EQ((*object.value)["e"], "가");

  const JsonParse array = parseJson("[1,\"x\",null]");
  ASSERT_TRUE(array.value.has_value()) << array.error;
  EXPECT_EQ(*array.value, Json::array({1, "x", nullptr}));
}

TEST(JsonParse, RefusesBareScalarsInItsOwnWords) {
  for (std::string_view text : {"5", "\"x\"", "true", "null", " -2.5 "}) {
    const JsonParse parse = parseJson(text);
    expectGoodDescription(parse);
    EXPECT_EQ(parse.error, "JSON text did not start with array or object") << text;
  }
}

TEST(JsonParse, RefusesBadSyntaxWithTheParsersDescription) {
  for (std::string_view text : {"list the windows please", "", "   ", "{} x", "[1,]", "{\"a\"}", "[\"\t\"]",
                                "[1e999]", "[\"\\ud800\"]", "{\"a\":1"}) {
    expectGoodDescription(parseJson(text));
  }
  const JsonParse parse = parseJson("[1,]");
  EXPECT_THAT(parse.error, StartsWith("parse error at line 1, column 4: syntax error"));
}

TEST(JsonParse, AllowsNestingUpToTheLimitAndNoFurther) {
  // Each builder gives `levels` nested containers.
  const std::function<std::string(int)> builders[] = {
      [](int levels) { return nested(levels, "[", "", "]"); },
      [](int levels) { return nested(levels - 1, "{\"k\":", "{}", "}"); },
      [](int levels) {
        const std::string pairs = nested(levels / 2, "{\"k\":[", "7", "]}");
        return levels % 2 == 0 ? pairs : "[" + pairs + "]";
      },
  };
  for (const auto& build : builders) {
    const JsonParse ok = parseJson(build(kJsonMaxDepth));
    EXPECT_TRUE(ok.value.has_value()) << ok.error;

    const JsonParse refused = parseJson(build(kJsonMaxDepth + 1));
    expectGoodDescription(refused);
    EXPECT_THAT(refused.error, HasSubstr("512"));
  }
}

TEST(JsonParse, RefusesVeryDeepNestingWithoutExhaustingTheStack) {
  constexpr int kDepth = 100000;
  for (const std::string& text : {nested(kDepth, "[", "", "]"), nested(kDepth, "{\"a\":", "1", "}"),
                                  nested(kDepth, "[", "", ""), nested(kDepth, "[{\"x\":", "0", "}]")}) {
    expectGoodDescription(parseJson(text));
  }
}

TEST(JsonParse, RefusesTextThatIsNotUtf8) {
  for (std::string_view text : {"[\"\xff\"]", "[\"\xea\xb0\"]", "{\"\xc0\xaf\":1}", "[\"\xed\xa0\x80\"]",
                                "\xff", "[1]\xfe", "[1,\x80]", "[\"\xf4\x90\x80\x80\"]"}) {
    expectGoodDescription(parseJson(text));
  }
}

// A malformed request may be a secret being typed: the description tells what is wrong and where,
// and quotes none of the text.
TEST(JsonParse, DescriptionNamesTheKindAndPlaceButQuotesNothingOfTheText) {
  std::string korean;
  for (int i = 0; i < 200; ++i) korean += "가";
  struct Case {
    std::string text;
    std::string description;
    std::string secret;
  } cases[] = {
      {R"({"op":"type","text":"hunter2-secret\q"})",
       "parse error at line 1, column 37: syntax error while parsing value - invalid string: forbidden "
       "character after backslash",
       "hunter2"},
      {"[\xea\xb0\x80]", "parse error at line 1, column 2: syntax error while parsing value - invalid literal",
       "\xea"},
      {"[\"" + korean + "\n\"]",
       "parse error at line 2, column 0: syntax error while parsing value - invalid string: control character "
       "U+000A (LF) must be escaped to \\u000A or \\n",
       "가"},
      {R"({"pw":"s3cr3t" "x"})",
       "parse error at line 1, column 18: syntax error while parsing object - unexpected string literal; "
       "expected '}'",
       "s3cr3t"},
      // A PIN typed as a number too large for a double.
      {R"({"op":"type","pin":4817e9999})", "number overflow parsing", "4817"},
  };
  for (const Case& c : cases) {
    const JsonParse parse = parseJson(c.text);
    expectGoodDescription(parse);
    EXPECT_EQ(parse.error, c.description);
    EXPECT_EQ(parse.error.find(c.secret), std::string::npos) << parse.error;
  }
}

// A raw NUL byte ends the text for the parser, which would take what stands before it as the whole
// request and drop the rest without a word.
TEST(JsonParse, RefusesANulByteWhereverItStands) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string description;
  } cases[] = {
      {"{\"id\":7,\"op\":\"ping\"}\0{\"id\":8,\"op\":\"ping\"}"s, "JSON text holds a NUL byte (byte 20)"},
      {"{\"id\":1,\"op\":\"ping\"}\0junk"s, "JSON text holds a NUL byte (byte 20)"},
      {"{\"a\":\"x\0y\"}"s, "JSON text holds a NUL byte (byte 7)"},
      {"\0"s, "JSON text holds a NUL byte (byte 0)"},
  };
  for (const Case& c : cases) {
    const JsonParse parse = parseJson(c.text);
    expectGoodDescription(parse);
    EXPECT_EQ(parse.error, c.description);
  }
}

}  // namespace json_test
}  // namespace platform
