// Captured windows show their accessibility trees: what the drawn recogniser reports of them, line
// by line with boxes and character boxes, secrets as dots, changes in the next picture; and a few
// readings by real Tesseract.
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "PicturesFixture.h"
#include "SimFixture.h"
#include "platform/sim/Renderer.h"

namespace sim_renderer_test {

using namespace simtest;
using platform::Bitmap;
using platform::Observation;
using platform::RecognitionRequest;
using platform::TextBox;

constexpr uint32_t kOne = platform::kWindowListIncludingWindow;
constexpr uint32_t kBest = platform::kWindowImageBoundsIgnoreFraming | platform::kWindowImageBestResolution;

// Window 5 is 400 × 300 points at scale 2; its children start 40 points below its top, so it
// draws its own title bar. The list scrolls by 30 points: its first row lies above the list, the
// second in it, the third half in it.
constexpr std::string_view kScene = R"({
  "version": 1,
  "recognizer": "drawn",
  "applications": [
    {"pid": 10, "name": "Notes", "active": true, "windows": [
      {"number": 5, "title": "메모", "frame": [100, 100, 400, 300], "tree": {"id": "win", "children": [
        {"id": "greeting", "role": "AXStaticText", "frame": [120, 140, 200, 20], "attributes": {"AXValue": "안녕하세요"}},
        {"role": "AXButton", "title": "저장", "frame": [120, 170, 80, 28]},
        {"role": "AXTextField", "frame": [220, 170, 150, 28], "attributes": {"AXValue": "Budget"}},
        {"id": "secret", "role": "AXTextField", "frame": [220, 210, 150, 28],
         "attributes": {"AXSubrole": "AXSecureTextField", "AXValue": "hunter22"}},
        {"role": "AXTextField", "frame": [120, 210, 90, 28], "attributes": {"AXValue": "", "AXPlaceholderValue": "검색"}},
        {"role": "AXHeading", "frame": [120, 250, 250, 30], "attributes": {"AXValue": 1}, "children": [
          {"role": "AXStaticText", "frame": [120, 250, 250, 30], "attributes": {"AXValue": "제목입니다"}}]},
        {"role": "AXLink", "frame": [380, 250, 100, 18], "children": [
          {"role": "AXStaticText", "frame": [380, 250, 100, 18], "attributes": {"AXValue": "더 보기"}}]},
        {"role": "AXCheckBox", "title": "알림", "frame": [120, 290, 100, 20], "attributes": {"AXValue": 1}},
        {"role": "AXScrollArea", "frame": [300, 290, 180, 40], "scroll": [0, 30], "children": [
          {"role": "AXRow", "frame": [300, 290, 180, 20], "children": [
            {"role": "AXStaticText", "frame": [304, 292, 150, 16], "attributes": {"AXValue": "숨은 줄"}}]},
          {"role": "AXRow", "frame": [300, 320, 180, 20], "attributes": {"AXSelected": true}, "children": [
            {"role": "AXStaticText", "frame": [304, 322, 150, 16], "attributes": {"AXValue": "보이는 줄"}}]},
          {"role": "AXRow", "frame": [300, 350, 180, 20], "children": [
            {"role": "AXStaticText", "frame": [304, 352, 150, 16], "attributes": {"AXValue": "아래 줄"}}]}]},
        {"id": "picture", "role": "AXImage", "frame": [300, 140, 150, 20]}]},
       "paint": [{"text": "그림 글자", "frame": [300, 140, 150, 20], "on": "picture"},
                 {"text": "큰 글자", "frame": [120, 340, 200, 50], "size": 40}]}]}
  ]
})";

std::vector<Observation> recognise(platform::Recognizer& recognizer, const Bitmap& picture,
                                   const RecognitionRequest& request = {}) {
  auto result = recognizer.recognize(picture, request);
  if (auto* error = std::get_if<platform::PlatformError>(&result)) {
    ADD_FAILURE() << error->description;
    return {};
  }
  return std::get<std::vector<Observation>>(result);
}

