#include "main/Request.h"

#include "main/Fail.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace tavrin {
namespace request_test {

using platform::Json;

Json parsed(std::string_view text) {
  platform::JsonParse parse = platform::parseJson(text);
  if (!parse.value) ADD_FAILURE() << parse.error;
  return parse.value.value_or(Json::object());
}

Json request(Json value) {
  return Json::object({{"v", std::move(value)}});
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RequestStr, ReadsTextNumbersAndBooleans) {
  struct Case {
    const char* name;
    Json value;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"text", "Notes", "Notes"},
      {"empty text", "", ""},
      {"text that looks numeric stays as is", " 007 ", " 007 "},
      {"integer", 12, "12"},
      {"negative integer", -3, "-3"},
      {"integral double", 3.0, "3"},
      {"fraction", 2.5, "2.5"},
      {"large double", 1e300, "1e+300"},
      {"true", true, "1"},
      {"false", false, "0"},
      {"null", nullptr, std::nullopt},
      {"array", Json::array({"a"}), std::nullopt},
      {"object", Json::object({{"a", "b"}}), std::nullopt},
      {"NaN", kNaN, std::nullopt},
      {"infinity", kInf, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(str(request(c.value), "v"), c.expected) << c.name;
  EXPECT_EQ(str(parsed(R"({"bundle":12})"), "bundle"), "12");
  EXPECT_EQ(str(parsed(R"({"bundle":12})"), "missing"), std::nullopt);
}

TEST(RequestNum, ReadsNumbersBooleansAndWholeNumericText) {
  struct Case {
    const char* name;
    Json value;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"integer", 7, 7.0},
      {"double", -2.5, -2.5},
      {"true", true, 1.0},
      {"false", false, 0.0},
      {"text integer", "1280", 1280.0},
      {"text exponent", "1e3", 1000.0},
      {"text signed", "-0.25", -0.25},
      {"text plus sign", "+4", 4.0},
      {"text leading point", ".5", 0.5},
      {"text trailing point", "5.", 5.0},
      {"text hexadecimal float", "0x1p3", 8.0},
      {"text infinity", "inf", kInf},
      {"text long infinity", "-Infinity", -kInf},
      {"empty text", "", std::nullopt},
      {"leading space", " 5", std::nullopt},
      {"leading tab", "\t5", std::nullopt},
      {"leading line feed", "\n5", std::nullopt},
      {"leading vertical tab", "\v5", std::nullopt},
      {"leading form feed", "\f5", std::nullopt},
      {"leading carriage return", "\r5", std::nullopt},
      {"trailing space", "5 ", std::nullopt},
      {"trailing letters", "5px", std::nullopt},
      {"comma decimal", "1,5", std::nullopt},
      {"words", "five", std::nullopt},
      {"sign only", "-", std::nullopt},
      {"NUL inside",
       std::string("5\0"
                   "1",
                   3),
       std::nullopt},
      {"null", nullptr, std::nullopt},
      {"array", Json::array({1}), std::nullopt},
      {"object", Json::object(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(num(request(c.value), "v"), c.expected) << c.name;

  const auto nan = num(request("nan"), "v");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  EXPECT_EQ(num(request(5), "missing"), std::nullopt);
}

// The process locale may use a decimal comma; request numbers never do.
TEST(RequestNum, IgnoresTheProcessLocale) {
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  const char* commaLocale = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      commaLocale = name;
      break;
    }
  }
  if (commaLocale == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const auto point = num(request("2.5"), "v");
  const auto comma = num(request("2,5"), "v");
  std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_EQ(point, 2.5) << commaLocale;
  EXPECT_EQ(comma, std::nullopt) << commaLocale;
}

TEST(RequestFlag, IsTrueOnlyForTrueAndNonZeroNumbers) {
  struct Case {
    const char* name;
    Json value;
    bool expected;
  };
  const Case cases[] = {
      {"true", true, true},
      {"false", false, false},
      {"two", 2, true},
      {"minus one", -1, true},
      {"zero", 0, false},
      {"fraction", 0.5, true},
      {"zero double", 0.0, false},
      {"text true", "true", false},
      {"text one", "1", false},
      {"null", nullptr, false},
      {"array", Json::array({true}), false},
      {"object", Json::object({{"v", true}}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(flag(request(c.value), "v"), c.expected) << c.name;
  EXPECT_FALSE(flag(request(true), "missing"));
}

TEST(RequestReaders, ReadNothingFromARequestThatIsNotAnObject) {
  for (const Json& notObject : {Json(nullptr), Json("v"), Json(1), Json(true), Json::array({"v", 1})}) {
    EXPECT_EQ(str(notObject, "v"), std::nullopt) << notObject;
    EXPECT_EQ(num(notObject, "v"), std::nullopt) << notObject;
    EXPECT_FALSE(flag(notObject, "v")) << notObject;
  }
}

TEST(RequestReaders, KeepIntegersBeyondInt64) {
  const Json big = parsed(R"({"v":9223372036854775808,"w":-9223372036854775808,"m":18446744073709551615})");
  ASSERT_TRUE(big["v"].is_number_unsigned());
  EXPECT_EQ(str(big, "v"), "9223372036854775808");
  EXPECT_EQ(num(big, "v"), 9223372036854775808.0);
  EXPECT_EQ(str(big, "w"), "-9223372036854775808");
  EXPECT_EQ(num(big, "w"), -9223372036854775808.0);
  EXPECT_EQ(str(big, "m"), "18446744073709551615");
  EXPECT_TRUE(flag(big, "m"));
}

TEST(RequestToInt64, TruncatesTowardZeroWithinRange) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    double value;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {1.9, 1},
      {-1.9, -1},
      {4503599627370497.0, 4503599627370497},
      {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
      {9223372036854775807.0, std::nullopt},         // rounds to 2^63
      {-9223372036854775808.0, kMin},
      {std::nextafter(-0x1p63, -kInf), std::nullopt},
      {1e300, std::nullopt},
      {kInf, std::nullopt},
      {-kInf, std::nullopt},
      {kNaN, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(toInt64(c.value), c.expected) << c.value;
}

TEST(RequestIntOf, AcceptsOnlyIntegralNumbersInRange) {
  struct Case {
    const char* name;
    Json value;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      {"integer", 5, 5},
      {"negative", -5, -5},
      {"unsigned at INT64_MAX", static_cast<uint64_t>(std::numeric_limits<int64_t>::max()),
       std::numeric_limits<int64_t>::max()},
      {"unsigned beyond INT64_MAX", static_cast<uint64_t>(1) << 63, std::nullopt},
      {"integral double", 2.0, 2},
      {"negative integral double", -1e15, -1000000000000000},
      {"fraction", 2.5, std::nullopt},
      {"huge double", 1e300, std::nullopt},
      {"2^63 as double", 0x1p63, std::nullopt},
      {"NaN", kNaN, std::nullopt},
      {"infinity", kInf, std::nullopt},
      {"true", true, std::nullopt},
      {"text", "5", std::nullopt},
      {"null", nullptr, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(intOf(c.value), c.expected) << c.name;
}

TEST(RequestNumberText, WritesIntegralValuesWithoutAPoint) {
  struct Case {
    double value;
    std::string_view text;
  };
  const Case cases[] = {{3.0, "3"},     {2.5, "2.5"},         {1e300, "1e+300"},
                        {-0.1, "-0.1"}, {123456.0, "123456"}, {1e15, "1e+15"}};
  for (const Case& c : cases) EXPECT_EQ(numberText(c.value), c.text);
}

TEST(RequestFail, CarriesCodeMessageAndAnObjectOfExtras) {
  try {
    throw Fail("not_found", "no window 7");
  } catch (const Fail& fail) {
    EXPECT_EQ(fail.code, "not_found");
    EXPECT_EQ(fail.message, "no window 7");
    EXPECT_EQ(fail.extra, Json::object());
  }
  try {
    throw Fail("timeout", "gave up", Json::object({{"ms", 250}}));
  } catch (const Fail& fail) {
    EXPECT_EQ(fail.code, "timeout");
    EXPECT_EQ(fail.extra, Json::object({{"ms", 250}}));
  }
}

}  // namespace request_test
}  // namespace tavrin
