// The standard streams as the line protocol reads and writes them, on pipes instead of a process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/FdStreams.h"
#include "tests/unit/Lines.h"
#include "platform/sim/SimRuntime.h"

namespace line_streams_test {

using platform::sim::ClockKind;
using platform::sim::FdLineReader;
using platform::sim::FdLineWriter;
using platform::sim::SimRuntime;
using linetest::next;
using linetest::TOO_LONG;

std::vector<std::optional<std::string>> readAll(const std::string& input,
                                                size_t maxLine = platform::LineReader::kMaxLineBytes) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread host([&] {
    // In pieces, so lines arrive split across reads.
    for (size_t i = 0; i < input.size(); i += 3) {
      (void)!write(fds[1], input.data() + i, std::min<size_t>(3, input.size() - i));
    }
    close(fds[1]);
  });
  std::vector<std::optional<std::string>> lines;
  {
    SimRuntime rt(ClockKind::kVirtual, 0, 0, fds[0]);
    FdLineReader reader(rt.scheduler(), fds[0], maxLine);
    for (;;) {
      auto line = next(reader);
      lines.push_back(line);
      if (!line) break;
    }
  }
  host.join();
  close(fds[0]);
  return lines;
}

// A host that writes `bytes` in as few writes as the pipe allows, then ends the input.
std::thread writeAllThenClose(int fd, std::string bytes) {
  return std::thread([fd, bytes = std::move(bytes)] {
    for (size_t off = 0; off < bytes.size();) {
      ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
      if (n <= 0) break;
      off += size_t(n);
    }
    close(fd);
  });
}

TEST(LineReader, SplitsLinesAsTheProtocolDefinesThem) {
  struct Case {
    std::string input;
    std::vector<std::optional<std::string>> lines;
  } cases[] = {
      {"a\nbc\n", {"a", "bc", std::nullopt}},
      {"crlf\r\nbare\rcr\n", {"crlf", "bare\rcr", std::nullopt}},
      {"last without feed", {"last without feed", std::nullopt}},
      {"\n\n", {"", "", std::nullopt}},
      {"", {std::nullopt}},
      {"bad \xff\xfe bytes\nok\n", {"bad \xEF\xBF\xBD\xEF\xBF\xBD bytes", "ok", std::nullopt}},
      {"truncated \xE2\x82\n", {"truncated \xEF\xBF\xBD", std::nullopt}},
      {"\xEA\xB0\x80\xEB\x82\x98\n", {"\xEA\xB0\x80\xEB\x82\x98", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(readAll(c.input), c.lines) << c.input;
}

TEST(LineReader, ReadsALineOfTenMegabytes) {
  std::string big(10 * 1024 * 1024, 'x');
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread host = writeAllThenClose(fds[1], big + "\nnext\n");
  SimRuntime rt(ClockKind::kVirtual, 0, 0, fds[0]);
  FdLineReader reader(rt.scheduler(), fds[0]);
  auto first = next(reader);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), big.size());
  EXPECT_EQ(next(reader), "next");
  EXPECT_EQ(next(reader), std::nullopt);
  host.join();
  close(fds[0]);
}

TEST(LineReader, RefusesALineOverTheLimitAndReadsOnAfterIt) {
  const std::string over(100, 'y');
  struct Case {
    std::string input;
    std::vector<std::optional<std::string>> lines;
  } cases[] = {
      {"12345678\nnext\n", {"12345678", "next", std::nullopt}},
      {"123456789\nnext\n", {TOO_LONG, "next", std::nullopt}},
      {"12345678\r\nx\n", {"12345678", "x", std::nullopt}},  // the carriage return is not counted
      {"123456789\r\n", {TOO_LONG, std::nullopt}},
      {over + "\nok\n", {TOO_LONG, "ok", std::nullopt}},
      {"a\n" + over + "\n\nb", {"a", TOO_LONG, "", "b", std::nullopt}},
      {over, {TOO_LONG, std::nullopt}},  // cut off by the end of input
  };
  for (const auto& c : cases) EXPECT_EQ(readAll(c.input, 8), c.lines) << c.input;
}

TEST(LineReader, DropsTheBytesOfALineOverTheLimitInsteadOfHoldingThem) {
  constexpr size_t kLimit = 4096;
  const std::string all = std::string(32 << 20, 'x') + "\nping\n";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread host = writeAllThenClose(fds[1], all);
  SimRuntime rt(ClockKind::kVirtual, 0, 0, fds[0]);
  FdLineReader reader(rt.scheduler(), fds[0], kLimit);
  EXPECT_EQ(next(reader), TOO_LONG);
  EXPECT_EQ(next(reader), "ping");
  EXPECT_EQ(next(reader), std::nullopt);
  // The limit and one read's worth, give or take the string's growth; never the 32 MiB.
  EXPECT_LT(reader.capacity(), 4 * (kLimit + 65536));
  host.join();
  close(fds[0]);
}

TEST(LineReader, ABufferedLineIsReadyWithoutTheDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "one\ntwo\n", 8), 8);
  SimRuntime rt(ClockKind::kVirtual, 0, 0, fds[0]);
  FdLineReader reader(rt.scheduler(), fds[0]);
  EXPECT_EQ(next(reader), "one");
  // "two" now sits in the reader's buffer; the pipe itself is empty.
  EXPECT_TRUE(reader.ready());
  EXPECT_EQ(reader.poll(0), platform::LineReader::Poll::kReadable);
  EXPECT_EQ(next(reader), "two");
  EXPECT_FALSE(reader.ready());
  EXPECT_EQ(reader.poll(0), platform::LineReader::Poll::kTimedOut);
  close(fds[1]);
  EXPECT_EQ(reader.poll(1), platform::LineReader::Poll::kReadable);  // the end of input is readable
  EXPECT_EQ(next(reader), std::nullopt);
  close(fds[0]);
}

TEST(LineWriter, WritesWholeLinesAndReportsAReaderThatHasGone) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FdLineWriter writer(fds[1]);
  EXPECT_TRUE(writer.writeLine("{\"a\":1}"));
  char buf[16] = {};
  ASSERT_EQ(read(fds[0], buf, sizeof buf), 8);
  EXPECT_EQ(std::string(buf, 8), "{\"a\":1}\n");
  close(fds[0]);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(writer.writeLine("lost"));
  EXPECT_FALSE(writer.writeLine("also lost"));
  close(fds[1]);
}

TEST(LineWriter, WritesLongLinesWholeThroughAPipeThatTakesThemInParts) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A one-page pipe that does not wait: each write takes what fits and the writer waits for room,
  // so a line and its feed leave in pieces, one of them ending exactly at the line's last byte.
  ASSERT_GE(fcntl(fds[1], F_SETPIPE_SZ, 4096), 0);
  const size_t page = size_t(fcntl(fds[1], F_GETPIPE_SZ));
  ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  FdLineWriter writer(fds[1]);
  for (const size_t size : {page - 1, page, page + 1, 3 * page + 17}) {
    std::string line(size, ' ');
    for (size_t i = 0; i < size; ++i) line[i] = char('a' + i % 23);
    std::string got;
    std::thread host([&] {
      char chunk[1000];
      while (got.size() < size + 1) {
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        got.append(chunk, size_t(n));
      }
    });
    EXPECT_TRUE(writer.writeLine(line));
    host.join();
    EXPECT_EQ(got.size(), size + 1);
    EXPECT_TRUE(got == line + "\n") << size;  // not printed: a page of letters says nothing
  }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace line_streams_test
