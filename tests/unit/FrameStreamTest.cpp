// The display frame stream and its change detector: cells of a thumbnail that changed, frames of
// the simulated desktop that report a tree's change at its place and nothing when unchanged, each
// start failure, a stop before the start completed, a stop by the system; and marked pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PicturesFixture.h"
#include "ProgramFixture.h"
#include "main/FrameStream.h"
#include "main/Frames.h"

namespace tavrin {
namespace frame_stream_test {

using platform::Bitmap;
using platform::ax::Point;
using platform::ax::Rect;

Frames::Thumb flat(int w, int h, uint8_t value) {
  return {std::vector<uint8_t>(size_t(w) * size_t(h) * 4, value), w, h};
}

void set(Frames::Thumb& t, int x, int y, int channel, uint8_t value) {
  t.bytes[(size_t(y) * size_t(t.w) + size_t(x)) * 4 + size_t(channel)] = value;
}

std::vector<Rect> sorted(std::vector<Rect> rects) {
  std::sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) {
    return std::tie(a.origin.y, a.origin.x) < std::tie(b.origin.y, b.origin.x);
  });
  return rects;
}

TEST(FramesDiff, ChangedPixelsByCellsOfEight) {
  const Frames::Thumb before = flat(32, 24, 100);
  struct Case {
    std::string what;
    std::function<void(Frames::Thumb&)> change;
    std::vector<Rect> cells;
  } cases[] = {
      {"nothing", [](Frames::Thumb&) {}, {}},
      {"12 in every channel", [](Frames::Thumb& t) { for (int c = 0; c < 3; ++c) set(t, 5, 5, c, 112); }, {}},
      {"13 in blue", [](Frames::Thumb& t) { set(t, 3, 5, 2, 87); }, {{{3, 5}, {1, 1}}}},
      {"only the fourth byte", [](Frames::Thumb& t) { set(t, 3, 5, 3, 0); }, {}},
      {"a square across four cells",
       [](Frames::Thumb& t) {
         for (int y = 7; y <= 8; ++y)
           for (int x = 7; x <= 8; ++x) set(t, x, y, 0, 200);
       },
       {{{7, 7}, {1, 1}}, {{8, 7}, {1, 1}}, {{7, 8}, {1, 1}}, {{8, 8}, {1, 1}}}},
      {"two pixels of one cell", [](Frames::Thumb& t) { set(t, 17, 9, 1, 0), set(t, 20, 14, 1, 0); }, {{{17, 9}, {4, 6}}}},
  };
  for (const Case& c : cases) {
    Frames::Thumb after = before;
    c.change(after);
    EXPECT_EQ(sorted(Frames::diff(before, after)), c.cells) << c.what;
  }
  EXPECT_TRUE(Frames::diff(before, flat(32, 16, 0)).empty()) << "sizes differ";
}

TEST(FramesThumb, AveragesToOneHundredSixtyWide) {
  Bitmap frame = picturetest::solid(320, 200, {200, 0, 0});
  picturetest::paint(frame, 160, 0, 320, 200, {0, 0, 250});
  picturetest::paint(frame, 0, 0, 1, 1, {0, 0, 0});  // a quarter of one thumbnail pixel
  const std::optional<Frames::Thumb> t = Frames::thumb(frame);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->w, 160);
  EXPECT_EQ(t->h, 100);
  auto at = [&](int x, int y) {
    const uint8_t* p = t->bytes.data() + (size_t(y) * 160 + size_t(x)) * 4;
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(10, 10), (std::vector<int>{200, 0, 0}));  // red first
  EXPECT_EQ(at(150, 90), (std::vector<int>{0, 0, 250}));
  EXPECT_EQ(at(0, 0), (std::vector<int>{150, 0, 0}));
  struct Size {
    int w, h, thumbH;
  } sizes[] = {{1440, 900, 100}, {100, 1, 2}, {3000, 1, 1}, {50, 50, 160}};
  for (const Size& s : sizes) {
    const std::optional<Frames::Thumb> small = Frames::thumb(Bitmap(s.w, s.h));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->h, s.thumbH) << s.w << "x" << s.h;
  }
  EXPECT_FALSE(Frames::thumb(Bitmap()));
}

