#include "main/Text.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace text_test {

using platform::ax::AttributedText;
using platform::ax::Value;
using Values = AXAttr::Values;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TextBasic, ListsTheFourteenAttributesInReadingOrder) {
  const std::vector<std::string> expected = {"AXRole",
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
                                             "AXMenuItemMarkChar"};
  EXPECT_EQ(std::vector<std::string>(std::begin(BASIC), std::end(BASIC)), expected);
}

TEST(TextRoleName, GivesTheWordOfEveryRoleAndSubrole) {
  struct Case {
    std::string_view role, subrole, word;
  };
  const Case cases[] = {
      {"AXButton", "", "버튼"},
      {"AXMenuButton", "", "버튼"},
      {"AXCheckBox", "", "체크"},
      {"AXRadioButton", "", "선택"},
      {"AXPopUpButton", "", "고르개"},
      {"AXComboBox", "", "고르개"},
      {"AXTextField", "", "입력칸"},
      {"AXTextArea", "", "입력칸"},
      {"AXLink", "", "링크"},
      {"AXMenuItem", "", "메뉴"},
      {"AXMenuBarItem", "", "메뉴"},
      {"AXRow", "", "항목"},
      {"AXCell", "", "칸"},
      {"AXSlider", "", "슬라이더"},
      {"AXIncrementor", "", "숫자칸"},
      {"AXDisclosureTriangle", "", "펼침 단추"},
      {"AXTabGroup", "", "탭 묶음"},
      {"AXList", "", "목록"},
      {"AXTable", "", "표"},
      {"AXOutline", "", "나무"},
      {"AXStaticText", "", "글"},
      {"AXImage", "", "그림"},
      {"AXGroup", "", "묶음"},
      {"AXScrollArea", "", "판"},
      {"AXWindow", "", "창"},
      {"AXToolbar", "", "도구 막대"},
      {"AXWebArea", "", "문서"},
      // The subrole wins over the role.
      {"AXButton", "AXTabButton", "탭"},
      {"AXRadioButton", "AXTabButton", "탭"},
      {"AXTextField", "AXSearchField", "입력칸"},
      {"AXTextField", "AXSecureTextField", "입력칸"},
      {"AXGroup", "AXSecureTextField", "입력칸"},
      {"", "AXTabButton", "탭"},
      // A subrole outside the table leaves the role's word.
      {"AXButton", "AXCloseButton", "버튼"},
      // Everything else, including roles whose state words are known.
      {"AXProgressIndicator", "", "누를 것"},
      {"AXUnknown", "", "누를 것"},
      {"", "", "누를 것"},
      {"axbutton", "", "누를 것"},
      {"AXButton ", "", "누를 것"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(roleName(c.role, c.subrole), c.word) << "role " << c.role << ", subrole " << c.subrole;
  }
}

TEST(TextStateOf, GivesTheStateWordsInTheirOrder) {
  struct Case {
    const char* name;
    std::string_view role;
    std::vector<std::pair<std::string_view, Value>> attributes;
    std::string words;
  };
  const Case cases[] = {
      {"empty dictionary", "AXCheckBox", {}, ""},
      {"nothing to say", "AXButton", {{"AXRole", "AXButton"}, {"AXEnabled", true}}, ""},
      {"disabled", "AXButton", {{"AXEnabled", false}}, "사용 불가"},
      {"disabled as integer 0", "AXButton", {{"AXEnabled", 0}}, "사용 불가"},
      {"enabled as text counts as absent", "AXButton", {{"AXEnabled", "0"}}, ""},
      {"checkbox on", "AXCheckBox", {{"AXValue", 1}}, "켜짐"},
      {"checkbox on as boolean", "AXCheckBox", {{"AXValue", true}}, "켜짐"},
      {"checkbox off as boolean", "AXCheckBox", {{"AXValue", false}}, "꺼짐"},
      {"checkbox mixed", "AXCheckBox", {{"AXValue", 2}}, "일부"},
      {"checkbox off", "AXCheckBox", {{"AXValue", 0}}, "꺼짐"},
      {"checkbox odd value", "AXCheckBox", {{"AXValue", 5}}, "꺼짐"},
      {"checkbox double truncates", "AXCheckBox", {{"AXValue", 2.7}}, "일부"},
      {"checkbox NaN", "AXCheckBox", {{"AXValue", kNaN}}, "꺼짐"},
      {"checkbox huge", "AXCheckBox", {{"AXValue", 1e300}}, "꺼짐"},
      {"checkbox text value", "AXCheckBox", {{"AXValue", "1"}}, ""},
      {"checkbox without value", "AXCheckBox", {{"AXTitle", "x"}}, ""},
      {"value 1 means nothing on a button", "AXButton", {{"AXValue", 1}}, ""},
      {"radio selected by value once", "AXRadioButton", {{"AXValue", 1}, {"AXSelected", true}}, "선택됨"},
      {"radio not told by AXSelected", "AXRadioButton", {{"AXValue", 0}, {"AXSelected", true}}, ""},
      {"radio with text value", "AXRadioButton", {{"AXValue", "1"}}, ""},
      {"menu item with mark", "AXMenuItem", {{"AXMenuItemMarkChar", "✓"}}, "켜짐"},
      {"menu item with attributed mark", "AXMenuItem", {{"AXMenuItemMarkChar", AttributedText{"✓"}}}, "켜짐"},
      {"menu item with empty mark", "AXMenuItem", {{"AXMenuItemMarkChar", ""}}, ""},
      {"menu item with boolean mark", "AXMenuItem", {{"AXMenuItemMarkChar", true}}, ""},
      {"mark ignored outside menu items", "AXButton", {{"AXMenuItemMarkChar", "✓"}}, ""},
      {"selected", "AXCell", {{"AXSelected", true}}, "선택됨"},
      {"selected as text", "AXCell", {{"AXSelected", "1"}}, ""},
      {"collapsed", "AXRow", {{"AXExpanded", false}}, "접힘"},
      {"row disabled, selected, expanded",
       "AXRow",
       {{"AXEnabled", false}, {"AXSelected", true}, {"AXExpanded", true}},
       "사용 불가 · 선택됨 · 펼침"},
      {"checkbox with every word",
       "AXCheckBox",
       {{"AXEnabled", false}, {"AXValue", 2}, {"AXSelected", true}, {"AXExpanded", false}},
       "사용 불가 · 일부 · 선택됨 · 접힘"},
      {"slider with range",
       "AXSlider",
       {{"AXValue", 50}, {"AXMinValue", 0}, {"AXMaxValue", 100}},
       "값 50 (0~100)"},
      {"slider fraction",
       "AXSlider",
       {{"AXValue", 0.5}, {"AXMinValue", 0.0}, {"AXMaxValue", 1.0}},
       "값 0.50 (0~1)"},
      {"slider without maximum", "AXSlider", {{"AXValue", 0.5}, {"AXMinValue", 0.0}}, "값 0.50"},
      {"slider with text maximum",
       "AXSlider",
       {{"AXValue", 0.5}, {"AXMinValue", 0}, {"AXMaxValue", "1"}},
       "값 0.50"},
      {"slider with text value", "AXSlider", {{"AXValue", "50"}, {"AXMinValue", 0}, {"AXMaxValue", 100}}, ""},
      {"incrementor", "AXIncrementor", {{"AXValue", -3}}, "값 -3"},
      {"progress indicator", "AXProgressIndicator", {{"AXValue", 0.25}}, "값 0.25"},
      {"slider NaN value stays readable", "AXSlider", {{"AXValue", kNaN}}, "값 nan"},
      {"slider words after the others",
       "AXSlider",
       {{"AXEnabled", false}, {"AXSelected", true}, {"AXValue", 3}, {"AXMinValue", 0}, {"AXMaxValue", 10}},
       "사용 불가 · 선택됨 · 값 3 (0~10)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stateOf(Values(BASIC, c.attributes), c.role), c.words) << c.name;
  }
}

TEST(TextClean, RemovesCarriageReturnsAndTrimsUnicodeSpace) {
  struct Case {
    const char* name;
    std::optional<std::string_view> text;
    std::string expected;
  };
  const Case cases[] = {
      {"absent", std::nullopt, ""},
      {"empty", "", ""},
      {"only space", " \r\n\t \n", ""},
      {"ends trimmed, inner line feed kept", " \r\n  hello\r\n world \n\t", "hello\n world"},
      {"inner carriage returns removed", "a\rb\r\nc", "ab\nc"},
      {"ideographic and no-break spaces", "\u3000안녕 하세요\u00A0", "안녕 하세요"},
      {"line and paragraph separators, next line", "\u2028\u0085값\u2029", "값"},
      {"form feed and vertical tab", "\f\vx\v\f", "x"},
      {"zero width space is not space", "\u200Bx\u200B", "\u200Bx\u200B"},
      {"combining mark at the end stays", " e\u0301 ", "e\u0301"},
      {"ill-formed bytes stay", " \xff a \xc3 ", "\xff a \xc3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clean(c.text), c.expected) << c.name;
  }
  // Texts of every kind the readers hand out.
  EXPECT_EQ(clean(std::optional<std::string>("  x\r ")), "x");
  EXPECT_EQ(clean(std::string(" y ")), "y");
}

TEST(TextTrimSpaces, TrimsSpaceSeparatorsAndTabsOnly) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"three spaces", "   ", ""},
      {"tabs and spaces", "\t notes \t", "notes"},
      {"ideographic, no-break and thin spaces", "\u3000\u00A0메모\u2009", "메모"},
      {"trailing line feed stays", " notes\n", "notes\n"},
      {"leading carriage return stays", "\r notes", "\r notes"},
      {"line separator and vertical tab stay", "\u2028x\v", "\u2028x\v"},
      {"zero width space is no space", "\u200Bx", "\u200Bx"},
      {"inner space stays", " My  Notes ", "My  Notes"},
      {"ill-formed bytes stay", " \xff ", "\xff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimSpaces(c.text), c.expected) << c.name;
  }
}

TEST(TextOneLine, CutsByUserPerceivedCharacters) {
  struct Case {
    const char* name;
    std::string_view text;
    size_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {"line feed becomes a space before the cut", "ab\ncd", 3, "ab …"},
      {"exactly the limit comes back whole", "abc", 3, "abc"},
      {"one more is cut", "abcd", 3, "abc…"},
      {"every line feed", "a\nb\n\nc", 10, "a b  c"},
      {"limit zero", "a", 0, "…"},
      {"empty text", "", 0, ""},
      {"Korean within the limit although its bytes are not", "안녕하세요", 5, "안녕하세요"},
      {"Korean cut", "안녕하세요", 2, "안녕…"},
      {"conjoining jamo make one character", "\u1100\u1161\u11A8\u1100\u1161", 1, "\u1100\u1161\u11A8…"},
      {"combining marks stay with their letter", "e\u0301e\u0301e\u0301", 2, "e\u0301e\u0301…"},
      {"mark after an ASCII letter at the limit", "abc\u0301d", 3, "abc\u0301…"},
      {"mark after an ASCII letter within the limit", "abc\u0301", 3, "abc\u0301"},
      {"family emoji is one character", "👨‍👩‍👧👍🏽x", 2, "👨‍👩‍👧👍🏽…"},
      {"family emoji fits", "👨‍👩‍👧", 1, "👨‍👩‍👧"},
      {"flags", "🇰🇷🇯🇵", 1, "🇰🇷…"},
      // The replaced line feed joins the mark after it, so the count is taken after replacing.
      {"mark after a line feed", "ab\n\u0301xy", 3, "ab \u0301…"},
      // A carriage return is left alone; before a replaced line feed it is a character of its own.
      {"carriage return stays", "a\r\nb", 2, "a\r…"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(oneLine(c.text, c.limit), c.expected) << c.name;
  }
}

TEST(TextOneLine, CutsWithinABoundOfBytesToo) {
  struct Case {
    const char* name;
    std::string_view text;
    size_t limit, maxBytes;
    std::string expected;
  };
  const Case cases[] = {
      {"exactly the bytes comes back whole", "가나다", 10, 9, "가나다"},
      {"a byte less drops the last character", "가나다", 10, 8, "가나…"},
      {"the characters bind first", "abcdef", 3, 5, "abc…"},
      {"the bytes bind first", "가나다라", 3, 7, "가나…"},
      {"the bytes bind inside the characters' cut", "가나다라", 3, 8, "가나…"},
      {"a character across the bound goes whole", "ae\u0301b", 10, 3, "a…"},
      {"a character longer than the bound leaves only the mark", "👨‍👩‍👧x", 10, 10, "…"},
      {"line feeds become spaces", "a\nbc", 10, 3, "a b…"},
      {"nothing to spare", "", 0, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(oneLine(c.text, c.limit, c.maxBytes), c.expected) << c.name;
  }
}

// 200 characters and 1 KiB, each exactly and one past, and the same excerpt from a beginning
// of the text as from the whole once that beginning is past 1 KiB.
TEST(TextExcerpt, AtMost200CharactersAnd1KiB) {
  auto times = [](const std::string& piece, size_t n) {
    return join(std::vector<std::string>(n, piece), "");
  };
  const std::string family = "👨‍👩‍👧";  // one character of 18 bytes
  ASSERT_EQ(family.size(), 18u);
  struct Case {
    const char* name;
    std::string text, expected;
  };
  const Case cases[] = {
      {"200 characters", times("a", 200), times("a", 200)},
      {"201 characters", times("a", 201), times("a", 200) + "…"},
      {"200 Korean characters are 600 bytes", times("가", 201), times("가", 200) + "…"},
      {"1024 bytes in 72 characters", times(family, 56) + times("a", 16), times(family, 56) + times("a", 16)},
      {"1025 bytes", times(family, 56) + times("a", 17), times(family, 56) + times("a", 16) + "…"},
      {"the character across 1024 bytes goes whole", times(family, 57), times(family, 56) + "…"},
      {"the first 1,030 bytes of a longer text, the last character cut short",
       times(family, 100).substr(0, 1030), times(family, 56) + "…"},
      {"a line feed is a space", "a\nb", "a b"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::excerpt(c.text), c.expected) << c.name;
}

TEST(TextOneLine, LongTextsOfManyScripts) {
  // Alternating scripts through the same iterator: a stale text or position would show here.
  std::string korean;
  for (int i = 0; i < 200; ++i) korean += "가";
  EXPECT_EQ(oneLine(korean, 199), korean.substr(0, 199 * 3) + "…");
  EXPECT_EQ(oneLine(korean, 200), korean);
  std::string ascii(5000, 'x');
  EXPECT_EQ(oneLine(ascii, 120), std::string(120, 'x') + "…");
  EXPECT_EQ(oneLine("가나", 1), "가…");
}

// ICU's own count, the reference for the shortcut that skips the break iterator.
size_t clustersByIcu(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  it->setText(unicode);
  size_t n = 0;
  for (it->first(); it->next() != icu::BreakIterator::DONE;) ++n;
  return n;
}

std::string utf8(UChar32 c) {
  std::string out;
  icu::UnicodeString(c).toUTF8String(out);
  return out;
}

TEST(TextCharacters, CountsUserPerceivedCharacters) {
  struct Case {
    std::string_view text;
    size_t count;
  };
  const Case cases[] = {
      {"", 0},        {"abc", 3},          {"a\r\nb", 3},  {"안녕하세요", 5}, {"e\u0301e\u0301", 2},
      {"「메뉴」 · …", 8}, {"\u1100\u1161\u11A8", 1}, {"👨‍👩‍👧👍🏽", 2}, {"🇰🇷🇯🇵", 2},  {"\xff\xfe", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(characters(c.text), c.count) << c.text;
}

// Every code point of the plane next to a Hangul syllable, a letter and itself: the shortcut for
// common text must count and cut exactly as the break iterator does, whatever the code point joins.
TEST(TextCharacters, AgreeWithTheBreakIteratorForEveryCodePointOfThePlane) {
  for (UChar32 c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string text = "가" + utf8(c) + "a" + utf8(c) + utf8(c);
    const size_t expected = clustersByIcu(text);
    ASSERT_EQ(characters(text), expected) << std::hex << c;
    if (c == '\n') continue;  // oneLine turns line feeds into spaces before it counts
    const std::string cut = oneLine(text, 2);
    if (expected <= 2) {
      ASSERT_EQ(cut, text) << std::hex << c;
    } else {
      ASSERT_EQ(clustersByIcu(cut.substr(0, cut.size() - std::string("…").size())), 2u) << std::hex << c;
    }
  }
}

TEST(TextCase, LowerUpperAndCaselessInTheRootLocale) {
  EXPECT_EQ(lower("Save AS…"), "save as…");
  EXPECT_EQ(lower("ÉCOLE 저장"), "école 저장");
  EXPECT_EQ(lower("TITLE"), "title");  // no dotless i, whatever the user's language
  EXPECT_EQ(upper("s"), "S");
  EXPECT_EQ(upper("ß"), "SS");
  EXPECT_EQ(caseless("Café"), caseless("CAFE\u0301"));
  EXPECT_EQ(caseless("ᾄ"), caseless("ἄι"));
  EXPECT_NE(caseless("Cafe"), caseless("Café"));
}

TEST(TextFmt, WritesNumbersWithoutNeedlessDecimals) {
  struct Case {
    double x;
    std::string expected;
  };
  const Case cases[] = {
      {50, "50"},
      {-3.0, "-3"},
      {0.0, "0"},
      {-0.0, "0"},
      {0.5, "0.50"},
      {12.3456, "12.35"},
      {-0.25, "-0.25"},
      {0.001, "0.00"},
      {1e15, "1000000000000000"},
      {-1e15, "-1000000000000000"},
      // Past int64_t: still every digit, no point.
      {0x1p63, "9223372036854775808"},
      {-1e20, "-100000000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmt(c.x), c.expected) << c.x;
  }
}

TEST(TextFmt, FractionsFollowTheCFormat) {
  for (double x : {2.675, 0.125, 0.375, -1.005, 1.995, 123456.789, 1e-9, 4503599627370495.5}) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.2f", x);
    EXPECT_EQ(fmt(x), expected) << x;
  }
}

TEST(TextFmt, ExtremesStayReadable) {
  EXPECT_EQ(fmt(kNaN), "nan");
  EXPECT_EQ(fmt(kInf), "inf");
  EXPECT_EQ(fmt(-kInf), "-inf");
  const std::string largest = fmt(std::numeric_limits<double>::max());
  EXPECT_EQ(largest.size(), 309u);
  EXPECT_EQ(largest.substr(0, 4), "1797");
  EXPECT_EQ(largest.find('.'), std::string::npos);
  EXPECT_EQ(fmt(std::numeric_limits<double>::lowest()), "-" + largest);
}

}  // namespace text_test
}  // namespace tavrin
