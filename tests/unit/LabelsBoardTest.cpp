// The ops "labels" and "board" on picture files the tests write: word groups with their boxes as a
// scripted recogniser reports them, the order and rounding of the reply, every failure, the file
// bound; the text near a point and inside a rectangle of a frame; the contact sheet's size, grid,
// badges and captions read back from its pixels.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "PicturesFixture.h"
#include "ProgramFixture.h"
#include "main/Frames.h"
#include "main/Shot.h"
#include "main/tavrin-mac.h"
#include "platform/linux/Canvas.h"
#include "platform/linux/TesseractRecognizer.h"

namespace tavrin {
namespace labels_board_test {

using picturetest::Rgba;
using picturetest::unbase64;
using platform::Bitmap;
using platform::Json;
using platform::Observation;
using platform::TextBox;

std::string scratch(const std::string& name) {
  return ::testing::TempDir() + "frames-" + std::to_string(::getpid()) + "-" + name;
}

void writePng(const std::string& path, const Bitmap& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(picture.width);
  image.height = png_uint_32(picture.height);
  image.format = PNG_FORMAT_BGRA;
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr)) << image.message;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A white greyscale PNG of width × height written row by row, so a picture far beyond the bound
// costs the test one row of memory and a small file.
void writeLargePng(const std::string& path, int width, int height) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t(width), 255);
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// A word of a scripted line: its text and its box in pixels of the picture (top-left origin).
struct Word {
  std::string text;
  double x, y, w, h;
};

// Reports the lines it is given, building each line's text from its words with single spaces and
// each character's box from its word's; remembers what it was asked.
class ScriptedRecognizer final : public platform::Recognizer {
 public:
  std::vector<std::vector<Word>> lines;
  bool fails = false;
  int width = 0, height = 0;  // of the picture recognised
  std::vector<platform::RecognitionRequest> requests;

  std::optional<std::vector<std::string>> supportedLanguages() override {
    return std::vector<std::string>{"fr-FR", "en-US"};
  }

  Result recognize(const Bitmap& picture, const platform::RecognitionRequest& request) override {
    requests.push_back(request);
    if (fails) return platform::PlatformError{"test", 1, "no"};
    width = picture.width;
    height = picture.height;
    std::vector<Observation> out;
    const double W = picture.width, H = picture.height;
    auto box = [&](double x, double y, double w, double h) { return TextBox{x / W, 1 - (y + h) / H, w / W, h / H}; };
    for (const std::vector<Word>& line : lines) {
      Observation o;
      double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
      for (const Word& w : line) {
        if (!o.text.empty()) o.text += " ";
        const size_t begin = o.text.size();
        o.text += w.text;
        // One entry for the whole word: boxes of ranges are unions anyway.
        o.characters.push_back({begin, o.text.size(), box(w.x, w.y, w.w, w.h)});
        x0 = std::min(x0, w.x), y0 = std::min(y0, w.y), x1 = std::max(x1, w.x + w.w), y1 = std::max(y1, w.y + w.h);
      }
      o.box = box(x0, y0, x1 - x0, y1 - y0);
      o.confidence = 1;
      out.push_back(std::move(o));
    }
    return out;
  }
};

constexpr std::string_view kScene = R"({"version": 1, "displays": [{"id": 1, "frame": [0, 0, 1000, 800], "scale": 2}]})";

class LabelsTest : public simtest::ProgramTest {
 protected:
  LabelsTest() : ProgramTest(kScene) {}

  Json ask(const Json& request) { return Json::parse(handle(request.dump())); }

  // A 1000 × 500 PNG, so a pixel is a thousandth of the width and a five-hundredth of the height.
  std::string png() {
    const std::string path = scratch("labels.png");
    writePng(path, picturetest::solid(1000, 500, {255, 255, 255}));
    return path;
  }

  Json labels(const std::string& path) {
    const Json reply = ask({{"op", "labels"}, {"path", path}});
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    return reply["result"]["labels"];
  }