// Display 1 is 400 × 300 points, streamed at 800 × 600 pixels: a thumbnail pixel is 2.5 points.
// Display 2 lies to its right. The mail window is on display 1; the notes window is off screen.
std::string scene(const std::string& capture = "{}") {
  return R"({"version": 1, "recognizer": "drawn", "capture": )" + capture + R"(,
  "displays": [{"id": 1, "frame": [0, 0, 400, 300], "scale": 2}, {"id": 2, "frame": [400, 0, 320, 200], "scale": 1}],
  "applications": [
    {"pid": 501, "bundleId": "com.example.mail", "active": true, "windows": [
      {"number": 11, "title": "Inbox", "frame": [40, 40, 300, 200], "tree": {"id": "inbox", "children": [
        {"id": "status", "role": "AXStaticText", "frame": [60, 140, 200, 30], "attributes": {"AXValue": ""}}]}}]},
    {"pid": 502, "bundleId": "com.example.notes", "windows": [
      {"number": 21, "title": "Notes", "frame": [0, 0, 100, 100], "minimized": true}]}]})";
}

struct Stream : simtest::Installed {
  explicit Stream(const std::string& capture = "{}") : Installed(scene(capture)) {
    stream->onChange = [this](std::vector<Rect> rects) { reports.push_back(std::move(rects)); };
  }

  // Runs the main loop for `seconds` of virtual time.
  void run(double seconds) {
    sim.runtime().mainLoop().runOnce({.seconds = seconds, .returnAfterSourceHandled = false});
  }

  void start(pid_t pid = 501, std::optional<Point> near = std::nullopt) {
    stream->start(pid, near, [this](std::optional<std::string> why) {
      ++dones;
      result = why;
    });
  }

  std::shared_ptr<FrameStream> stream = FrameStream::create();
  std::vector<std::vector<Rect>> reports;
  int dones = 0;
  std::optional<std::string> result;
};

TEST(FrameStream, ChangesShowAtTheirPlaceAndAnUnchangedScreenReportsNothing) {
  Stream s;
  s.start();
  s.run(0.05);
  EXPECT_EQ(s.dones, 1);
  EXPECT_EQ(s.result, std::nullopt);
  EXPECT_TRUE(s.stream->running);
  s.run(1);
  EXPECT_TRUE(s.reports.empty()) << "frames of an unchanged screen";
  const std::optional<Frames::Frame> frame = s.stream->latest();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->screen, (Rect{{0, 0}, {400, 300}}));
  EXPECT_DOUBLE_EQ(frame->scale, 2);
  EXPECT_EQ(frame->buffer->width, 800);
  EXPECT_EQ(frame->buffer->height, 600);

  s.sim.desktop().apply(simtest::Change::set(s.sim.el("status"), "AXValue", "Everything was sent"));
  s.run(0.3);
  ASSERT_EQ(s.reports.size(), 1u) << "one report between the two frames around the change";
  ASSERT_FALSE(s.reports[0].empty());
  // Every changed cell lies on the status text, within one thumbnail pixel of its frame.
  for (const Rect& r : s.reports[0]) {
    EXPECT_GE(r.origin.x, 60 - 2.5);
    EXPECT_GE(r.origin.y, 140 - 2.5);
    EXPECT_LE(r.origin.x + r.size.width, 260 + 2.5);
    EXPECT_LE(r.origin.y + r.size.height, 170 + 2.5);
    // Whole thumbnail pixels of 2.5 points.
    EXPECT_DOUBLE_EQ(std::fmod(r.origin.x, 2.5), 0);
  }
  s.run(1);
  EXPECT_EQ(s.reports.size(), 1u) << "nothing changes after the change";

  s.stream->stop();
  EXPECT_FALSE(s.stream->running);
  EXPECT_FALSE(s.stream->latest());
  s.run(0.3);
  EXPECT_EQ(s.sim.desktop().streamsRunning(), 0);
}

TEST(FrameStream, TheDisplayHoldingTheNearPointElseTheFirst) {
  struct Case {
    std::optional<Point> near;
    Rect screen;
    int width;
  } cases[] = {
      {Point{500, 100}, {{400, 0}, {320, 200}}, 640},
      {Point{5000, 100}, {{0, 0}, {400, 300}}, 800},
      {std::nullopt, {{0, 0}, {400, 300}}, 800},
  };
  for (const Case& c : cases) {
    Stream s;
    s.start(501, c.near);
    s.run(0.25);
    const std::optional<Frames::Frame> frame = s.stream->latest();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->screen, c.screen);
    EXPECT_EQ(frame->buffer->width, c.width);
  }
}

