// The Accessibility permission check on the simulated desktop's permissions.
#include "main/Access.h"

#include <gtest/gtest.h>

#include <string>

#include "SimFixture.h"
#include "main/Fail.h"
#include "main/Reset.h"

namespace tavrin {
namespace access_test {

using simtest::Change;

const std::string kNoAccess =
    "손쉬운 사용 권한이 없다 — 사용자에게 시스템 설정 › 개인정보 보호 및 보안 › 손쉬운 사용에서 Tavrin 를 켜 "
    "달라고 해라(켠 뒤 앱을 다시 띄우면 된다)";

// Runs require() and gives its failure, or nothing when it returned.
std::optional<Fail> failureOfRequire() {
  try {
    Access::require();
  } catch (const Fail& fail) {
    return fail;
  }
  return std::nullopt;
}

class AccessTest : public ::testing::Test {
 protected:
  AccessTest() { tavrin::resetComponents(); }
  ~AccessTest() override { tavrin::resetComponents(); }
};

TEST_F(AccessTest, TrustedProcessPassesWithoutPrompt) {
  simtest::Sim sim(R"({"version": 1, "permissions": {"accessibility": true}})");
  platform::Install install(sim.backend.platform());
  EXPECT_EQ(failureOfRequire(), std::nullopt);
  EXPECT_EQ(sim.desktop().trustPrompts(), 0);
  EXPECT_FALSE(Access::state().prompted);
}

TEST_F(AccessTest, PromptShownOnceAndEveryCallFails) {
  simtest::Sim sim(R"({"version": 1, "permissions": {"accessibility": false}})");
  platform::Install install(sim.backend.platform());
  for (int call = 1; call <= 2; ++call) {
    std::optional<Fail> fail = failureOfRequire();
    ASSERT_TRUE(fail) << "call " << call;
    EXPECT_EQ(fail->code, "no_access");
    EXPECT_EQ(fail->message, kNoAccess);
    EXPECT_EQ(fail->extra, platform::Json::object());
    EXPECT_EQ(sim.desktop().trustPrompts(), 1) << "call " << call;
    EXPECT_TRUE(Access::state().prompted);
  }
  // Granted while the process runs: the next op passes.
  sim.desktop().apply(Change::grant(platform::sim::Permission::kAccessibility));
  EXPECT_EQ(failureOfRequire(), std::nullopt);
  EXPECT_EQ(sim.desktop().trustPrompts(), 1);
}

TEST_F(AccessTest, PromptNotShownAgainAfterTheGrantIsRevoked) {
  simtest::Sim sim(R"({"version": 1, "permissions": {"accessibility": false}})");
  platform::Install install(sim.backend.platform());
  EXPECT_TRUE(failureOfRequire());
  sim.desktop().apply(Change::grant(platform::sim::Permission::kAccessibility));
  EXPECT_FALSE(failureOfRequire());
  sim.desktop().apply(Change::revoke(platform::sim::Permission::kAccessibility));
  std::optional<Fail> fail = failureOfRequire();
  ASSERT_TRUE(fail);
  EXPECT_EQ(fail->code, "no_access");
  EXPECT_EQ(sim.desktop().trustPrompts(), 1);
}

}  // namespace access_test
}  // namespace tavrin