  ScriptedRecognizer recognizer;
  platform::Platform scripted = platform::replaced(sim.backend.platform(), {.recognizer = &recognizer});
  platform::Install install{scripted};
};

TEST_F(LabelsTest, WordsPartWhereTheGapPassesTheLimit) {
  // Line height 10 px: the limit is 12 px. Line height 20 px: 24 px.
  recognizer.lines = {
      {{"Save", 100, 100, 40, 10}, {"all", 151, 100, 20, 10}},                       // gap 11: one group
      {{"Open", 100, 200, 40, 10}, {"Close", 153, 200, 40, 10}},                     // gap 13: two groups
      {{"Big", 100, 300, 40, 20}, {"gap", 163, 300, 40, 20}, {"far", 228, 300, 40, 20}},  // 23: joined; 25: parted
  };
  const Json found = labels(png());
  const Json expected = Json::parse(R"([
    {"text": "Save all", "box": [0.1, 0.2, 0.071, 0.02]},
    {"text": "Open", "box": [0.1, 0.4, 0.04, 0.02]},
    {"text": "Close", "box": [0.153, 0.4, 0.04, 0.02]},
    {"text": "Big gap", "box": [0.1, 0.6, 0.103, 0.04]},
    {"text": "far", "box": [0.228, 0.6, 0.04, 0.04]}])");
  EXPECT_EQ(found, expected);
  EXPECT_EQ(recognizer.width, 1000);
  EXPECT_EQ(recognizer.height, 500);
}

TEST_F(LabelsTest, TheRequestReadsShortLabelsWithoutCorrection) {
  recognizer.lines = {};
  EXPECT_EQ(labels(png()), Json::array());
  ASSERT_EQ(recognizer.requests.size(), 1u);
  const platform::RecognitionRequest& r = recognizer.requests[0];
  EXPECT_FALSE(r.languageCorrection);
  EXPECT_EQ(r.languages, (std::vector<std::string>{"en-US"}));
  EXPECT_FLOAT_EQ(r.minimumTextHeight, 8.0f / 500);  // above 0.004
}

TEST_F(LabelsTest, RowsTopToBottomEachLeftToRightRoundedToThousandths) {
  // Tops 0.3 and 0.305 share a row (less than 0.01 apart); 0.2 comes first. x = 123.45 px and
  // 123.51 px round to 0.123 and 0.124.
  recognizer.lines = {
      {{"right", 600, 150, 40, 10}},
      {{"left", 123.45, 152.5, 40, 10}},
      {{"top", 123.51, 100, 40, 10}},
  };
  const Json found = labels(png());
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0]["text"], "top");
  EXPECT_EQ(found[0]["box"][0], 0.124);
  EXPECT_EQ(found[1]["text"], "left");
  EXPECT_EQ(found[1]["box"][0], 0.123);
  EXPECT_EQ(found[1]["box"][1], 0.305);
  EXPECT_EQ(found[2]["text"], "right");
}

TEST_F(LabelsTest, AtMostTheFirstTwoHundred) {
  for (int i = 0; i < 250; ++i) recognizer.lines.push_back({{"w" + std::to_string(i), 10, 1.9 * i, 20, 1.5}});
  const Json found = labels(png());
  ASSERT_EQ(found.size(), 200u);
  EXPECT_EQ(found[0]["text"], "w0");
  EXPECT_EQ(found[199]["text"], "w199");
}

TEST_F(LabelsTest, AJpegReadsLikeAPng) {
  const std::optional<std::vector<uint8_t>> bytes =
      sim.backend.platform().imaging.encodeJpeg(picturetest::solid(640, 480, {250, 250, 250}), 82);
  ASSERT_TRUE(bytes);
  const std::string path = scratch("labels.jpg");
  writeBytes(path, *bytes);
  recognizer.lines = {{{"Hello", 64, 48, 128, 24}}};
  EXPECT_EQ(labels(path), Json::parse(R"([{"text": "Hello", "box": [0.1, 0.1, 0.2, 0.05]}])"));
  EXPECT_EQ(recognizer.width, 640);
  EXPECT_EQ(recognizer.height, 480);
}

