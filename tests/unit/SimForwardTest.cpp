// The simulated desktop's answers to the program bringing applications forward and putting them
// away: which means move which application (its "forward"), hiding and showing again, raising a
// window, and the one system tool it has.
#include <gtest/gtest.h>

#include <string>

#include "SimFixture.h"
#include "platform/sim/Scene.h"

namespace sim_forward_test {

using namespace simtest;
using platform::Json;

std::string scene(const std::string& forward) {
  return R"({"version": 1, "applications": [
    {"pid": 501, "bundleId": "a.front", "active": true, "windows": [{"number": 11, "frame": [0, 0, 100, 100]}]},
    {"pid": 502, "bundleId": "b.back", "bundlePath": "/Apps/B.app", )" + forward + R"(
     "element": {"settable": ["AXFrontmost"]},
     "windows": [{"number": 21, "frame": [0, 0, 50, 50], "tree": {"id": "b.one", "actions": {"AXRaise": 0}}},
                 {"number": 22, "frame": [0, 0, 50, 50], "tree": {"id": "b.two", "actions": {"AXRaise": 0}}}]}]})";
}

pid_t front(Sim& sim) {
  const auto app = sim.workspace().frontmostApplication();
  return app ? app->pid : 0;
}

// Which of the three means bring the back application to the front.
TEST(SimForwardTest, EachApplicationComesForwardOnlyByTheMeansItsForwardLists) {
  struct Case {
    std::string forward;
    bool byWrite, byActivation, byTool;
    bool activationTaken;  // what activation answers
  } cases[] = {
      {"", true, true, true, true},
      {R"("forward": "frontmost",)", true, true, true, true},
      {R"("forward": "activate",)", false, true, true, true},
      {R"("forward": "open",)", false, false, true, false},
      {R"("forward": "never",)", false, false, false, false},
      {R"("forward": "declines",)", false, false, false, true},
  };
  for (const Case& c : cases) {
    {
      Sim sim(scene(c.forward));
      EXPECT_EQ(sim.ax().setAttribute(sim.ax().applicationElement(502), "AXFrontmost", ax::Value(true)),
                ax::Error::kSuccess);
      EXPECT_EQ(front(sim), c.byWrite ? 502 : 501) << c.forward;
    }
    {
      Sim sim(scene(c.forward));
      EXPECT_EQ(sim.backend.platform().opening.activate(502), c.activationTaken) << c.forward;
      EXPECT_EQ(front(sim), c.byActivation ? 502 : 501) << c.forward;
    }
    {
      Sim sim(scene(c.forward));
      EXPECT_EQ(sim.backend.platform().opening.run("/usr/bin/open", {"-b", "b.back"}), 0) << c.forward;
      EXPECT_EQ(front(sim), c.byTool ? 502 : 501) << c.forward;
    }
  }
}

TEST(SimForwardTest, TheOpenToolFindsARunningApplicationByBundleOrPathAndNothingElseStarts) {
  Sim sim(scene(""));
  platform::Opening& opening = sim.backend.platform().opening;
  EXPECT_EQ(opening.run("/usr/bin/open", {"-b", "B.BACK"}), 1) << "case counts";
  EXPECT_EQ(opening.run("/usr/bin/open", {"-a", "/Apps/B.app"}), 0);
  EXPECT_EQ(front(sim), 502);
  EXPECT_EQ(opening.run("/usr/bin/open", {"b.back"}), 1);
  EXPECT_EQ(opening.run("/bin/sh", {"-c", "open -b b.back"}), std::nullopt);
  Json runs = Json::array();
  for (Json entry : sim.desktop().journal()) {
    if (entry.contains("run")) runs.push_back(entry["run"]);
  }
  EXPECT_EQ(runs, (Json::array({{{"path", "/usr/bin/open"}, {"arguments", {"-b", "B.BACK"}}},
                                {{"path", "/usr/bin/open"}, {"arguments", {"-a", "/Apps/B.app"}}},
                                {{"path", "/usr/bin/open"}, {"arguments", {"b.back"}}},
                                {{"path", "/bin/sh"}, {"arguments", {"-c", "open -b b.back"}}}})));
}

TEST(SimForwardTest, AHiddenApplicationGivesUpTheFrontAndItsWindows) {
  Sim sim(scene(""));
  platform::Opening& opening = sim.backend.platform().opening;
  EXPECT_TRUE(opening.hide(501));
  EXPECT_EQ(front(sim), 0);
  EXPECT_TRUE(sim.workspace().application(501)->hidden);
  EXPECT_EQ(sim.windows().windowList(platform::kWindowListOnScreenOnly, 0).size(), 2u) << "only the back one's";
  EXPECT_TRUE(opening.unhide(501));
  EXPECT_FALSE(sim.workspace().application(501)->hidden);
  EXPECT_FALSE(opening.hide(9999));
  sim.desktop().apply(Change::quit(502));
  EXPECT_FALSE(opening.unhide(502));
}

TEST(SimForwardTest, ARaisedWindowComesInFrontOfItsApplicationsOthersOnly) {
  Sim sim(scene(""));
  auto order = [&] {
    std::vector<uint32_t> numbers;
    for (const auto& w : sim.windows().windowList(platform::kWindowListOnScreenOnly, 0)) numbers.push_back(*w.number);
    return numbers;
  };
  EXPECT_EQ(order(), (std::vector<uint32_t>{11, 21, 22}));
  EXPECT_EQ(sim.ax().performAction(sim.el("b.two"), "AXRaise"), ax::Error::kSuccess);
  EXPECT_EQ(order(), (std::vector<uint32_t>{11, 22, 21}));
}

TEST(SimForwardTest, AnUnknownForwardIsRefused) {
  try {
    platform::sim::parseScene(R"({"version": 1, "applications": [{"pid": 1, "forward": "sometimes"}]})");
    ADD_FAILURE() << "loaded";
  } catch (const platform::sim::SceneError& e) {
    EXPECT_NE(std::string(e.what()).find("applications[0].forward"), std::string::npos) << e.what();
  }
}

}  // namespace sim_forward_test
