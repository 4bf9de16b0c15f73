// How typed text and a field's value are compared, and how line breaks are counted and squeezed
// out, each as a table written from the rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "main/Actions.h"

namespace actions_text_test {

using namespace tavrin;

TEST(ActionsText, NormCleansAndDropsEveryCarriageReturn) {
  const struct {
    std::optional<std::string> text;
    std::string expected;
  } cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {"  a\r\nb \n", "a\nb"},
      {"a\rb", "ab"},
      {"\r\r", ""},
      {"\u3000x\u00A0\t", "x"},  // white space in the Unicode sense goes at both ends
      {"\n\na b\n\n", "a b"},
      {"a\u2028b", "a\u2028b"},  // inner separators stay
      {"\u200Bx", "\u200Bx"},    // a zero-width space is no white space
  };
  for (const auto& c : cases) EXPECT_EQ(Actions::norm(c.text), c.expected) << c.text.value_or("(absent)");
}

TEST(ActionsText, BreaksCountsCharactersNotScalars) {
  const struct {
    std::string text;
    size_t expected;
  } cases[] = {
      {"", 0},
      {"plain text", 0},
      {"a\r\nb", 1},         // the pair is one character
      {"a\n\nb", 2},
      {"\r\r", 2},
      {"\n\r", 2},           // a line feed before a carriage return is no pair
      {"\r\n\r\n", 2},
      {"\r\r\n", 2},
      {"\u2028x\u2029", 2},
      {"a\u0301\nb", 1},     // a mark before a line feed does not join it
      {"\n\u0301", 1},       // nor one after it
      {"\r\u0301", 1},
      {"\u0085\v\f", 0},     // other newline scalars are no break characters
      {"\xE2\x80\xA7\xE2\x82\xAC", 0},  // U+2027 and the euro sign share the separators' lead byte
      {"한\n😀\r\n👩‍👩‍👧", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(Actions::breaks(c.text), c.expected) << c.text;
}

TEST(ActionsText, SqueezeTakesOutEveryWhiteSpaceAndNewlineScalar) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {"a b\n", "ab"},
      {"\t a\u00A0\u3000b\u2028\u2029\u0085\r\n\v\f", "ab"},
      {"\u1680\u2000\u200A\u202F\u205Fc", "c"},
      {"\u200Bx\u2060", "\u200Bx\u2060"},  // zero-width space and word joiner are not white space
      {"가 나", "가나"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Actions::squeeze(c.text), c.expected) << c.text;
}

TEST(ActionsText, BreaksSetHoldsTheFiveLineBreakCharacters) {
  // An Enter that only added a line break: one more break, the same squeezed text.
  const std::string before = "first line", after = "first \r\nline";
  EXPECT_EQ(Actions::breaks(after), Actions::breaks(before) + 1);
  EXPECT_EQ(Actions::squeeze(after), Actions::squeeze(before));
  for (std::string_view c : Actions::BREAKS) EXPECT_EQ(Actions::breaks(c), 1u) << c;
}

}  // namespace actions_text_test