TEST_F(LabelsTest, EveryFailure) {
  const std::string text = scratch("notes.txt");
  writeBytes(text, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
  const std::vector<uint8_t> whole = readBytes(png());
  const std::string cut = scratch("cut.png");
  writeBytes(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 2)));
  // 6500 × 6200 = 40.3 million pixels, beyond the bound, in a file of a few hundred kilobytes.
  const std::string huge = scratch("huge.png");
  writeLargePng(huge, 6500, 6200);
  recognizer.lines = {{{"Hello", 64, 48, 128, 24}}};
  struct Case {
    Json request;
    std::string code, error;
  } cases[] = {
      {{{"op", "labels"}}, "bad_request", "path 가 필요하다"},
      {{{"op", "labels"}, {"path", nullptr}}, "bad_request", "path 가 필요하다"},
      {{{"op", "labels"}, {"path", scratch("missing.png")}}, "failed", "그림을 못 읽었다"},
      {{{"op", "labels"}, {"path", text}}, "failed", "그림을 못 읽었다"},
      {{{"op", "labels"}, {"path", cut}}, "failed", "그림을 못 읽었다"},
      {{{"op", "labels"}, {"path", huge}}, "failed", "그림을 못 읽었다"},
      {{{"op", "labels"}, {"path", ::testing::TempDir()}}, "failed", "그림을 못 읽었다"},
  };
  for (const Case& c : cases) {
    const Json reply = ask(c.request);
    EXPECT_EQ(reply["code"], c.code) << c.request.dump();
    EXPECT_EQ(reply["error"], c.error) << c.request.dump();
  }
  recognizer.fails = true;
  const Json failed = ask({{"op", "labels"}, {"path", png()}});
  EXPECT_EQ(failed["error"], "그림을 못 읽었다");
}

// Text near a point of a frame: the nearest word group at most 24 points away, and a group within
// 3 points of the point counts as under it, one 3.5 points away does not. The screen's corner cuts
// the crop around (38, 6) to 128 × 32 points at scale 1, so every box below is exact in it.
TEST_F(LabelsTest, TextNearAPointReachesTwentyFourPointsAndAGroupWithinThreeIsUnderIt) {
  const Bitmap picture = picturetest::solid(1000, 600, {255, 255, 255});
  const Frames::Frame frame{std::make_shared<const Bitmap>(picture), 0, {{0, 0}, {1000, 600}}, 1};
  struct Case {
    const char* name;
    std::vector<std::vector<Word>> lines;
    std::optional<std::string> found;
  } cases[] = {
      {"24 points away", {{{"Near", 62, 0, 32, 16}}}, "Near"},
      {"24.5 points away", {{{"Near", 62.5, 0, 32, 16}}}, std::nullopt},
      {"3 points away, before a group over the point",
       {{{"Near", 41, 0, 20, 16}}, {{"Over", 32, 0, 16, 16}}},
       "Near"},
      // The first is not under the point, so the second, which is, lies nearer.
      {"3.5 points away, before a group 3 points away",
       {{{"Below", 30, 9.5, 16, 16}}, {{"Near", 41, 0, 20, 16}}},
       "Near"},
  };
  for (const Case& c : cases) {
    recognizer.lines = c.lines;
    EXPECT_EQ(Frames::textNear(picture, frame, {38, 6}), c.found) << c.name;
    EXPECT_EQ(recognizer.width, 128) << c.name;
    EXPECT_EQ(recognizer.height, 32) << c.name;
  }
}

// Text inside a rectangle of a frame: at most the topmost eight lines, top to bottom.
TEST_F(LabelsTest, TextInKeepsTheTopmostEightLines) {
  const Bitmap picture = picturetest::solid(1000, 600, {255, 255, 255});
  const Frames::Frame frame{std::make_shared<const Bitmap>(picture), 0, {{0, 0}, {1000, 600}}, 1};
  for (int i = 9; i >= 1; --i)
    recognizer.lines.push_back({{"Line" + std::to_string(i), 10, 30.0 * i, 60, 20}});
  EXPECT_EQ(
      Frames::textIn(picture, frame, {{100, 100}, {400, 300}}),
      (std::vector<std::string>{"Line1", "Line2", "Line3", "Line4", "Line5", "Line6", "Line7", "Line8"}));
  EXPECT_EQ(recognizer.width, 400);
  EXPECT_EQ(recognizer.height, 300);
}

