// The request loop, seen through the seam: how it turns the main run loop and polls standard input
// between requests, and what it writes for each kind of line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/Reset.h"
#include "main/tavrin-mac.h"
#include "tests/unit/SeamDoubles.h"
#include "tests/unit/SimFixture.h"

namespace request_loop_test {

using Poll = platform::LineReader::Poll;
using Read = platform::LineReader::Read;

class RequestLoopTest : public ::testing::Test {
 protected:
  RequestLoopTest() { tavrin::resetComponents(); }
  ~RequestLoopTest() override { tavrin::resetComponents(); }

  // Runs the loop over a scripted standard input; the log holds every slice, poll, read and write.
  std::vector<std::string> serve(std::deque<seamtest::ScriptedReader::Step> script) {
    std::vector<std::string> log;
    seamtest::CountingRuntime runtime(sim.backend.runtime());
    runtime.log = &log;
    seamtest::ScriptedReader in(log, std::move(script));
    seamtest::CapturingWriter out(log);
    platform::Platform& real = sim.backend.platform();
    platform::Platform p = platform::replaced(real, {.runtime = &runtime, .in = &in, .out = &out});
    platform::Install install(p);
    tavrin::serve();
    lines = out.lines;
    return log;
  }

  simtest::Sim sim{R"({"version": 1, "permissions": {"accessibility": true, "screenCapture": false}})"};
  std::vector<std::string> lines;
};

constexpr const char* SLICE = "slice 0.01 returnAfterSource wakeOnInput";
constexpr const char* POLL = "poll 0.04";
// Inside each request: the pass that lets sharing-stop notices arrive before the op.
constexpr const char* NOTICES = "slice 0.00 returnAfterSource";

TEST_F(RequestLoopTest, TurnsTheRunLoopAndPollsBetweenLinesAndAnswersEachLine) {
  const auto log = serve({
      {Poll::kTimedOut},
      {Poll::kInterrupted},
      {Poll::kReadable, Read::kLine, " \t\xE3\x80\x80"},  // spaces, a tab and an ideographic space
      {Poll::kReadable, Read::kLine, R"({"id":1,"op":"ping"})"},
      {Poll::kReadable, Read::kTooLong},
      {Poll::kFailed},
  });
  const std::vector<std::string> expected = {
      "write",                                    // the ready line
      SLICE,  POLL,                               // nothing yet
      SLICE,  POLL,                               // a signal: poll again after a slice
      SLICE,  POLL, "read",                       // a blank line: no reply
      SLICE,  POLL, "read", NOTICES, "write",     // a request and its reply
      SLICE,  POLL, "read", "write",              // a line over the limit and its refusal
      SLICE,  POLL,                               // a poll error ends the loop
  };
  EXPECT_EQ(log, expected);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], R"({"pid":)" + std::to_string(::getpid()) + R"(,"ready":true,"screen":false,"trusted":true,"version":1})");
  EXPECT_EQ(lines[1], R"({"id":1,"ok":true,"result":{"screen":false,"trusted":true,"version":1}})");
  EXPECT_EQ(lines[2],
            R"({"code":"failed","error":"요청 줄이 64 MiB 보다 길어 읽지 않았다 — 더 짧게 나눠 보내라","id":null,"ok":false})");
}

TEST_F(RequestLoopTest, TheEndOfInputEndsTheLoop) {
  const auto log = serve({{Poll::kReadable, Read::kLine, R"({"op":"ping"})"}, {Poll::kReadable, Read::kEnd}});
  const std::vector<std::string> expected = {"write", SLICE, POLL, "read", NOTICES, "write", SLICE, POLL, "read"};
  EXPECT_EQ(log, expected);
}

}  // namespace request_loop_test
