// Telling a screen-text ref from an element ref in a request's "ref".
#include "main/Ocr.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace ocr_test {

TEST(OcrIsRef, AnOFollowedByASixtyFourBitDecimal) {
  struct Case {
    std::optional<std::string_view> text;
    bool ref;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {"o1", true},
      {"[o12]", true},
      {"[O7]", true},
      {" o7 ", true},
      {"[ [o7] ]", true},
      {"[o7", true},  // only what stands at the ends is taken away
      {"o07", true},
      {"o+3", true},
      {"o-3", true},
      {"o9223372036854775807", true},
      {"o-9223372036854775808", true},
      {"o9223372036854775808", false},  // past 64 bits
      {"o-9223372036854775809", false},
      {"o", false},
      {"[o]", false},
      {"o7x", false},
      {"e3", false},
      {"[e3]", false},
      {"", false},
      {"o+", false},
      {"o-", false},
      {"o+-3", false},
      {"o++3", false},
      {"o--3", false},
      {"o 7", false},
      {"oo7", false},
      {"o[7]", false},
      {"\to7", false},  // only spaces are trimmed
      {"o7\n", false},
      {"o\u0663", false},  // a digit of another script
      {"\uFF4F7", false},  // a full-width letter o
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tavrin::Ocr::isRef(c.text), c.ref) << (c.text ? *c.text : "(nothing)");
  }
}

}  // namespace ocr_test