// Passes recognition on to the real recogniser and keeps what it answered.
class Recording final : public platform::Recognizer {
 public:
  explicit Recording(platform::Recognizer& real) : real_(real) {}
  std::optional<std::vector<std::string>> supportedLanguages() override { return real_.supportedLanguages(); }
  Result recognize(const Bitmap& picture, const platform::RecognitionRequest& request) override {
    last = real_.recognize(picture, request);
    return last;
  }
  Result last;

 private:
  platform::Recognizer& real_;
};

// The program on the real recogniser with `limits`.
struct OnTesseract : simtest::Installed {
  explicit OnTesseract(platform::native::RecognitionLimits limits) : Installed(kScene), tesseract(limits) {}
  platform::native::TesseractRecognizer tesseract;
  Recording recording{tesseract};
  platform::Platform withTesseract = platform::replaced(sim.backend.platform(), {.recognizer = &recording});
  platform::Install tesseractInstalled{withTesseract};
};

// A 2000 × 1000 PNG of two lines of dark text on white, far apart; the lines' ink in pixels.
std::vector<platform::ax::Rect> twoLines(const std::string& path) {
  platform::native::Canvas canvas(2000, 1000, 1, 1);
  canvas.fill({{0, 0}, {2000, 1000}}, {1, 1, 1});
  const platform::native::TextStyle style{40, false, false, {0.1, 0.1, 0.1}};
  const std::vector<platform::ax::Rect> ink = {canvas.text("Quarterly report", style, {100, 150}).ink,
                                               canvas.text("주간 회의록", style, {1300, 800}).ink};
  writePng(path, canvas.picture());
  return ink;
}

// Over the recogniser's pixel budget the picture is read reduced, here by 0.7071 to 1414 × 707:
// every box the engine gives lies on that page's pixels, and the labels, fractions of the picture
// as the file has it, still lie on the text.
TEST(LabelsTesseract, APictureOverThePixelBudgetIsReadReducedWithItsLabelsOnTheText) {
  OnTesseract on({.pixels = 1'000'000});
  const std::string path = scratch("budget.png");
  const std::vector<platform::ax::Rect> ink = twoLines(path);
  const std::optional<std::vector<Frames::Label>> labels = Frames::labels(path);
  ASSERT_TRUE(labels);
  ASSERT_EQ(labels->size(), 2u);
  const std::string texts[] = {"Quarterly report", "주간 회의록"};
  for (size_t i = 0; i < 2; ++i) {
    const Frames::Label& l = (*labels)[i];
    EXPECT_EQ(l.text, texts[i]);
    EXPECT_NEAR(l.box.origin.x, ink[i].origin.x / 2000, 0.01) << l.text;
    EXPECT_NEAR(l.box.origin.y, ink[i].origin.y / 1000, 0.01) << l.text;
    EXPECT_NEAR(l.box.size.width, ink[i].size.width / 2000, 0.01) << l.text;
    EXPECT_NEAR(l.box.size.height, ink[i].size.height / 1000, 0.01) << l.text;
  }
  const auto* lines = std::get_if<std::vector<Observation>>(&on.recording.last);
  ASSERT_TRUE(lines);
  const auto onPixel = [](double fraction, int pixels) {
    return std::fabs(fraction * pixels - std::round(fraction * pixels)) < 1e-6;
  };
  size_t characters = 0;
  for (const Observation& o : *lines) {
    for (const Observation::Character& c : o.characters) {
      EXPECT_TRUE(onPixel(c.box.x, 1414) && onPixel(c.box.x + c.box.width, 1414) && onPixel(c.box.y, 707) &&
                  onPixel(c.box.maxY(), 707))
          << o.text << " " << c.box.x << " " << c.box.y;
      ++characters;
    }
  }
  EXPECT_GE(characters, 15u);
}

