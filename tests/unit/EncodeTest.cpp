// encode: the one way a dictionary becomes a line on standard output.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "main/tavrin-mac.h"

namespace {

using platform::Json;
using tavrin::encode;

TEST(Encode, SortsEveryLevelKeepsSlashesAndWritesUtf8Raw) {
  Json reply = {{"b", 1}, {"a", {{"d", "x/y"}, {"c", "가"}}}};
  EXPECT_EQ(encode(reply), "{\"a\":{\"c\":\"가\",\"d\":\"x/y\"},\"b\":1}");
  EXPECT_EQ(encode({{"pid", 42}, {"version", 1}, {"trusted", true}, {"ready", true}, {"screen", false}}),
            R"({"pid":42,"ready":true,"screen":false,"trusted":true,"version":1})");
}

TEST(Encode, WhatCannotBeWrittenBecomesTheFallbackLineByteForByte) {
  const std::string fallback = "{\"ok\":false,\"code\":\"failed\",\"error\":\"답을 JSON 으로 못 만들었다\"}";
  ASSERT_EQ(fallback.size(), 74u);
  ASSERT_EQ(tavrin::kFallbackLine, fallback);
  const Json unwritable[] = {
      {{"id", 1}, {"result", {{"x", std::nan("")}}}},
      {{"id", 1}, {"error", std::numeric_limits<double>::infinity()}},
      {{"id", 1}, {"picture", Json::binary({0xff, 0xd8, 0xff})}},
      {{"id", 1}, {"title", "\xC3\x28"}},
      {{"\xFF", 1}},
      Json::array({1, 2}),  // a line is always an object
  };
  for (const Json& value : unwritable) EXPECT_EQ(encode(value), fallback) << value.type_name();
}

}  // namespace
