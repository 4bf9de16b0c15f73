// The program on a fresh simulated desktop: the desktop installed as the platform, and every
// component's state as a fresh process has it, before the test and after it.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "SimFixture.h"
#include "main/Fail.h"
#include "main/Reset.h"

namespace simtest {

// The failure of `body`, which must fail.
template <class F>
tavrin::Fail failure(F&& body) {
  try {
    body();
  } catch (const tavrin::Fail& f) {
    return f;
  }
  ADD_FAILURE() << "no failure";
  return tavrin::Fail("", "");
}

struct CleanComponents {
  CleanComponents() { tavrin::resetComponents(); }
  ~CleanComponents() { tavrin::resetComponents(); }
};

// For a test that builds desktops of its own, one at a time.
struct Installed : CleanComponents {
  explicit Installed(std::string_view scene) : sim(scene) {}
  Sim sim;
  platform::Install install{sim.backend.platform()};
};

// For a suite whose tests share one scene.
class ProgramTest : public ::testing::Test {
 protected:
  explicit ProgramTest(std::string_view scene) : on(scene) {}
  ax::Element el(std::string_view id) { return sim.el(id); }

  Installed on;
  Sim& sim = on.sim;
};

}  // namespace simtest