// Past its deadline recognition has failed, and so has the op.
TEST(LabelsTesseract, ARecognitionPastItsDeadlineFailsTheOp) {
  OnTesseract on({.seconds = 0});
  const std::string path = scratch("late.png");
  twoLines(path);
  EXPECT_EQ(Json::parse(handle(Json{{"id", 1}, {"op", "labels"}, {"path", path}}.dump())),
            Json::parse(R"({"code": "failed", "error": "그림을 못 읽었다", "id": 1, "ok": false})"));
  const auto* error = std::get_if<platform::PlatformError>(&on.recording.last);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->description, "recognition took too long");
}

// A recognised line whose words cannot be boxed comes back whole with the line's box.
TEST(FramesClusters, UnboxedWordsGiveTheWholeLine) {
  Observation o;
  o.text = "  Send now \n";
  o.box = TextBox{0.1, 0.5, 0.3, 0.1};
  const auto convert = [](const TextBox& b) { return platform::ax::Rect{{b.x * 100, b.y * 100}, {b.width * 100, b.height * 100}}; };
  const std::vector<Frames::Cluster> groups = Frames::clusters(o, convert, {{1, 2}, {3, 4}});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].text, "Send now");
  EXPECT_EQ(groups[0].rect, (platform::ax::Rect{{1, 2}, {3, 4}}));
  o.text = " \n ";
  EXPECT_TRUE(Frames::clusters(o, convert, {{1, 2}, {3, 4}}).empty());
}

// Sheet sizes as the layout rules give them.
TEST(BoardSheet, GridAndReduction) {
  auto many = [](int n, double w, double h) { return std::vector<platform::ax::Size>(size_t(n), {w, h}); };
  struct Case {
    std::vector<platform::ax::Size> pictures;
    int cols;
    int columns, rows, width, height;
  } cases[] = {
      {many(4, 1600, 1000), 4, 4, 1, 1250, 230},   // area 187.5, 229.5 rounds up
      {many(8, 1600, 1000), 2, 2, 4, 630, 888},
      {many(12, 500, 1000), 4, 4, 3, 1140, 1578},  // ratio 2 held at 1.8, then reduced
      {many(30, 400, 300), 6, 6, 5, 1579, 1113},
      {many(3, 1000, 100), 4, 3, 1, 940, 132},     // flat pictures: area 90; never more columns than pictures
      {many(2, 100, 100), 1, 1, 2, 320, 674},
  };
  for (const Case& c : cases) {
    const Frames::Sheet s = Frames::sheet(c.pictures, c.cols);
    EXPECT_EQ(s.columns, c.columns) << c.pictures.size() << " in " << c.cols;
    EXPECT_EQ(s.rows, c.rows) << c.pictures.size() << " in " << c.cols;
    EXPECT_EQ(s.width, c.width) << c.pictures.size() << " in " << c.cols;
    EXPECT_EQ(s.height, c.height) << c.pictures.size() << " in " << c.cols;
  }
}

TEST(BoardColumns, IntegerPartAtLeastOneAndNoNumberIsFour) {
  struct Case {
    Json cols;
    int expected;
  } cases[] = {{nullptr, 4}, {2.9, 2}, {"3", 3}, {0, 1}, {-5, 1}, {"nan", 4}, {"inf", INT_MAX}, {"-inf", 1}, {1e300, INT_MAX}};
  for (const Case& c : cases) {
    Json request = Json::object();
    if (!c.cols.is_null()) request["cols"] = c.cols;
    EXPECT_EQ(Frames::columns(request), c.expected) << request.dump();
  }
}

class BoardTest : public simtest::ProgramTest {
 protected:
  BoardTest() : ProgramTest(kScene) {}

  Json ask(const Json& request) { return Json::parse(handle(request.dump())); }

