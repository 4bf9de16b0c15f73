// The real click on the shared screen: its events at the HID tap and their pacing, and where the
// pointer is left when the click ends normally, by the user's mouse and by the user's keys.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "main/Actions.h"
#include "main/Guard.h"

namespace tavrin {
namespace actions_mouse_test {

using platform::sim::Delivered;
using platform::sim::Route;
namespace input = platform::input;
namespace ax = platform::ax;

// One application in front over the whole display; the pointer starts in its middle, at (960, 540).
std::string scene(const std::string& timeline = "") {
  return R"({"version": 1, "applications": [{"pid": 501, "bundleId": "com.example.front", "active": true,
       "windows": [{"number": 11, "frame": [0, 0, 1920, 1080], "focused": true, "tree": {"id": "win"}}]}],
    "timeline": [)" +
         timeline + "]}";
}

struct Seen {
  uint32_t type;
  int64_t clicks;
  uint32_t button;
  double ms;  // since the previous event
  friend bool operator==(const Seen&, const Seen&) = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{" << s.type << ", " << s.clicks << ", " << s.button << ", " << s.ms << "}";
}

std::vector<Seen> seen(const std::vector<Delivered>& log) {
  std::vector<Seen> out;
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].route, Route::kHid);
    EXPECT_EQ(log[i].event.integer(input::kSourceUserData), Guard::MARK);
    EXPECT_EQ(log[i].event.location, (ax::Point{100, 200}));
    const double ms = i ? std::round((log[i].t - log[i - 1].t) * 1000) : 0;
    out.push_back({log[i].event.type, log[i].event.integer(input::kMouseClickState),
                   uint32_t(log[i].event.integer(input::kMouseButtonNumber)), ms});
  }
  return out;
}

ax::Point pointer(simtest::Sim& sim) {
  return sim.events().emptyEvent(nullptr)->location;
}

TEST(ActionsMouse, ADoubleClickMovesThenPressesTwiceAndPutsThePointerBack) {
  simtest::Installed on(scene());
  Guard::start(0);
  Actions::mouse({100, 200}, false, true);
  EXPECT_EQ(seen(on.sim.desktop().delivered(501)),
            (std::vector<Seen>{{5, 0, 0, 0}, {1, 1, 0, 30}, {2, 1, 0, 20}, {1, 2, 0, 60}, {2, 2, 0, 20}}));
  EXPECT_NEAR(on.sim.now(), 0.03 + 2 * (0.02 + 0.06), 1e-9);
  EXPECT_EQ(pointer(on.sim), (ax::Point{960, 540}));
}

TEST(ActionsMouse, ARightClickUsesTheRightButtonOnce) {
  simtest::Installed on(scene());
  Guard::start(0);
  Actions::mouse({100, 200}, true, false);
  EXPECT_EQ(seen(on.sim.desktop().delivered(501)),
            (std::vector<Seen>{{5, 0, 1, 0}, {3, 1, 1, 30}, {4, 1, 1, 20}}));
  EXPECT_EQ(pointer(on.sim), (ax::Point{960, 540}));
}

// The user's input lands between the first click and the second: the second is never made.
TEST(ActionsMouse, TheUsersMouseKeepsThePointerWhereTheUserPutIt) {
  struct Case {
    const char* name;
    const char* input;
    const char* what;
    ax::Point left;
  } cases[] = {
      {"the mouse", R"({"at": 0.07, "move": [500, 500]})", "mouse", {500, 500}},
      {"the keys", R"({"at": 0.07, "key": {"code": 0, "text": "a"}})", "keys", {960, 540}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simtest::Installed on(scene(c.input));
    Guard::start(0);
    const Fail f = simtest::failure([] { Actions::mouse({100, 200}, false, true); });
    EXPECT_EQ(f.code, "aborted");
    EXPECT_EQ(f.extra.value("what", ""), c.what);
    std::vector<Delivered> log = on.sim.desktop().delivered(501);
    std::erase_if(log, [](const Delivered& d) { return d.route != Route::kHid; });
    EXPECT_EQ(seen(log), (std::vector<Seen>{{5, 0, 0, 0}, {1, 1, 0, 30}, {2, 1, 0, 20}}));
    EXPECT_EQ(pointer(on.sim), c.left);
  }
}

}  // namespace actions_mouse_test
}  // namespace tavrin
