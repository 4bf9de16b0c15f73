// UTF-8 checks and repairs at the seam.
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace utf8_test {

using platform::firstInvalidUtf8;
using platform::repairUtf8;
using platform::utf8Floor;

TEST(Utf8, RepairReplacesEachMaximalBadSubpartOnce) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
    std::optional<size_t> firstBad;
  } cases[] = {
      {"plain 가나 \xF0\x9F\x98\x80", "plain 가나 \xF0\x9F\x98\x80", std::nullopt},
      {"a\x80z", "a" + fffd + "z", 1},          // stray continuation
      {"\xC0\xAF", fffd + fffd, 0},             // overlong slash, two bad bytes
      {"\xED\xA0\x80", fffd + fffd + fffd, 0},  // a surrogate
      {"\xE2\x82", fffd, 0},                    // cut short: one subpart
      {"\xE2\x82x", fffd + "x", 0},
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, 0},  // past U+10FFFF
      {"\xF0\x9F\x98", fffd, 0},
      {"ok\xFF", "ok" + fffd, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repairUtf8(c.in), c.out) << c.in;
    EXPECT_EQ(firstInvalidUtf8(c.in), c.firstBad) << c.in;
    EXPECT_TRUE(platform::isValidUtf8(repairUtf8(c.in)));
  }
}

TEST(Utf8, FloorNeverSplitsACharacter) {
  const std::string s = "a가\xF0\x9F\x98\x80";  // 1 + 3 + 4 bytes
  const size_t expected[] = {0, 1, 1, 1, 4, 4, 4, 4, 8, 8};
  for (size_t limit = 0; limit < std::size(expected); ++limit)
    EXPECT_EQ(utf8Floor(s, limit), expected[limit]) << limit;
}

// A cost as a writer's escapes make one: a double quote takes two bytes.
size_t quotesDoubled(std::string_view piece) {
  return piece.size() + size_t(std::count(piece.begin(), piece.end(), '"'));
}

TEST(Utf8, CappedTextStopsAtTheFirstPiecePastItsLimit) {
  struct Case {
    const char* name;
    size_t limit;
    size_t (*cost)(std::string_view);
    std::vector<std::string> pieces;
    std::vector<bool> taken;  // what each put answered
    std::string text;
  };
  const Case cases[] = {
      {"exactly the limit", 10, nullptr, {"abcdef", "ghij"}, {true, true}, "abcdefghij"},
      {"a long piece keeps the first character past the limit, no more",
       10,
       nullptr,
       {"abcdef", "ghijklmnopqrstuvwxyz", "z"},
       {true, false, false},
       "abcdefghijklmn"},
      {"never half a character", 4, nullptr, {"가나다라마바"}, {false}, "가나"},
      {"nothing to spare", 0, nullptr, {"", "a", ""}, {true, false, false}, "a"},
      {"the cost counts, not the bytes", 6, quotesDoubled, {"ab\"", "cd"}, {true, true}, "ab\"cd"},
      {"a piece within the bytes but past the cost",
       6,
       quotesDoubled,
       {"ab\"", "c\"", "d"},
       {true, false, false},
       "ab\"c\""},
  };
  for (const Case& c : cases) {
    platform::CappedText text(c.limit, c.cost);
    std::vector<bool> taken;
    for (const std::string& piece : c.pieces) taken.push_back(text.put(piece));
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_EQ(text.whole(), c.taken.back()) << c.name;
    EXPECT_EQ(text.text(), c.text) << c.name;
  }
}

TEST(Utf16, LengthsAndRangesCountCodeUnits) {
  const std::string s =
      "a\xF0\x9F\x98\x80"
      "b한";  // a, U+1F600 (two units), b, 한: five units
  EXPECT_EQ(platform::utf16Length(s), 5u);
  EXPECT_EQ(platform::utf16Length(""), 0u);
  EXPECT_EQ(platform::utf16Length("a\x80z"), 3u);  // a bad byte counts one
  struct Case {
    int64_t location, length;
    std::string expected;
  } cases[] = {
      {0, 5, s},
      {1, 2, "\xF0\x9F\x98\x80"},
      {3, 2, "b한"},
      {0, 1, "a"},
      {2, 2, "b"},                  // starts inside the pair: moves past it
      {0, 2, "a\xF0\x9F\x98\x80"},  // ends inside the pair: moves past it
      {4, 100, "한"},               // cut to the text
      {9, 1, ""},
      {-2, 3, "a"},  // before the start: cut to the text
      {2, 0, ""},
      {1, -4, ""},
      {INT64_MAX, INT64_MAX, ""},
      {1, INT64_MAX,
       "\xF0\x9F\x98\x80"
       "b한"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::utf16Slice(s, c.location, c.length), c.expected) << c.location << "+" << c.length;
  }
}

TEST(Utf8, KeyboardTextCrossesToUtf16AndBack) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
    std::string back;  // what the units give back
  } cases[] = {
      {"a", u"a", "a"},
      {"é한", u"\u00E9\uD55C", "é한"},
      {"\xF0\x9F\x98\x80!", u"\xD83D\xDE00!", "\xF0\x9F\x98\x80!"},  // beyond U+FFFF: a pair
      {"a\x80", u"a\uFFFD", "a\xEF\xBF\xBD"},                      // a bad byte
      {"", u"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::toUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(platform::fromUtf16(c.utf16), c.back) << c.utf8;
  }
  // A lone surrogate has no character to give.
  EXPECT_EQ(platform::fromUtf16(u"x\xD83Dy"), "x\xEF\xBF\xBDy");
  EXPECT_EQ(platform::fromUtf16(u"\xDE00"), "\xEF\xBF\xBD");
}

}  // namespace utf8_test