  std::string picture(const std::string& name, int w, int h, Rgba colour) {
    const std::string path = scratch(name);
    writePng(path, picturetest::solid(w, h, colour));
    return path;
  }

  Bitmap sheet(const Json& request) {
    const Json reply = ask(request);
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    const std::vector<uint8_t> bytes = unbase64(reply["result"]["jpeg"].get<std::string>());
    std::optional<Bitmap> decoded = sim.backend.platform().imaging.decodeJpeg(bytes, 1 << 24);
    EXPECT_TRUE(decoded);
    return decoded ? *decoded : Bitmap();
  }
};

constexpr Rgba kGrey{128, 128, 128}, kGreen{40, 170, 60}, kBlue{30, 60, 200}, kPaper{237, 235, 230},
    kRed{230, 54, 43};

int darkIn(const Bitmap& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Rgba c = picturetest::colourAt(b, x, y);
      n += c.r + c.g + c.b < 200;
    }
  }
  return n;
}

TEST_F(BoardTest, NumberedCaptionedSheetInReadingOrderWithoutTheMissing) {
  // Three readable pictures of 200 × 100 in 2 columns: ratio 0.5, area 150, tiles 300 × 150 (each
  // picture scaled by 1.5), sheet 630 × 374; cell 1 at (320, 10), cell 2 at (10, 192).
  const Json request = {
      {"op", "board"},
      {"cols", 2},
      {"cells", Json::array({
                    {{"path", picture("a.png", 200, 100, kGrey)}, {"n", 1}, {"label", "first step"}},
                    {{"path", scratch("missing.png")}, {"n", 2}, {"label", "gone"}},
                    {{"n", 3}, {"label", "no path"}},
                    {{"path", picture("b.png", 200, 100, kGreen)}, {"n", "4"}},
                    {{"path", picture("c.png", 200, 100, kBlue)}},
                })},
  };
  const Bitmap b = sheet(request);
  ASSERT_EQ(b.width, 630);
  ASSERT_EQ(b.height, 374);
  struct Spot {
    int x, y;
    Rgba colour;
  } spots[] = {
      {250, 120, kGrey},  {560, 120, kGreen}, {250, 300, kBlue},  // pictures, away from badges
      {315, 80, kPaper},  {5, 5, kPaper},     {470, 280, kPaper},  // gap, margin, the empty fourth cell
      {16, 25, kRed},     {326, 25, kRed},                        // badges of "1" and "4", left of their text
      {25, 207, kRed},                                            // the badge of an empty n: a circle
  };
  for (const Spot& s : spots) {
    const Rgba seen = picturetest::colourAt(b, s.x, s.y);
    EXPECT_TRUE(picturetest::near(seen, s.colour, 14)) << s.x << "," << s.y << ": " << seen;
  }
  // Captions in the band under the picture area: text for the first cell, none without a label.
  EXPECT_GT(darkIn(b, 10, 166, 310, 182), 20);
  EXPECT_EQ(darkIn(b, 320, 166, 620, 182), 0);
  // White text inside the badge of "1".
  int white = 0;
  for (int y = 14; y < 36; ++y) {
    for (int x = 14; x < 36; ++x) white += picturetest::near(picturetest::colourAt(b, x, y), {255, 255, 255}, 40);
  }
  EXPECT_GT(white, 5);
}

TEST_F(BoardTest, ColumnsNeverExceedThePictures) {
  const std::string flat = picture("flat.png", 1000, 100, kGrey);
  Json cells = Json::array();
  for (int i = 0; i < 3; ++i) cells.push_back({{"path", flat}, {"n", i + 1}});
  const Bitmap b = sheet({{"op", "board"}, {"cells", cells}});
  EXPECT_EQ(b.width, 940);
  EXPECT_EQ(b.height, 132);
  const Bitmap one = sheet({{"op", "board"}, {"cells", cells}, {"cols", 0}});
  EXPECT_EQ(one.width, 320);
  EXPECT_EQ(one.height, 3 * 122 + 10);
  const Bitmap wide = sheet({{"op", "board"}, {"cells", cells}, {"cols", "inf"}});
  EXPECT_EQ(wide.width, 940);
}