std::vector<std::string> texts(const std::vector<Observation>& lines) {
  std::vector<std::string> out;
  for (const Observation& o : lines) out.push_back(o.text);
  return out;
}

const Observation* find(const std::vector<Observation>& lines, std::string_view text) {
  for (const Observation& o : lines) {
    if (o.text == text) return &o;
  }
  return nullptr;
}

struct Drawn {
  explicit Drawn(std::string_view scene = kScene) : sim(scene) {}
  platform::Platform& p() { return sim.backend.platform(); }
  Bitmap shot(uint32_t options = kBest) { return *p().capture.windowListImage(kOne, 5, options); }
  std::vector<Observation> lines(uint32_t options = kBest) { return recognise(p().recognizer, shot(options)); }
  Sim sim;
};

TEST(SimRenderer, DrawsTheTreesTextsRoleByRole) {
  Drawn d;
  // In drawing order: the title bar, the tree depth first, the painted texts. The secret shows
  // as one dot a character; the empty field its placeholder; the row scrolled out of the list
  // and the one it cuts in half are not read.
  const std::vector<std::string> expected = {"메모",   "안녕하세요", "저장",      "Budget",    "••••••••",
                                             "검색",   "제목입니다", "더 보기",   "알림",      "보이는 줄",
                                             "그림 글자", "큰 글자"};
  EXPECT_EQ(texts(d.lines()), expected);
}

TEST(SimRenderer, BoxesAreFractionsFromTheBottomLeftInsideTheirFrames) {
  Drawn d;
  const std::vector<Observation> lines = d.lines();
  // Frames in window points (400 × 300): left-aligned texts start at the frame's left edge,
  // centred ones are centred on it; every box lies in its frame.
  struct Case {
    const char* text;
    double x, y, w, h;
    bool centred;
  };
  const Case cases[] = {
      {"안녕하세요", 20, 40, 200, 20, false},
      {"저장", 20, 70, 80, 28, true},
      {"제목입니다", 20, 150, 250, 30, false},
      {"그림 글자", 200, 40, 150, 20, false},
  };
  for (const Case& c : cases) {
    const Observation* o = find(lines, c.text);
    ASSERT_TRUE(o) << c.text;
    const double left = c.x / 400, right = (c.x + c.w) / 400, bottom = 1 - (c.y + c.h) / 300, top = 1 - c.y / 300;
    EXPECT_GE(o->box.x, left) << c.text;
    EXPECT_LE(o->box.x + o->box.width, right) << c.text;
    EXPECT_GE(o->box.y, bottom) << c.text;
    EXPECT_LE(o->box.maxY(), top) << c.text;
    if (c.centred) {
      EXPECT_NEAR(o->box.x + o->box.width / 2, (left + right) / 2, 1.0 / 400) << c.text;
    } else {
      EXPECT_NEAR(o->box.x, left, 1.5 / 400) << c.text;
    }
    EXPECT_EQ(o->confidence, 1.0f) << c.text;
  }
  // The heading's static text is drawn in the heading's larger type.
  EXPECT_GT(find(lines, "제목입니다")->box.height, find(lines, "안녕하세요")->box.height * 1.3);
}

TEST(SimRenderer, CharacterBoxesFollowTheText) {
  Drawn d;
  const std::vector<Observation> lines = d.lines();
  const Observation* more = find(lines, "더 보기");
  ASSERT_TRUE(more);
  // "더" is bytes 0..3, the space 3..4, "보기" 4..10.
  const auto first = more->boxOf(0, 3), rest = more->boxOf(4, 10), all = more->boxOf(0, 10);
  ASSERT_TRUE(first && rest && all);
  EXPECT_FALSE(more->boxOf(3, 4));
  EXPECT_LE(first->x + first->width, rest->x + 1e-9);
  EXPECT_NEAR(all->x, first->x, 1e-12);
  EXPECT_NEAR(all->x + all->width, rest->x + rest->width, 1e-12);
  EXPECT_EQ(more->characters.size(), 3u);
  // Character boxes share the line's height and lie within it.
  EXPECT_NEAR(first->y, more->box.y, 1e-12);
  EXPECT_NEAR(first->height, more->box.height, 1e-12);
  // A character's box is its advance; the ink starts a little way into it.
  EXPECT_NEAR(first->x, more->box.x, 2.0 / 400);
  EXPECT_NEAR(rest->x + rest->width, more->box.x + more->box.width, 2.0 / 400);
}

