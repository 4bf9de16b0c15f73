// The screen grant a request carries: milliseconds in, seconds out, and no endless or undefined
// wait ever taken from a request.
#include "main/Screen.h"

#include <gtest/gtest.h>

#include <optional>

#include "main/Reset.h"

namespace screen_test {

using platform::Json;
using tavrin::Screen::Grant;

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() { tavrin::resetComponents(); }
  ~ScreenTest() override { tavrin::resetComponents(); }
};

TEST_F(ScreenTest, TheGrantIsReadFromMillisecondsWithItsDefaults) {
  struct Case {
    Json request;
    std::optional<Grant> grant;
  } cases[] = {
      {Json::object(), std::nullopt},
      {{{"screen", true}}, std::nullopt},
      {{{"screen", Json::array({1})}}, std::nullopt},
      {{{"screen", Json::object()}}, Grant{2.0, 2.0, 0.0}},
      {{{"screen", {{"idle", 500}, {"wait", "1500"}, {"grace", 250}}}}, Grant{0.5, 1.5, 0.25}},
      // Any negative number is no time at all, however large.
      {{{"screen", {{"idle", -1}, {"wait", -1e300}, {"grace", "-inf"}}}}, Grant{0.0, 0.0, 0.0}},
      // Not a number is no time at all; beyond 64 bits (a wait that would never end) or no number
      // read at all is as if absent.
      {{{"screen", {{"idle", "nan"}, {"wait", 1e300}, {"grace", "x"}}}}, Grant{0.0, 2.0, 0.0}},
      {{{"screen", {{"idle", "x"}, {"wait", "inf"}, {"grace", "nan"}}}}, Grant{2.0, 2.0, 0.0}},
      {{{"screen", {{"idle", 1e300}, {"wait", "nan"}, {"grace", "inf"}}}}, Grant{2.0, 0.0, 0.0}},
      {{{"screen", {{"idle", true}, {"wait", false}}}}, Grant{0.001, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    tavrin::Screen::begin(c.request);
    EXPECT_EQ(tavrin::Screen::state().grant, c.grant) << c.request.dump();
  }
}

TEST_F(ScreenTest, EndForgetsTheGrantTheResumeAndTheStep) {
  tavrin::Screen::begin({{"screen", Json::object()}, {"resume", "mouse"}});
  EXPECT_EQ(tavrin::Screen::state().resume, "mouse");
  tavrin::Screen::state().entered = true;
  tavrin::Screen::end();
  EXPECT_FALSE(tavrin::Screen::state().grant);
  EXPECT_EQ(tavrin::Screen::state().resume, "");
  EXPECT_FALSE(tavrin::Screen::state().entered);
}

}  // namespace screen_test