TEST_F(BoardTest, Failures) {
  const std::string missing = scratch("nothing.png");
  struct Case {
    Json request;
    std::string code, error;
  } cases[] = {
      {{{"op", "board"}}, "bad_request", "cells 가 필요하다"},
      {{{"op", "board"}, {"cells", Json::array()}}, "bad_request", "cells 가 필요하다"},
      {{{"op", "board"}, {"cells", Json::array({1, 2})}}, "bad_request", "cells 가 필요하다"},
      {{{"op", "board"}, {"cells", Json::array({{{"path", missing}}, "x"})}}, "bad_request", "cells 가 필요하다"},
      {{{"op", "board"}, {"cells", {{"path", missing}}}}, "bad_request", "cells 가 필요하다"},
      {{{"op", "board"}, {"cells", Json::array({{{"path", missing}}})}}, "failed", "줄거리 그림을 만들지 못했다"},
      {{{"op", "board"}, {"cells", Json::array({{{"n", 1}}})}}, "failed", "줄거리 그림을 만들지 못했다"},
  };
  for (const Case& c : cases) {
    const Json reply = ask(c.request);
    EXPECT_EQ(reply["code"], c.code) << c.request.dump();
    EXPECT_EQ(reply["error"], c.error) << c.request.dump();
  }
}

// Squares of `side` pixels in two colours, so that every resampling shows.
Bitmap checks(int width, int height, int side, Rgba a, Rgba b) {
  Bitmap out(width, height);
  for (int y = 0; y < height; y += side) {
    for (int x = 0; x < width; x += side) {
      picturetest::paint(out, x, y, std::min(width, x + side), std::min(height, y + side),
                         (x / side + y / side) % 2 ? b : a);
    }
  }
  return out;
}

TEST_F(BoardTest, TheSheetIsEachPictureThenItsBadgeAndCaptionDrawnWhereTheGridPutsThem) {
  // Ratio 0.5 twice in 2 columns: area 150, tiles 300 wide, sheet 630 × 192. The first picture is
  // drawn enlarged by 1.5 at (10, 10), the second reduced by half at (320, 10), each from all of
  // its file's pixels; the badges 4 pixels in at unit 1.2, the captions on baseline 10 + 150 + 22
  // - 6 = 176 in medium 11-point grey of 0.14, cut at the tile's width.
  const Bitmap first = checks(200, 100, 7, kGrey, kBlue), second = checks(600, 300, 5, kGreen, kRed);
  writePng(scratch("first.png"), first);
  writePng(scratch("second.png"), second);
  const std::string label(120, 'W');
  const Json reply =
      ask({{"op", "board"},
           {"cols", 2},
           {"cells", Json::array({{{"path", scratch("first.png")}, {"n", 1}, {"label", "열기"}},
                                  {{"path", scratch("second.png")}, {"n", "12"}, {"label", label}}})}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();

  std::unique_ptr<platform::Painting> painting = platform::current().drawing.start(630, 192);
  ASSERT_TRUE(painting);
  painting->fill({0.93, 0.92, 0.9, 1});
  const platform::Font caption{11, platform::Font::Weight::kMedium};
  const platform::Colour grey{0.14, 0.14, 0.14, 1};
  painting->image(first, {{10, 10}, {300, 150}});
  Frames::badge(*painting, "1", {14, 14}, 1.2, true);
  painting->text(painting->fit("열기", caption, 300), caption, grey, {10, 176});
  painting->image(second, {{320, 10}, {300, 150}});
  Frames::badge(*painting, "12", {324, 14}, 1.2, true);
  painting->text(painting->fit(label, caption, 300), caption, grey, {320, 176});
  const std::optional<Bitmap> drawn = painting->picture();
  ASSERT_TRUE(drawn);
  EXPECT_EQ(unbase64(reply["result"]["jpeg"].get<std::string>()), Shot::jpeg(*drawn));
}

TEST_F(BoardTest, APictureWhosePixelsFailIsDroppedBeforeTheGridIsLaid) {
  // A tall picture cut short: its header reads, its pixels do not. Had it stayed, its ratio of 4
  // would have made every picture area 540 high and the grid three cells wide.
  const std::vector<uint8_t> whole = readBytes(picture("tall.png", 100, 400, kBlue));
  const std::string cut = scratch("tall-cut.png");
  writeBytes(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 2)));
  ASSERT_TRUE(platform::current().imaging.readImageSize(cut));
  const std::string a = picture("wide.png", 200, 100, kGrey), b = picture("wide2.png", 300, 150, kGreen);
  auto board = [](const Json& cells) { return Json{{"op", "board"}, {"cells", cells}}; };
  const Json withCut = ask(board(Json::array({{{"path", a}, {"n", 1}, {"label", "가"}},
                                              {{"path", cut}, {"n", 2}, {"label", "나"}},
                                              {{"path", b}, {"n", 3}, {"label", "다"}}})));
  const Json without = ask(board(
      Json::array({{{"path", a}, {"n", 1}, {"label", "가"}}, {{"path", b}, {"n", 3}, {"label", "다"}}})));
  ASSERT_EQ(without["ok"], true) << without.dump();
  EXPECT_EQ(withCut, without);
  const Bitmap b2 = sheet(board(Json::array({{{"path", b}}, {{"path", cut}}, {{"path", a}}})));
  EXPECT_EQ(b2.width, 630);
  EXPECT_EQ(b2.height, 192);
}

