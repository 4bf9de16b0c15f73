// What the process was started with: "--once" anywhere among the arguments mutes event lines,
// whichever mode the first argument chose.
#include "main/Invocation.h"

#include <gtest/gtest.h>

#include <vector>

namespace invocation_test {

TEST(Invocation, OnceCountsWhereverItStandsButNotAsTheProgramsOwnName) {
  struct Case {
    std::vector<const char*> argv;
    bool once;
  } cases[] = {
      {{"tavrin-mac"}, false},
      {{"tavrin-mac", "--once", "{}"}, true},
      {{"tavrin-mac", "--once"}, true},  // the request loop runs, still muted
      {{"tavrin-mac", "--pointer-watch", "--once"}, true},
      {{"tavrin-mac", "--watch", "{}", "x", "--once"}, true},
      {{"tavrin-mac", "--ONCE", "-once", "--once=1"}, false},
      {{"--once"}, false},
  };
  for (const Case& c : cases) {
    tavrin::Invocation::state().once = !c.once;
    tavrin::Invocation::record(int(c.argv.size()), c.argv.data());
    EXPECT_EQ(tavrin::Invocation::once(), c.once) << c.argv.size();
  }
  tavrin::Invocation::state() = {};
}

}  // namespace invocation_test
