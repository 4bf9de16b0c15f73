#include "platform/Json.h"
#include "platform/Utf8.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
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

// ---- The string writer against the one it replaced ----

// The string writer as it was before it checked text in blocks, kept as the reference: the bytes
// one at a time, escapes as they come, nothing for text that is not valid UTF-8.
std::optional<std::string> referenceString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const unsigned char* p = utf8Bytes(text);
  const unsigned char* const end = p + text.size();
  std::string out = "\"";
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x80) {
      if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && isUtf8Continuation(p[1])) {
        out.append(reinterpret_cast<const char*>(p), 2);
        p += 2;
        continue;
      }
      if ((c & 0xF0) == 0xE0 && end - p >= 3 && isUtf8Continuation(p[1]) && isUtf8Continuation(p[2])) {
        const unsigned codePoint = (c & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        if (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return std::nullopt;
        out.append(reinterpret_cast<const char*>(p), 3);
        p += 3;
        continue;
      }
      const size_t length = utf8SequenceLength(p, end);
      if (length == 0) return std::nullopt;
      out.append(reinterpret_cast<const char*>(p), length);
      p += length;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++p;
  }
  return out + "\"";
}

std::string hex(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
    out += ' ';
  }
  return out;
}

// Every way of writing this processor has: a character at a time, and each width of blocks it
// allows.
std::vector<JsonBlocks> waysOfWriting() {
  std::vector<JsonBlocks> ways;
  for (JsonBlocks blocks : {JsonBlocks::kNone, JsonBlocks::k32, JsonBlocks::k64}) {
    if (blocks <= widestJsonBlocks()) ways.push_back(blocks);
  }
  return ways;
}

// The writer uses `blocks` while this lives, and its widest again after.
class WritingWith {
 public:
  explicit WritingWith(JsonBlocks blocks) { useJsonBlocks(blocks); }
  ~WritingWith() { useJsonBlocks(widestJsonBlocks()); }
};

// Writes each text as a value, and as a key where asked, in every way of writing, and compares with
// the reference; says which texts differ, the first few of them in full.
class SameAsReference {
 public:
  explicit SameAsReference(std::vector<JsonBlocks> ways = waysOfWriting()) : ways_(std::move(ways)) {}
  void check(const std::string& text, bool asKey = true) {
    ++checked_;
    const std::optional<std::string> expected = referenceString(text);
    for (JsonBlocks blocks : ways_) {
      WritingWith way(blocks);
      bool same = writeJson(Json(text)) == expected;
      if (asKey) {
        const std::optional<std::string> key = writeJson(Json::object({{text, 0}}));
        same = same && (expected ? key == "{" + *expected + ":0}" : !key);
      }
      if (!same && ++differing_ <= 5) {
        ADD_FAILURE() << "differs from the reference in blocks of " << static_cast<int>(blocks) << ": "
                      << hex(text);
      }
    }
    if (jsonStringBytes(text) != (expected ? std::optional<size_t>(expected->size() - 2) : std::nullopt) &&
        ++differing_ <= 5) {
      ADD_FAILURE() << "length differs from the reference: " << hex(text);
    }
  }
  ~SameAsReference() {
    EXPECT_GT(checked_, 0u);
    EXPECT_EQ(differing_, 0u) << "of " << checked_;
  }

 private:
  std::vector<JsonBlocks> ways_;
  size_t checked_ = 0, differing_ = 0;
};

// Every pair of bytes, followed by two continuation bytes so that longer sequences can complete,
// where blocks meet and where the halves of a block meet: across two blocks of 32 and of 64, and
// at the end of the last block before the bytes left over, whole and cut after the pair. Keys take
// the same road as values. Written a character at a time, a pair is the same wherever it stands,
// so that way sees it in one place.
TEST(JsonWriteString, EveryBytePairWhereBlocksMeetMatchesTheReference) {
  std::vector<JsonBlocks> blocks = waysOfWriting();
  blocks.erase(std::remove(blocks.begin(), blocks.end(), JsonBlocks::kNone), blocks.end());
  for (size_t before : {15u, 30u, 31u, 62u, 63u}) {
    SameAsReference same(before == 15u ? waysOfWriting() : blocks);
    for (int first = 0; first < 256; ++first) {
      for (int second = 0; second < 256; ++second) {
        std::string text(before, 'x');
        text += static_cast<char>(first);
        text += static_cast<char>(second);
        same.check(text, false);
        text += "\x80\xbf and text enough for one more block of the widest kind, sixty-four bytes";
        same.check(text, false);
      }
    }
  }
}