TEST_F(BoardTest, BeyondItsBoundsASheetIsRefusedBeforeAnyPictureIsDecoded) {
  const std::string dot = picture("dot.png", 8, 6, kGrey);
  auto cells = [](int count, const std::string& path) {
    Json out = Json::array();
    for (int i = 0; i < count; ++i) out.push_back({{"path", path}, {"n", i + 1}});
    return out;
  };
  const char* MANY = "cells 가 너무 많다 — 256칸까지다";
  const char* LARGE = "cells 의 그림이 너무 크다 — 모두 합쳐 629407744화소까지다";
  // 256 cells in 16 columns: 16 rows of ratio 0.75, reduced by 1568 / 4970 to 1684 × 1658. A cell
  // without a path is not counted.
  Json most = cells(256, dot);
  most.push_back({{"n", 0}});
  const Bitmap full = sheet({{"op", "board"}, {"cells", most}, {"cols", 16}});
  EXPECT_EQ(full.width, 1684);
  EXPECT_EQ(full.height, 1658);
  // 30 and 18 pictures of 6000 × 6000 are 1.08 billion and 648 million pixels; a sheet shows
  // 256 × 1568 × 1568 at most.
  const std::string huge = scratch("huge-6000.png");
  writeLargePng(huge, 6000, 6000);
  struct Case {
    Json cells;
    const char* error;
  } cases[] = {
      {cells(257, dot), MANY}, {cells(2000, dot), MANY}, {cells(30, huge), LARGE}, {cells(18, huge), LARGE}};
  for (const Case& c : cases) {
    const Json reply = ask({{"op", "board"}, {"cells", c.cells}});
    EXPECT_EQ(reply["code"], "bad_request") << c.error;
    EXPECT_EQ(reply["error"], c.error);
  }
  std::remove(huge.c_str());
}

TEST_F(BoardTest, ALongCaptionIsCutWithAnEllipsisAtTheTileWidth) {
  const std::string path = picture("p.png", 300, 300, kGrey);
  const std::string label(200, 'W');
  const Bitmap b = sheet({{"op", "board"}, {"cells", Json::array({{{"path", path}, {"label", label}}})}});
  // One cell: 320 wide; the caption stays inside its tile (x 10 to 310) and reaches near its end.
  const int band = 10 + 300 + 2;
  EXPECT_EQ(darkIn(b, 311, band, 320, band + 20), 0);
  EXPECT_GT(darkIn(b, 280, band, 310, band + 20), 0);
}

}  // namespace labels_board_test
}  // namespace tavrin
