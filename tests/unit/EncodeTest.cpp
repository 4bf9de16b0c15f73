// encode: the one way a dictionary becomes a line on standard output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>

#include "main/Encode.h"
#include "platform/sim/FdStreams.h"

namespace encode_test {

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
  ASSERT_EQ(tavrin::FALLBACK_LINE, fallback);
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

TEST(Encode, WriteLinePutsTheEncodedLineAndOneLineFeed) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  platform::sim::FdLineWriter out(fds[1]);
  EXPECT_TRUE(tavrin::writeLine(out, {{"z", "a/b"}, {"a", 1}}));
  EXPECT_TRUE(tavrin::writeLine(out, {{"x", std::nan("")}}));
  close(fds[1]);
  std::string written;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) written.append(buf, size_t(n));
  close(fds[0]);
  EXPECT_EQ(written, "{\"a\":1,\"z\":\"a/b\"}\n" + std::string(tavrin::FALLBACK_LINE) + "\n");
}

}  // namespace encode_test