// A sequence that the end of a block cuts, followed by a whole block of ASCII: the block after it
// has nothing of its own to check, yet the sequence is still unfinished, as it is where later text
// is not ASCII. The same sequences finished across the block's end are written as they are.
TEST(JsonWriteString, SequenceCutAtABlocksEndBeforePlainTextIsRefused) {
  for (JsonBlocks blocks : waysOfWriting()) {
    WritingWith way(blocks);
    for (size_t block : {16u, 32u, 64u}) {
      const std::string plain(block, 'p');
      for (std::string_view character : {"é", "가", "😀"}) {
        for (size_t cut = 1; cut < character.size(); ++cut) {
          const std::string start(block - cut, 'x');
          const std::string whole = start + std::string(character) + plain;
          for (const std::string& text :
               {start + std::string(character.substr(0, cut)) + plain,
                start + std::string(character.substr(0, cut)) + plain + "가", whole}) {
            const std::optional<std::string> written =
                text == whole ? std::optional<std::string>("\"" + whole + "\"") : std::nullopt;
            const std::optional<std::string> asKey =
                written ? std::optional<std::string>("{" + *written + ":0}") : std::nullopt;
            EXPECT_EQ(writeJson(Json(text)), written) << static_cast<int>(blocks) << ": " << hex(text);
            EXPECT_EQ(writeJson(Json::object({{text, 0}})), asKey)
                << static_cast<int>(blocks) << ": " << hex(text);
          }
        }
      }
    }
  }
}

// Text of little but escapes writes up to six bytes for each of its own, far more than the line
// is first sized for: the line grows while whole blocks of escapes are written. 128 control
// characters, two blocks of 64, leave the line too full for the last block to be written whole.
TEST(JsonWriteString, TextOfEscapesOutgrowsTheFirstSizing) {
  struct Case {
    std::string_view piece;
    std::string_view written;
  };
  for (const Case& c : {Case{"\x01", "\\u0001"}, Case{"\"", "\\\""}, Case{"\n가", "\\n가"},
                        Case{"\x1f\\\t", "\\u001f\\\\\\t"}}) {
    for (int times : {128, 3000}) {
      std::string text;
      std::string expected = "\"";
      for (int i = 0; i < times; ++i) {
        text += c.piece;
        expected += c.written;
      }
      expected += '"';
      for (JsonBlocks blocks : waysOfWriting()) {
        WritingWith way(blocks);
        EXPECT_EQ(writeJson(Json(text)), expected)
            << static_cast<int>(blocks) << ", " << times << " times: " << hex(c.piece);
      }
    }
  }
}

// Random runs of well-formed characters of every length, every control character, quotes and
// backslashes, with bad bytes, surrogates, overlong forms and cut sequences dropped in.
TEST(JsonWriteString, GeneratedTextMatchesTheReference) {
  const std::vector<std::string> good = {"a",
                                         " ",
                                         "Z",
                                         "/",
                                         "~",
                                         "\x7f",
                                         "é",
                                         "ß",
                                         "가",
                                         "힣",
                                         "—",
                                         "「",
                                         "\xef\xbf\xbf",
                                         "😀",
                                         "\xf0\x90\x80\x80",
                                         "\xf4\x8f\xbf\xbf",
                                         "\xe0\xa0\x80",
                                         "\xed\x9f\xbf"};
  const std::vector<std::string> bad = {
      "\x80",         "\xbf",         "\xc0\xaf",         "\xc1\xbf",         "\xe0\x9f\xbf",
      "\xed\xa0\x80", "\xed\xbf\xbf", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80",
      "\xff",         "\xfe",         "\xe2\x82",         "\xf0\x9f\x98",     "\xc3"};
  std::vector<std::string> escaped = {"\"", "\\"};
  for (int c = 0; c < 0x20; ++c) escaped.emplace_back(1, static_cast<char>(c));
  SameAsReference same;
  std::mt19937 random(40);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const size_t pieces = random() % 70;
    for (size_t i = 0; i < pieces; ++i) {
      const unsigned roll = random() % 100;
      text += roll < 80 ? pick(good) : roll < 95 ? pick(escaped) : pick(bad);
    }
    same.check(text);
    // The same text cut at any byte, which often leaves a sequence open at the end.
    if (!text.empty()) same.check(text.substr(0, random() % text.size()));
  }
}

// What the fuzzer kept: each stored input as text, and every key and text of those that parse.
TEST(JsonWriteString, FuzzCorpusTextMatchesTheReference) {
  SameAsReference same;
  for (const auto& entry : std::filesystem::directory_iterator(TAVRIN_FUZZ_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    same.check(bytes);
    const JsonParse parsed = parseJson(bytes);
    if (!parsed.value) continue;
    std::vector<const Json*> pending{&*parsed.value};
    while (!pending.empty()) {
      const Json& value = *pending.back();
      pending.pop_back();
      if (value.is_string()) same.check(value.get<std::string>());
      if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
          same.check(key);
          pending.push_back(&member);
        }
      } else if (value.is_array()) {
        for (const Json& member : value) pending.push_back(&member);
      }
    }
  }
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
