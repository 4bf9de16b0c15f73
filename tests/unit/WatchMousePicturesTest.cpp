// The pictures of mouse steps decoded: the click mark with its step number, the path of a drag,
// and the mid picture of a long press; the stream running under the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PicturesFixture.h"
#include "WatchFixture.h"
#include "main/Watch.h"
#include "platform/Json.h"

namespace watch_mouse_pictures_test {

namespace Watch = tavrin::Watch;
using platform::Json;
using Point = Watch::Point;

// One display of 800 × 600 points streamed at 2 pixels a point; the window of 300 × 200 points at
// (100, 100), so that a picture cropped to the window has its point (x, y) at pixel
// (2 (x − 100), 2 (y − 100)).
constexpr std::string_view kScene = R"({"version": 1, "osVersion": "14.0", "recognizer": "drawn",
  "displays": [{"id": 1, "frame": [0, 0, 800, 600], "scale": 1}],
  "applications": [
    {"pid": 500, "bundleId": "com.example.notes", "name": "Notes", "active": true,
     "windows": [{"number": 7, "title": "Notes", "frame": [100, 100, 300, 200], "focused": true, "main": true,
       "tree": {"id": "win", "children": [
         {"id": "save", "role": "AXButton", "title": "Save", "frame": [150, 150, 200, 100]}]}}]}]})";

struct Streamed : watchtest::Attached {
  Streamed() : Attached(kScene) {}
  // Press and release on Save, `held` seconds apart, with the frames the tap would have taken.
  void press(Point from, Point to, double held, std::vector<Point> path = {}) {
    const Watch::Hit hit = Watch::describe(sim.el("save"));
    const std::optional<tavrin::Frames::Frame> pressed = Watch::latestFrame();
    ASSERT_TRUE(pressed);
    Watch::serial([&] { Watch::mouseDown(hit, from, Watch::LEFT, 1, pressed); });
    pass(held);
    const std::optional<tavrin::Frames::Frame> released = Watch::latestFrame();
    Watch::serial([&] { Watch::mouseUp(hit, to, released, path); });
  }
  std::optional<Json> patchOf(int64_t n) {
    for (const std::string& line : out.lines) {
      Json r = Json::parse(line);
      if (r["ev"] == "patch" && r["n"] == n && r.contains("at")) return r;
    }
    return std::nullopt;
  }
  platform::Bitmap picture(const std::string& name) {
    std::optional<platform::Bitmap> decoded = pictures.read(name);
    EXPECT_TRUE(decoded) << name;
    return decoded ? std::move(*decoded) : platform::Bitmap{};
  }
  watchtest::PictureFolder pictures{*this, "watch-mouse-pictures"};
};

bool red(const platform::Bitmap& picture, int x, int y) {
  const picturetest::Rgba c = picturetest::colourAt(picture, x, y);
  return c.r > 170 && c.g < 110 && c.b < 110;
}

// How many red pixels lie within `radius` of a pixel place.
int reds(const platform::Bitmap& picture, int cx, int cy, int radius) {
  int found = 0;
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x) found += red(picture, x, y);
  return found;
}

// From the leftmost to the rightmost red pixel inside a box of pixels.
int redSpan(const platform::Bitmap& picture, int x0, int y0, int x1, int y1) {
  int left = x1 + 1, right = x0 - 1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      if (!red(picture, x, y)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  return right >= left ? right - left + 1 : 0;
}

TEST(WatchMousePictures, TheClickMarkSitsAtThePressAndCarriesTheStepNumber) {
  // Pressed at (250, 200): pixel (300, 200). The ring has a radius of 13 units (a pixel each here);
  // the number's badge, 18 units high, is centred 17 and 19 units right of and above the press, at
  // (317, 181), clear of the ring above row 184.
  int widths[2] = {};
  for (int64_t before : {0, 11}) {
    Streamed w;
    Watch::state().n = before;
    w.press({250, 200}, {250, 200}, 0.1);
    const std::string name = std::to_string(before + 1) + "b.jpg";
    ASSERT_EQ(w.patchOf(before + 1)->value("before", ""), name);
    const platform::Bitmap picture = w.picture(name);
    ASSERT_EQ(picture.width, 600u);
    EXPECT_GT(reds(picture, 300, 200 - 13, 2), 0) << "the ring 13 units above the press";
    EXPECT_EQ(reds(picture, 300, 200, 6), 0) << "the ring leaves the point itself free";
    widths[before ? 1 : 0] = redSpan(picture, 300, 172, 345, 183);
  }
  // A one-digit number sits in a round badge 18 units wide; two digits make it wider.
  EXPECT_GE(widths[0], 14) << "a badge beside the ring";
  EXPECT_GE(widths[1], widths[0] + 3) << "step 12's badge holds two digits";
}

TEST(WatchMousePictures, ADragsPictureDrawsItsPathAndAPressHeldLongGetsAMidPicture) {
  {
    Streamed w;
    // Down from the press, then across, then released up and to the right.
    const std::vector<Point> path = {{160, 160}, {160, 230}, {250, 230}, {300, 230}};
    w.press({160, 160}, {340, 240}, 0.7, path);
    const Json patch = *w.patchOf(1);
    EXPECT_EQ(patch["before"], "1b.jpg");
    EXPECT_EQ(patch["mid"], "1m.jpg");
    const platform::Bitmap picture = w.picture("1b.jpg");
    ASSERT_EQ(picture.width, 600u);
    // On each leg: down, across, and the last to the release.
    EXPECT_GT(reds(picture, 2 * (160 - 100), 2 * (195 - 100), 2), 0);
    EXPECT_GT(reds(picture, 2 * (205 - 100), 2 * (230 - 100), 2), 0);
    EXPECT_GT(reds(picture, 2 * (320 - 100), 2 * (235 - 100), 2), 0);
    // Not on the straight line from the press to the release, nor elsewhere.
    EXPECT_EQ(reds(picture, 2 * (250 - 100), 2 * (200 - 100), 6), 0);
    EXPECT_EQ(reds(picture, 2 * (340 - 100), 2 * (160 - 100), 6), 0);
  }

  // A click held 0.7 s has a mid picture; one held 0.5 s has not.
  for (const auto& [held, mid] : {std::pair{0.7, true}, std::pair{0.5, false}}) {
    Streamed c;
    c.press({250, 200}, {250, 200}, held);
    EXPECT_EQ(c.patchOf(1)->contains("mid"), mid) << held;
  }
}

}  // namespace watch_mouse_pictures_test