TEST(SimRenderer, SecretsShowOnlyTheirLength) {
  Drawn d;
  const Bitmap before = d.shot();
  for (const std::string& line : texts(recognise(d.p().recognizer, before)))
    EXPECT_EQ(line.find("hunter"), std::string::npos) << line;
  d.sim.desktop().apply(Change::set(d.sim.el("secret"), "AXValue", std::string("abcdefgh")));
  EXPECT_EQ(d.shot().pixels, before.pixels) << "a secret of the same length draws the same pixels";
  d.sim.desktop().apply(Change::set(d.sim.el("secret"), "AXValue", std::string("abc")));
  const std::vector<Observation> shorter = d.lines();
  EXPECT_TRUE(find(shorter, "•••"));
  EXPECT_FALSE(find(shorter, "••••••••"));
}

// A text painted on an image goes with the image; one painted on the window stays.
TEST(SimRenderer, AChangeShowsInTheNextPicture) {
  Drawn d;
  EXPECT_TRUE(find(d.lines(), "안녕하세요"));
  d.sim.desktop().apply(Change::set(d.sim.el("greeting"), "AXValue", std::string("바뀐 글")));
  d.sim.desktop().apply(Change::remove(d.sim.el("picture")));
  const std::vector<Observation> after = d.lines();
  EXPECT_TRUE(find(after, "바뀐 글"));
  EXPECT_FALSE(find(after, "안녕하세요"));
  EXPECT_FALSE(find(after, "그림 글자"));
  EXPECT_TRUE(find(after, "큰 글자"));
}

TEST(SimRenderer, TheSameLinesAtEveryScale) {
  Drawn d;
  const Bitmap nominal = d.shot(platform::kWindowImageBoundsIgnoreFraming), best = d.shot();
  EXPECT_EQ(nominal.width * 2, best.width);
  const std::vector<Observation> small = recognise(d.p().recognizer, nominal), large = recognise(d.p().recognizer, best);
  ASSERT_EQ(texts(small), texts(large));
  for (size_t i = 0; i < small.size(); ++i) {
    EXPECT_NEAR(small[i].box.x, large[i].box.x, 1e-9) << small[i].text;
    EXPECT_NEAR(small[i].box.y, large[i].box.y, 1e-9) << small[i].text;
    EXPECT_NEAR(small[i].box.width, large[i].box.width, 1e-9) << small[i].text;
    EXPECT_NEAR(small[i].box.height, large[i].box.height, 1e-9) << small[i].text;
  }
}

TEST(SimRenderer, DrawnRecogniserFollowsRedrawnPicturesOnly) {
  Drawn d;
  const Bitmap shot = d.shot();
  const std::optional<Bitmap> reduced = d.p().imaging.flatten(shot, 300, 225);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(texts(recognise(d.p().recognizer, *reduced)), texts(recognise(d.p().recognizer, shot)));
  // A picture the desktop did not draw, or one changed by hand, is none of its own.
  Bitmap touched = shot;
  touched.pixels[0] ^= 1;
  for (const Bitmap& stranger : {picturetest::solid(800, 600, {255, 255, 255}), touched}) {
    EXPECT_TRUE(std::holds_alternative<platform::PlatformError>(d.p().recognizer.recognize(stranger, {})));
  }
}

