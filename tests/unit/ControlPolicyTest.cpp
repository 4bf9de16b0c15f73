// The delivery facts of a request and the memory of refused accessibility methods.
#include "main/ControlPolicy.h"

#include <gtest/gtest.h>

#include <string>

#include "SimFixture.h"
#include "main/Reset.h"
#include "platform/Platform.h"

namespace {

using platform::Json;
using namespace tavrin;

constexpr std::string_view kScene = R"({"version": 1})";

class ControlPolicyTest : public ::testing::Test {
 protected:
  ControlPolicyTest() { resetComponents(); }
  ~ControlPolicyTest() override { resetComponents(); }

  void identified(const std::string& control) {
    ControlPolicy::state().attempted = true;
    ControlPolicy::state().methodKey = "com.example.memo\n1.0/7\nAXButton||AXGroup|AXPress|save\n" + control;
  }

  simtest::Sim sim{kScene};
  platform::Install install{sim.backend.platform()};
};

TEST_F(ControlPolicyTest, BeginReadsTheActionAndATruncatedObservation) {
  struct Case {
    Json request;
    std::string action;
    int64_t observation;
  } cases[] = {
      {{{"actionId", "a-1"}, {"observation", 3.9}}, "a-1", 3},
      {{{"actionId", 17}, {"observation", "-2.5"}}, "17", -2},
      {{{"observation", true}}, "", 1},
      {Json::object(), "", 0},
      {{{"observation", "nan"}}, "", 0},
      {{{"observation", 1e300}}, "", 0},
      {{{"observation", 9223372036854775808.0}}, "", 0},
      {{{"observation", "0x10"}}, "", 16},
  };
  for (const auto& c : cases) {
    ControlPolicy::state().delivery = "sent";
    ControlPolicy::state().attempted = true;
    ControlPolicy::begin(c.request);
    EXPECT_EQ(ControlPolicy::state().action, c.action) << c.request;
    EXPECT_EQ(ControlPolicy::state().observation, c.observation) << c.request;
    EXPECT_EQ(ControlPolicy::state().delivery, "not_sent");
    EXPECT_FALSE(ControlPolicy::state().attempted);
    EXPECT_EQ(ControlPolicy::state().request, c.request);
  }
}

TEST_F(ControlPolicyTest, DeliveryOnlyMovesTowardsSent) {
  ControlPolicy::begin(Json::object());
  ControlPolicy::uncertain();
  EXPECT_EQ(ControlPolicy::state().delivery, "maybe_sent");
  ControlPolicy::delivered();
  EXPECT_EQ(ControlPolicy::state().delivery, "sent");
  ControlPolicy::uncertain();
  EXPECT_EQ(ControlPolicy::state().delivery, "sent");
}

TEST_F(ControlPolicyTest, AnnotateWritesDeliveryKeysOnlyForAnAction) {
  ControlPolicy::begin({{"observation", 4}});
  ControlPolicy::delivered();
  Json quiet = {{"via", "ax-press"}};
  ControlPolicy::annotate(quiet, true);
  EXPECT_EQ(quiet, (Json{{"via", "ax-press"}}));

  struct Case {
    std::string_view delivery;
    bool failed;
    Json expected;
  } cases[] = {
      {"not_sent", false, {{"actionId", "a"}, {"observation", 4}, {"delivery", "not_sent"}}},
      {"sent", false, {{"actionId", "a"}, {"observation", 4}, {"delivery", "sent"}}},
      {"not_sent",
       true,
       {{"actionId", "a"}, {"observation", 4}, {"delivery", "not_sent"}, {"uncertain", false}}},
      {"maybe_sent",
       true,
       {{"actionId", "a"}, {"observation", 4}, {"delivery", "maybe_sent"}, {"uncertain", true}}},
      {"sent",
       true,
       {{"actionId", "a"}, {"observation", 4}, {"delivery", "maybe_sent"}, {"uncertain", true}}},
  };
  for (const auto& c : cases) {
    ControlPolicy::begin({{"actionId", "a"}, {"observation", 4}});
    ControlPolicy::state().delivery = c.delivery;
    // Keys written here replace what the result or the failure carried.
    Json reply = {{"delivery", "bogus"}, {"observation", "x"}};
    ControlPolicy::annotate(reply, c.failed);
    EXPECT_EQ(reply, c.expected) << c.delivery << (c.failed ? " failed" : " succeeded");
  }
}

TEST_F(ControlPolicyTest, RefusalsCountOnlyAfterAnAnnouncedAttemptOnAnIdentifiedControl) {
  ControlPolicy::begin(Json::object());
  ControlPolicy::reject("ax:AXPress");
  EXPECT_TRUE(ControlPolicy::supports("ax:AXPress"));
  ControlPolicy::state().attempted = true;
  ControlPolicy::reject("ax:AXPress");  // no method key: the control has no identifier
  EXPECT_TRUE(ControlPolicy::supports("ax:AXPress"));
  EXPECT_TRUE(ControlPolicy::state().unsupported.empty());

  identified("click");
  ControlPolicy::reject("ax:AXPress");
  EXPECT_FALSE(ControlPolicy::supports("ax:AXPress"));
  EXPECT_TRUE(ControlPolicy::supports("ax:AXShowMenu"));
  identified("double-click");
  EXPECT_TRUE(ControlPolicy::supports("ax:AXPress"));
  identified("click");
  ControlPolicy::state().attempted = false;
  EXPECT_TRUE(ControlPolicy::supports("ax:AXPress"));  // reading is never refused
}

TEST_F(ControlPolicyTest, ARefusalIsRememberedForSixHundredSeconds) {
  identified("click");
  ControlPolicy::reject("ax:AXPress");
  sim.sleep(599);
  EXPECT_FALSE(ControlPolicy::supports("ax:AXPress"));
  sim.sleep(1);
  EXPECT_TRUE(ControlPolicy::supports("ax:AXPress"));
}

TEST_F(ControlPolicyTest, TheOldestRefusalGivesWayPastFiveHundredTwelve) {
  for (int i = 0; i <= 512; ++i) {
    identified("control " + std::to_string(i));
    ControlPolicy::reject("ax:AXPress");
    sim.sleep(0.01);
  }
  EXPECT_EQ(ControlPolicy::state().unsupported.size(), 512u);
  identified("control 0");
  EXPECT_TRUE(ControlPolicy::supports("ax:AXPress"));
  for (int i : {1, 256, 512}) {
    identified("control " + std::to_string(i));
    EXPECT_FALSE(ControlPolicy::supports("ax:AXPress")) << i;
  }
}

}  // namespace