TEST(FrameStream, EachStartFailureInItsOwnWords) {
  struct Case {
    std::string capture;
    pid_t pid;
    std::string why;
  } cases[] = {
      {"{}", 502, "그 앱을 화면 목록에서 못 찾았다"},
      {R"({"content": {"empty": true}})", 501, "화면 목록을 못 받았다"},
      {R"({"content": {"error": {"code": -3802, "description": "busy"}}})", 501, "busy"},
      {R"({"displayStreamOutput": {"error": {"code": -3805, "description": "no output"}}})", 501, "no output"},
      {R"({"displayStream": {"error": {"code": -3808, "description": "cannot start"}}})", 501, "cannot start"},
  };
  for (const Case& c : cases) {
    Stream s(c.capture);
    s.start(c.pid);
    s.run(0.5);
    EXPECT_EQ(s.dones, 1) << c.capture;
    EXPECT_EQ(s.result, c.why) << c.capture;
    EXPECT_FALSE(s.stream->running);
    EXPECT_EQ(s.sim.desktop().streamsRunning(), 0);
  }
}

TEST(FrameStream, AStopBeforeTheStartCompletedLeavesNothingRunning) {
  Stream s(R"({"displayStream": {"after": 1}})");
  s.start();
  s.run(0.2);
  s.stream->stop();
  s.run(2);
  EXPECT_EQ(s.dones, 1);
  EXPECT_FALSE(s.stream->running);
  EXPECT_FALSE(s.stream->latest());
  EXPECT_EQ(s.sim.desktop().streamsRunning(), 0);
  // The owner lets go; late samples find nothing.
  s.stream.reset();
  s.run(0.5);
}

TEST(FrameStream, AStreamStartsOnce) {
  Stream s;
  s.start();
  s.run(0.05);
  std::optional<std::string> second;
  s.stream->start(501, std::nullopt, [&](std::optional<std::string> why) { second = why; });
  s.run(0.05);
  EXPECT_TRUE(second.has_value());
  EXPECT_TRUE(s.stream->running);
  EXPECT_EQ(s.sim.desktop().streamsRunning(), 1);
}

TEST(FrameStream, OnlyCompleteFramesCountAndDebugCountsEveryStatus) {
  Stream s(R"({"displayStreamStatuses": [1, 0, 2, null, 1]})");
  std::vector<std::string> notes;
  s.stream->debug = [&](std::string text) { notes.push_back(std::move(text)); };
  s.start();
  s.run(0.15);  // the first sample: idle
  EXPECT_FALSE(s.stream->latest());
  s.run(0.1);
  EXPECT_TRUE(s.stream->latest());
  s.run(0.3);  // three more samples: 2, none, 1
  s.stream->stop();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "frames 0:1 1:2 2:1");
}

TEST(FrameStream, AStopByTheSystemKeepsTheLastFrame) {
  Stream s(R"({"displayStreamStop": {"after": 0.5, "error": {"code": -3815, "description": "gone"}}})");
  std::vector<std::string> notes;
  s.stream->debug = [&](std::string text) { notes.push_back(std::move(text)); };
  s.start();
  s.run(0.3);
  EXPECT_TRUE(s.stream->running);
  s.run(0.5);
  EXPECT_FALSE(s.stream->running);
  EXPECT_TRUE(s.stream->latest());
  EXPECT_EQ(notes, std::vector<std::string>{"stream stopped: gone"});
  EXPECT_EQ(s.sim.desktop().streamsRunning(), 0);
}

// Marked pictures of a white display of 1000 × 600 points at scale 2.
struct Marked : simtest::Installed {
  Marked() : Installed(R"({"version": 1})") {}
  Bitmap picture = picturetest::solid(2000, 1200, {255, 255, 255});
  Frames::Frame frame{std::make_shared<Bitmap>(picture), 0, {{0, 0}, {1000, 600}}, 2};

  Bitmap decode(const Frames::Rendered& r) {
    std::optional<Bitmap> b = sim.backend.platform().imaging.decodeJpeg(r.jpeg, 1 << 24);
    EXPECT_TRUE(b);
    return b ? *b : Bitmap();
  }
  // Clearly red: JPEG and smooth edges leave thin lines paler than the colour drawn.
  bool red(const Bitmap& b, double x, double y) {
    const picturetest::Rgba c = picturetest::colourAt(b, int(x), int(y));
    return c.r - c.g > 60 && c.r - c.b > 60;
  }
};