TEST(SimRenderer, MinimumTextHeightAppliesToDrawnLines) {
  Drawn d;
  const Bitmap shot = d.shot();
  const std::vector<Observation> all = recognise(d.p().recognizer, shot);
  const Observation* big = find(all, "큰 글자");
  const Observation* heading = find(all, "제목입니다");
  ASSERT_TRUE(big && heading);
  RecognitionRequest request;
  request.minimumTextHeight = float((big->box.height + heading->box.height) / 2);
  EXPECT_EQ(texts(recognise(d.p().recognizer, shot, request)), std::vector<std::string>{"큰 글자"});
}

TEST(SimRenderer, TheDemoDesktopsMailWindow) {
  // The scene's own recogniser is Tesseract; a test may pick the drawn one over it.
  platform::sim::Scene scene = platform::sim::parseScene(platform::sim::kDefaultScene);
  scene.recognizer = platform::sim::SceneRecognizer::kDrawn;
  platform::sim::Backend backend(std::move(scene), {platform::sim::ClockKind::kVirtual, -1, 1, 2});
  platform::Platform& p = backend.platform();
  const std::optional<Bitmap> shot = p.capture.windowListImage(kOne, 301, kBest);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 2520);
  EXPECT_EQ(shot->height, 1680);
  const std::vector<std::string> lines = texts(recognise(p.recognizer, *shot));
  // The reader's heading, a painted text inside its picture, a mailbox in the sidebar.
  for (const char* text : {"주간 회의록 공유드립니다", "1월 일정표", "받은 편지함", "감사합니다.", "이서연 드림"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), text), lines.end()) << text;
  // Only the rows the message list shows are drawn, not its 5,000.
  EXPECT_LT(lines.size(), 200u);
  // Another message selected: its subject in the pane, and the texts painted on the first one's
  // picture gone with it.
  ASSERT_EQ(p.ax.setAttribute(backend.desktop().element("mail.row10"), "AXSelected", true),
            ax::Error::kSuccess);
  const std::vector<std::string> after =
      texts(recognise(p.recognizer, *p.capture.windowListImage(kOne, 301, kBest)));
  for (const char* text : {"Your receipt #10", "Hello Jiwoo,"})
    EXPECT_NE(std::find(after.begin(), after.end(), text), after.end()) << text;
  for (const char* text : {"1월 일정표", "감사합니다.", "안녕하세요, 팀원 여러분."})
    EXPECT_EQ(std::find(after.begin(), after.end(), text), after.end()) << text;
}

