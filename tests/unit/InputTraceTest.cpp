// The per-request timing trace, timed on the virtual clock so durations are exact.
#include "main/InputTrace.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "main/AXAttr.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"
#include "tests/unit/SeamDoubles.h"

namespace input_trace_test {

using platform::Json;
using namespace tavrin;

// Every accessibility call of this application takes a quarter of a second.
constexpr std::string_view kScene = R"({
  "version": 1,
  "applications": [{"pid": 800, "bundleId": "com.example.slow", "name": "Slow", "latency": 0.25,
    "windows": [{"number": 80, "title": "Slow", "frame": [0, 0, 100, 100],
                 "tree": {"children": [{"id": "field", "role": "AXTextField", "title": "x"}]}}]}]
})";

struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  int fds[2];
};

class InputTraceTest : public ::testing::Test {
 protected:
  InputTraceTest() { unsetenv("TAVRIN_INPUT_TRACE"); }
  ~InputTraceTest() override {
    unsetenv("TAVRIN_INPUT_TRACE");
    InputTrace::reset();
  }
  // What reached standard error, once nothing more can.
  std::string errorOutput() {
    close(err.fds[1]);
    err.fds[1] = -1;
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(err.fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    return out;
  }

  Pipe err;
  platform::sim::Backend backend{platform::sim::parseScene(kScene),
                                 {platform::sim::ClockKind::kVirtual, -1, 1, err.fds[1]}};
  platform::Install install{backend.platform()};
  platform::ax::Element field = backend.desktop().element("field");
  void sleep(double s) { backend.runtime().sleep(s); }
};

TEST_F(InputTraceTest, CountsSumsAndMaximaOfAccessibilityCalls) {
  InputTrace::begin({{"profile", true}});
  AXAttr::string(field, "AXTitle");
  AXAttr::string(field, "AXTitle");
  sleep(1);  // time outside a call is not counted
  AXAttr::string(field, "AXTitle");
  AXAttr::frame(field);  // the field has no position, so its size is never asked
  Json result = Json::object();
  InputTrace::finish(result);
  const Json& attributes = result["timing"]["attributes"];
  EXPECT_EQ(attributes["AXTitle"], (Json{{"count", 3}, {"ms", 750.0}, {"maxMs", 250.0}}));
  EXPECT_EQ(attributes["AXPosition"]["count"], 1);
  EXPECT_FALSE(attributes.contains("AXSize"));
  EXPECT_EQ(result["timing"]["totalMs"], 2000.0);
}

TEST_F(InputTraceTest, StagesKeepTheirOrderAndAThrowingStepIsStillRecorded) {
  InputTrace::begin({{"profile", true}});
  sleep(0.5);
  InputTrace::mark("first.mark");
  EXPECT_THROW(InputTrace::measure("step.throws",
                                   [&] {
                                     sleep(2);
                                     throw std::runtime_error("no");
                                   }),
               std::runtime_error);
  EXPECT_EQ(InputTrace::measure("step.returns", [&] { return 7; }), 7);
  Json result = Json::object();
  InputTrace::finish(result);
  EXPECT_EQ(result["timing"]["stages"], (Json::array({
                                            {{"stage", "first.mark"}, {"atMs", 500.0}},
                                            {{"stage", "step.throws"}, {"atMs", 500.0}, {"ms", 2000.0}},
                                            {{"stage", "step.returns"}, {"atMs", 2500.0}, {"ms", 0.0}},
                                        })));
}

TEST_F(InputTraceTest, OffMeansNoClockReadsAndNoRecords) {
  seamtest::CountingRuntime runtime(backend.runtime());
  platform::Platform& real = backend.platform();
  platform::Platform counted = platform::replaced(real, {.runtime = &runtime});
  platform::Install countedInstall(counted);

  InputTrace::begin({{"profile", false}});
  EXPECT_FALSE(InputTrace::enabled());
  const long readsAtBegin = runtime.uptimeReads;
  InputTrace::mark("x");
  InputTrace::measure("y", [] {});
  AXAttr::string(field, "AXTitle");
  Json result = Json::object();
  InputTrace::finish(result);
  EXPECT_EQ(runtime.uptimeReads, readsAtBegin);
  EXPECT_EQ(result, Json::object());
  EXPECT_TRUE(InputTrace::state().spans.empty());
  EXPECT_TRUE(InputTrace::state().attributes.empty());

  // The same calls with the trace on do read the clock, so the count above can see a read.
  InputTrace::begin({{"profile", true}});
  InputTrace::mark("x");
  EXPECT_GT(runtime.uptimeReads, readsAtBegin + 1);
}

TEST_F(InputTraceTest, TheNextRequestStartsEmpty) {
  InputTrace::begin({{"profile", true}});
  InputTrace::mark("old");
  AXAttr::string(field, "AXTitle");
  Json first = Json::object();
  InputTrace::finish(first);
  InputTrace::begin({{"profile", true}});
  Json second = Json::object();
  InputTrace::finish(second);
  EXPECT_EQ(second["timing"]["stages"], Json::array());
  EXPECT_EQ(second["timing"]["attributes"], Json::object());
}

TEST_F(InputTraceTest, TheEnvironmentSendsTheSameTraceToStandardError) {
  setenv("TAVRIN_INPUT_TRACE", "1", 1);
  InputTrace::begin({{"profile", true}});
  InputTrace::mark("stage");
  Json result = Json::object();
  InputTrace::finish(result);
  InputTrace::begin(Json::object());  // traced by the environment alone: nothing in the reply
  Json quiet = Json::object();
  InputTrace::finish(quiet);
  std::string out = errorOutput();
  auto lf = out.find('\n');
  ASSERT_NE(lf, std::string::npos);
  EXPECT_EQ(Json::parse(out.substr(0, lf)), (Json{{"inputTiming", result["timing"]}}));
  EXPECT_EQ(quiet, Json::object());
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

}  // namespace input_trace_test