TEST(MarkedPictures, SizesAndMarksFollowTheOutputWidth) {
  Marked m;
  Frames::Mark click{.kind = Frames::Mark::Kind::kClick, .point = {500, 300}};
  Frames::Mark up{.kind = Frames::Mark::Kind::kScroll, .point = {200, 300}, .text = "up"};
  Frames::Mark sideways{.kind = Frames::Mark::Kind::kScroll, .point = {800, 300}, .text = "sideways"};
  const std::optional<Frames::Rendered> r = Frames::render(m.picture, m.frame, {{0, 0}, {1000, 600}}, 800, {click, up, sideways});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->width, 800);
  EXPECT_EQ(r->height, 480);
  const Bitmap b = m.decode(*r);
  // u = 1.25: the click's ring has radius 16.25 around (400, 240), its middle stays white.
  EXPECT_TRUE(m.red(b, 400 + 16.25, 240));
  EXPECT_TRUE(m.red(b, 400, 240 - 16.25));
  EXPECT_FALSE(m.red(b, 400, 240));
  // Scrolls run 42.5 pixels: "up" upward from (160, 240); anything else downward from (640, 240).
  EXPECT_TRUE(m.red(b, 160, 240 - 20));
  EXPECT_FALSE(m.red(b, 160, 240 + 20));
  EXPECT_TRUE(m.red(b, 640, 240 + 20));
  EXPECT_FALSE(m.red(b, 640, 240 - 20));

  const std::optional<Frames::Rendered> whole = Frames::render(m.picture, m.frame, {{0, 0}, {1000, 600}}, 3000, {});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->width, 2000);  // never enlarged
  EXPECT_EQ(whole->height, 1200);
  const std::optional<Frames::Rendered> offDisplay = Frames::render(m.picture, m.frame, {{900, 500}, {400, 400}}, 1000, {});
  ASSERT_TRUE(offDisplay);
  EXPECT_EQ(offDisplay->width, 200);  // 100 × 100 points on the display
  EXPECT_FALSE(Frames::render(m.picture, m.frame, {{0, 0}, {100, 3}}, 800, {}));
  EXPECT_FALSE(Frames::render(m.picture, m.frame, {{2000, 0}, {100, 100}}, 800, {}));
  const std::optional<Frames::Rendered> nan = Frames::render(m.picture, m.frame, {{0, 0}, {100, 100}}, std::nan(""), {});
  ASSERT_TRUE(nan);
  EXPECT_EQ(nan->width, 200);
}

TEST(MarkedPictures, BoxesCaptionsAndNumberedClicks) {
  Marked m;
  // At width 640, u = 1 and a point maps to 0.64 of its screen position.
  Frames::Mark box{.kind = Frames::Mark::Kind::kBox, .rect = {{100, 100}, {300, 200}}};
  Frames::Mark caption{.kind = Frames::Mark::Kind::kCaption, .point = {500, 500}, .text = "저장"};
  Frames::Mark numbered{.kind = Frames::Mark::Kind::kClick, .point = {800, 200}, .number = 12};
  const std::optional<Frames::Rendered> r = Frames::render(m.picture, m.frame, {{0, 0}, {1000, 600}}, 640, {box, caption, numbered});
  ASSERT_TRUE(r);
  const Bitmap b = m.decode(*r);
  // The box runs 2 pixels outside (64, 64)–(256, 192), in blue, dashed: 6 drawn, 4 blank.
  int blue = 0, white = 0;
  for (int x = 70; x < 250; ++x) {
    const picturetest::Rgba c = picturetest::colourAt(b, x, 62);
    blue += c.b - c.r > 60;
    white += picturetest::near(c, {255, 255, 255}, 40);
  }
  EXPECT_GT(blue, 60);
  EXPECT_GT(white, 40);
  EXPECT_TRUE(picturetest::near(picturetest::colourAt(b, 160, 70), {255, 255, 255}, 20)) << "inside stays clear";
  // The caption's capsule starts at (320, 320) and reaches right and down.
  EXPECT_TRUE(m.red(b, 324, 330));
  EXPECT_FALSE(m.red(b, 316, 330));
  EXPECT_FALSE(m.red(b, 324, 316));
  // The number's capsule sits at the ring's upper right: centre (512 + 17, 128 − 19).
  EXPECT_TRUE(m.red(b, 520, 109));
  EXPECT_FALSE(m.red(b, 529, 130)) << "below the capsule";
}

}  // namespace frame_stream_test
}  // namespace tavrin
