// The scene keys of capture streams and the changes that stop a window's sharing or renumber a
// window load strictly, with their defaults.
#include <gtest/gtest.h>

#include <string>

#include "platform/Streams.h"
#include "platform/sim/Scene.h"

namespace {

using platform::sim::Change;
using platform::sim::parseChange;
using platform::sim::parseScene;
using platform::sim::Scene;
using platform::sim::SceneCompletion;
using platform::sim::SceneError;

constexpr std::string_view kBase = R"({"version": 1, "applications": [{"pid": 7, "windows": [
  {"number": 41, "frame": [0, 0, 10, 10], "tree": {"id": "w"}}]}]})";

std::string refusal(const std::string& text) {
  try {
    parseScene(text);
  } catch (const SceneError& e) {
    return e.what();
  }
  return "(loaded)";
}

TEST(SimStreamsScene, StreamAnswersLoadWithTheirDefaults) {
  const Scene plain = parseScene(kBase);
  EXPECT_FALSE(plain.capture.stream.output);
  EXPECT_EQ(plain.capture.stream.start.kind, SceneCompletion::Kind::kValue);

  const Scene s = parseScene(R"({"version": 1, "capture": {"stream": {"output": {"code": -3805},
      "start": {"after": 0.5, "error": {"code": 3, "domain": "D", "description": "no"}}}}})");
  ASSERT_TRUE(s.capture.stream.output);
  EXPECT_EQ(s.capture.stream.output->code, -3805);
  EXPECT_EQ(s.capture.stream.output->domain, platform::kCaptureErrorDomain);
  EXPECT_EQ(s.capture.stream.start.kind, SceneCompletion::Kind::kError);
  EXPECT_EQ(s.capture.stream.start.after, 0.5);
  EXPECT_EQ(s.capture.stream.start.error.domain, "D");
  EXPECT_EQ(s.capture.stream.start.error.description, "no");
}

TEST(SimStreamsScene, StopsAndRenumberingsLoadWithTheirDefaults) {
  const Scene scene = parseScene(kBase);
  const Change user = parseChange(platform::Json::parse(R"({"stopSharing": {"window": 41}})"), scene);
  EXPECT_EQ(user.kind, Change::Kind::kStopSharing);
  EXPECT_EQ(user.number, 41u);
  EXPECT_EQ(user.error.code, platform::kCaptureUserStopped);
  EXPECT_EQ(user.error.domain, platform::kCaptureErrorDomain);
  const Change other =
      parseChange(platform::Json::parse(R"({"stopSharing": {"window": 41, "code": -3815, "domain": "X"}})"), scene);
  EXPECT_EQ(other.error.code, -3815);
  EXPECT_EQ(other.error.domain, "X");
  const Change renumber = parseChange(platform::Json::parse(R"({"renumber": {"window": "w", "number": 9}})"), scene);
  EXPECT_EQ(renumber.kind, Change::Kind::kRenumber);
  EXPECT_EQ(renumber.element, scene.ids.at("w"));
  EXPECT_EQ(renumber.number, 9u);
}

TEST(SimStreamsScene, RefusesWithThePathOfTheProblem) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"version": 1, "capture": {"stream": {"outptu": {"code": 1}}}})", "capture.stream: unknown key \"outptu\""},
      {R"({"version": 1, "capture": {"stream": {"output": {"domain": "D"}}}})", "capture.stream.output"},
      {R"({"version": 1, "capture": {"stream": {"start": {"never": false}}}})", "capture.stream.start.never"},
      {R"({"version": 1, "timeline": [{"at": 1, "stopSharing": {"code": 1}}]})", "timeline[0].stopSharing"},
      {R"({"version": 1, "timeline": [{"at": 1, "stopSharing": {"window": 0}}]})",
       "timeline[0].stopSharing.window: must be at least 1"},
      {R"({"version": 1, "timeline": [{"at": 1, "stopSharing": {"window": 1, "why": 2}}]})",
       "timeline[0].stopSharing: unknown key \"why\""},
      {R"({"version": 1, "timeline": [{"at": 1, "renumber": {"window": "nobody", "number": 2}}]})",
       "timeline[0].renumber.window"},
      {R"({"version": 1, "timeline": [{"at": 1, "renumber": {"number": 2}}]})", "timeline[0].renumber"},
  };
  for (const auto& [text, message] : cases) {
    const std::string got = refusal(text);
    EXPECT_NE(got.find(message), std::string::npos) << text << "\n" << got;
  }
}

}  // namespace