// A text far longer than its frame can show is cut to what can show before it is laid out, and
// draws the same pixels as where nothing near them is passed over.
TEST(SimRenderer, OnlyWhatCanShowIsLaidOut) {
  using platform::sim::Rendering;
  using platform::sim::Sketch;
  // One piece in a window of 400 × 300 points at one pixel a point; or `below` points lower in a
  // window as much taller both ways, its 300 rows from there, where nothing near them is left out.
  const auto draw = [](Sketch::Kind kind, std::string text, ax::Rect frame, int below = 0) {
    Sketch sketch;
    sketch.size = {400, 300.0 + 2 * below};
    Sketch::Piece& piece = sketch.pieces.emplace_back();
    piece.kind = kind;
    piece.frame = {{frame.origin.x, frame.origin.y + below}, frame.size};
    piece.clip = {{0, 0}, sketch.size};
    piece.text = std::move(text);
    piece.multiline = kind == Sketch::Kind::kField;
    Rendering drawn = platform::sim::render(sketch, 400, 300 + 2 * below);
    Bitmap rows(400, 300);
    std::copy_n(drawn.picture.at(0, below), rows.pixels.size(), rows.pixels.begin());
    drawn.picture = std::move(rows);
    return drawn;
  };
  const auto repeated = [](std::string_view unit, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += unit;
    return out;
  };
  const auto numbered = [](size_t count) {
    std::string out = "줄 0";
    for (size_t k = 1; k < count; ++k) out += "\n줄 " + std::to_string(k);
    return out;
  };
  const ax::Rect line{{20, 140}, {300, 20}};
  // A text that fits is laid out whole.
  const Rendering fits = draw(Sketch::Kind::kText, "안녕하세요", line);
  EXPECT_EQ(fits.laidOut, 15u);
  EXPECT_EQ(texts(fits.lines), std::vector<std::string>{"안녕하세요"});
  // A line of a million characters: laid out up to the 370 its 300 points hold at 13 / 16 of a
  // point each, and "…"; drawn as a line of 30, which the frame cuts too.
  const Rendering huge = draw(Sketch::Kind::kText, repeated("가", 1000000), line);
  const Rendering thirty = draw(Sketch::Kind::kText, repeated("가", 30), line);
  EXPECT_EQ(huge.laidOut, 370 * 3 + 3);
  EXPECT_EQ(texts(huge.lines), texts(thirty.lines));
  EXPECT_EQ(huge.picture.pixels, thirty.picture.pixels);
  // A text area of 100,000 lines from the top, and a static text of 100,001 centred on its frame:
  // only the lines that reach into the window, its 300 points in lines of 13-point type and a few
  // more, far fewer than 40 of at most 9 bytes.
  const ax::Rect area{{20, 40}, {300, 100}};
  const Rendering tall = draw(Sketch::Kind::kField, numbered(100000), area);
  EXPECT_LT(tall.laidOut, 40 * 9);
  EXPECT_EQ(tall.picture.pixels, draw(Sketch::Kind::kField, numbered(100000), area, 3000).picture.pixels);
  const Rendering centred = draw(Sketch::Kind::kText, numbered(100001), line);
  EXPECT_LT(centred.laidOut, 40 * 9);
  EXPECT_EQ(centred.picture.pixels, draw(Sketch::Kind::kText, numbered(100001), line, 3000).picture.pixels);
  ASSERT_FALSE(tall.lines.empty());
  EXPECT_EQ(tall.lines.front().text, "줄 0");
  EXPECT_TRUE(find(centred.lines, "줄 50000"));
}

// Real recognition of a small window: Korean and English as drawn, and a change in the next one.
TEST(SimRendererTesseract, ReadsTheWindowAndItsChange) {
  Drawn d(R"({
    "version": 1,
    "applications": [{"pid": 10, "windows": [{"number": 5, "frame": [0, 0, 300, 110], "tree": {"children": [
      {"role": "AXStaticText", "frame": [20, 20, 260, 30], "attributes": {"AXValue": "안녕하세요"}},
      {"id": "english", "role": "AXStaticText", "frame": [20, 60, 260, 30], "attributes": {"AXValue": "Hello World"}}]}}]}]
  })");
  RecognitionRequest request;
  request.languages = std::vector<std::string>{"ko-KR", "en-US"};
  auto squeezed = [&] {
    std::vector<std::string> out;
    for (std::string text : texts(recognise(d.p().recognizer, d.shot(), request))) {
      std::erase(text, ' ');
      out.push_back(text);
    }
    return out;
  };
  const std::vector<std::string> before = squeezed();
  EXPECT_NE(std::find(before.begin(), before.end(), "안녕하세요"), before.end()) << ::testing::PrintToString(before);
  EXPECT_NE(std::find(before.begin(), before.end(), "HelloWorld"), before.end()) << ::testing::PrintToString(before);
  d.sim.desktop().apply(Change::set(d.sim.el("english"), "AXValue", std::string("Goodbye Moon")));
  const std::vector<std::string> after = squeezed();
  EXPECT_NE(std::find(after.begin(), after.end(), "GoodbyeMoon"), after.end()) << ::testing::PrintToString(after);
  EXPECT_EQ(std::find(after.begin(), after.end(), "HelloWorld"), after.end()) << ::testing::PrintToString(after);
}

}  // namespace sim_renderer_test
