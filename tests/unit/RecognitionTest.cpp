// The recogniser seam: boxes of character ranges, Tesseract's languages, and real recognition of
// text drawn in the CJK font, with boxes as fractions from the bottom-left corner.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "PicturesFixture.h"
#include "main/Frames.h"
#include "platform/linux/Canvas.h"
#include "platform/linux/LinuxImaging.h"
#include "platform/linux/TesseractRecognizer.h"

namespace recognition_test {

using platform::Observation;
using platform::RecognitionRequest;
using platform::TextBox;
using platform::native::Canvas;
using platform::native::DrawnLine;
using platform::native::PageSize;
using platform::native::RecognitionLimits;
using platform::native::TesseractRecognizer;

TEST(ObservationBoxOf, UnitesTheCharactersOfTheRange) {
  // "ab 가" with the Hangul syllable three bytes long; the space has no box.
  Observation o;
  o.text = "ab \xEA\xB0\x80";
  o.characters = {{0, 1, {0.1, 0.5, 0.1, 0.2}}, {1, 2, {0.2, 0.4, 0.1, 0.2}}, {3, 6, {0.4, 0.5, 0.2, 0.3}}};
  struct Case {
    size_t begin, end;
    std::optional<TextBox> box;
  };
  const Case cases[] = {
      {0, 1, TextBox{0.1, 0.5, 0.1, 0.2}},
      {0, 2, TextBox{0.1, 0.4, 0.2, 0.3}},    // both letters: the lower one sets the bottom
      {0, 6, TextBox{0.1, 0.4, 0.5, 0.4}},    // the whole line
      {1, 4, TextBox{0.2, 0.4, 0.4, 0.4}},    // a range that ends inside a character takes all of it
      {4, 5, TextBox{0.4, 0.5, 0.2, 0.3}},    // as does one inside a character
      {2, 3, std::nullopt},                   // only the space
      {1, 1, std::nullopt},                   // empty
      {3, 2, std::nullopt},                   // backwards
      {0, 7, std::nullopt},                   // past the text
  };
  for (const Case& c : cases) {
    const std::optional<TextBox> box = o.boxOf(c.begin, c.end);
    ASSERT_EQ(box.has_value(), c.box.has_value()) << c.begin << ".." << c.end;
    if (!box) continue;
    EXPECT_NEAR(box->x, c.box->x, 1e-12) << c.begin << ".." << c.end;
    EXPECT_NEAR(box->y, c.box->y, 1e-12) << c.begin << ".." << c.end;
    EXPECT_NEAR(box->width, c.box->width, 1e-12) << c.begin << ".." << c.end;
    EXPECT_NEAR(box->height, c.box->height, 1e-12) << c.begin << ".." << c.end;
  }
}

TEST(TesseractLanguages, FollowTheRequestAmongTheInstalledData) {
  using Names = std::optional<std::vector<std::string>>;
  const std::vector<std::string> both = {"eng", "kor", "osd"}, english = {"eng"},
                                 withScript = {"Hangul", "eng", "kor", "osd"};
  struct Case {
    Names requested;
    std::vector<std::string> installed;
    const char* expected;
  };
  const Case cases[] = {
      {Names{{"ko-KR", "en-US"}}, both, "kor+eng"},
      {Names{{"en-US", "ko-KR"}}, both, "eng+kor"},
      {Names{{"ko-KR"}}, both, "kor"},
      {Names{{"ko-KR", "en-US"}}, english, "eng"},  // Korean is not installed
      {Names{{"ko-KR", "ko-KR"}}, both, "kor"},
      {Names{{"fr-FR"}}, both, "eng"},  // nothing known: the default
      {Names{std::vector<std::string>{}}, both, "eng"},
      {std::nullopt, both, "eng"},
      {Names{{"ko-KR"}}, {}, "eng"},
      // The Hangul script's data reads beside Korean's, never in its stead nor beside English.
      {Names{{"ko-KR", "en-US"}}, withScript, "Hangul+kor+eng"},
      {Names{{"en-US", "ko-KR"}}, withScript, "eng+Hangul+kor"},
      {Names{{"ko-KR", "ko-KR"}}, withScript, "Hangul+kor"},
      {Names{{"en-US"}}, withScript, "eng"},
      {Names{{"ko-KR"}}, {"eng", "Hangul"}, "eng"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::native::tesseractLanguages(c.requested, c.installed), c.expected)
        << (c.requested ? c.requested->size() : 0) << " names, " << c.installed.size() << " installed";
  }
}

TEST(TesseractReadingSize, TwiceEachWayWithinThePixelsElseAsFarAsTheyAllow) {
  const int64_t standing = RecognitionLimits{}.pixels;
  struct Case {
    int width, height;
    double text;
    int64_t pixels;
    PageSize page;
  };
  const Case cases[] = {
      {1000, 500, 12, standing, {2000, 1000}},
      // Text of a display of 2 pixels a point is enlarged twice too, up to 20 pixels high.
      {1000, 500, 20, standing, {2000, 1000}},
      // Taller text until it stands 40 pixels high, and never reduced for its height.
      {1000, 500, 25, standing, {1600, 800}},
      {1000, 500, 40, standing, {1000, 500}},
      {1000, 500, 90, standing, {1000, 500}},
      // Text of no known height: twice.
      {1000, 500, 0, standing, {2000, 1000}},
      // A window of 1260 × 840 points at 2 pixels a point is still read enlarged twice.
      {2520, 1680, 17, standing, {5040, 3360}},
      // 17 million / 6 million: enlarged 1.6833 times.
      {3000, 2000, 12, standing, {5049, 3366}},
      {3000, 2000, 25, standing, {4800, 3200}},
      // 36 million pixels: reduced 0.6872 times, whatever the text.
      {6000, 6000, 12, standing, {4123, 4123}},
      {6000, 6000, 60, standing, {4123, 4123}},
      {100, 100, 12, 40000, {200, 200}},
      {100, 100, 12, 39999, {199, 199}},
      {100, 100, 12, 10000, {100, 100}},
      {200, 100, 12, 5000, {100, 50}},
      // A strip whose short side would round to nothing keeps one pixel, and the long side shrinks
      // to keep the bound.
      {4000, 1, 12, 1000, {1000, 1}},
      {0, 10, 12, standing, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::native::readingSize(c.width, c.height, c.text, c.pixels), c.page)
        << c.width << " x " << c.height << ", text " << c.text << ", within " << c.pixels;
  }
}

// Two lines of large dark text and one of small text on a transparent picture (transparency reads
// as paper), and where each was drawn.
struct Page {
  platform::Bitmap picture;
  std::vector<DrawnLine> lines;
};

Page page() {
  Canvas canvas(480, 200, 1, 1);
  Page out;
  const platform::native::TextStyle large{30}, small{15};
  out.lines.push_back(canvas.text("안녕하세요", large, {20, 15}));
  out.lines.push_back(canvas.text("Hello World", large, {20, 75}));
  out.lines.push_back(canvas.text("small print here", small, {20, 150}));
  out.picture = canvas.picture();
  return out;
}

std::string squeezed(std::string text) {
  std::erase_if(text, [](char c) { return c == ' '; });
  return text;
}

const Observation* lineWith(const std::vector<Observation>& lines, const std::string& text) {
  for (const Observation& o : lines) {
    if (squeezed(o.text).find(text) != std::string::npos) return &o;
  }
  return nullptr;
}

std::string texts(const std::vector<Observation>& lines) {
  std::string out;
  for (const Observation& o : lines) out += "[" + o.text + "] ";
  return out;
}

// Where a drawn line's ink lies, as a recogniser reports boxes on a picture of `w` × `h`.
TextBox fractions(const platform::ax::Rect& r, double w, double h) {
  return {r.origin.x / w, 1 - (r.origin.y + r.size.height) / h, r.size.width / w, r.size.height / h};
}

std::vector<Observation> read(TesseractRecognizer& tesseract, const platform::Bitmap& picture,
                              const RecognitionRequest& request) {
  auto result = tesseract.recognize(picture, request);
  if (auto* error = std::get_if<platform::PlatformError>(&result)) {
    ADD_FAILURE() << error->description;
    return {};
  }
  return std::get<std::vector<Observation>>(result);
}

RecognitionRequest koreanAndEnglish() {
  RecognitionRequest r;
  r.languages = std::vector<std::string>{"ko-KR", "en-US"};
  return r;
}

TEST(Tesseract, ReadsKoreanAndEnglishWithBoxesFromTheBottomLeft) {
  TesseractRecognizer tesseract;
  const Page p = page();
  const std::vector<Observation> lines = read(tesseract, p.picture, koreanAndEnglish());
  const Observation* korean = lineWith(lines, "안녕하세요");
  const Observation* english = lineWith(lines, "HelloWorld");
  ASSERT_TRUE(korean && english) << texts(lines);
  for (const auto& [seen, drawn] : {std::pair{korean, &p.lines[0]}, std::pair{english, &p.lines[1]}}) {
    const TextBox expected = fractions(drawn->ink, 480, 200);
    EXPECT_NEAR(seen->box.x, expected.x, 0.03) << seen->text;
    EXPECT_NEAR(seen->box.y, expected.y, 0.03) << seen->text;
    EXPECT_NEAR(seen->box.width, expected.width, 0.03) << seen->text;
    EXPECT_NEAR(seen->box.height, expected.height, 0.03) << seen->text;
    EXPECT_GT(seen->confidence, 0.5f) << seen->text;
    EXPECT_LE(seen->confidence, 1.0f) << seen->text;
  }
  // The first line drawn lies highest: the greatest y from the bottom.
  EXPECT_GT(korean->box.y, english->box.y);

  // "World" lies right of "Hello", both within the line.
  const size_t world = english->text.find("World");
  ASSERT_NE(world, std::string::npos) << english->text;
  const std::optional<TextBox> hello = english->boxOf(0, 5), worldBox = english->boxOf(world, world + 5);
  ASSERT_TRUE(hello && worldBox);
  EXPECT_LT(hello->x + hello->width, worldBox->x + 1e-9);
  EXPECT_GE(hello->x, english->box.x - 0.01);
  EXPECT_LE(worldBox->x + worldBox->width, english->box.x + english->box.width + 0.01);
  EXPECT_FALSE(english->boxOf(5, 6)) << "the space between the words has no box";
}

// Korean and English lines as a screen lists them, 15 points on rows of 24 at 2 pixels a point.
const std::vector<std::string> NOTICE = {"주간 회의록 공유드립니다", "최근 항목을 확인하세요",
                                         "Weekly report shared"};

Page notice() {
  Canvas canvas(800, 184, 2, 2);
  Page out;
  for (const std::string& text : NOTICE) {
    out.lines.push_back(
        canvas.text(text, platform::native::TextStyle{15}, {10, 10 + 24.0 * double(out.lines.size())}));
  }
  out.picture = canvas.picture();
  return out;
}

std::vector<std::string> lineTexts(const std::vector<Observation>& lines) {
  std::vector<std::string> out;
  for (const Observation& o : lines) out.push_back(o.text);
  return out;
}

std::vector<std::string> engineTexts(TesseractRecognizer& tesseract, const platform::Bitmap& picture,
                                     const RecognitionRequest& request) {
  auto result = tesseract.engineLines(picture, request);
  if (auto* error = std::get_if<platform::PlatformError>(&result)) {
    ADD_FAILURE() << error->description;
    return {};
  }
  return lineTexts(std::get<std::vector<Observation>>(result));
}

TEST(Tesseract, JoinsALinesWordsAsTheEnginesOwnLineText) {
  // The Korean model splits Hangul into small words with nothing between them (공 · 유 · 드립니다)
  // and records the blanks before each; the line keeps exactly those.
  TesseractRecognizer tesseract;
  const Page p = notice();
  for (const bool correction : {true, false}) {
    RecognitionRequest request = koreanAndEnglish();
    request.languageCorrection = correction;
    const std::vector<Observation> lines = read(tesseract, p.picture, request);
    EXPECT_EQ(lineTexts(lines), NOTICE) << "correction " << correction;
    EXPECT_EQ(lineTexts(lines), engineTexts(tesseract, p.picture, request)) << "correction " << correction;
    for (const Observation& o : lines) {
      // Each seen character still names its own bytes, none of them a blank.
      for (const Observation::Character& c : o.characters) {
        ASSERT_LE(c.end, o.text.size()) << o.text;
        EXPECT_EQ(o.text.substr(c.begin, c.end - c.begin).find(' '), std::string::npos) << o.text;
      }
    }
    ASSERT_FALSE(lines.empty());
    // Labels take a line's word groups from the same text: the whole first line is one group.
    const double w = p.picture.width, h = p.picture.height;
    const tavrin::Frames::Conversion pixels = [&](const TextBox& b) {
      return platform::ax::Rect{{b.x * w, (1 - b.maxY()) * h}, {b.width * w, b.height * h}};
    };
    const std::vector<tavrin::Frames::Cluster> groups =
        tavrin::Frames::clusters(lines[0], pixels, pixels(lines[0].box));
    ASSERT_EQ(groups.size(), 1u) << texts(lines);
    EXPECT_EQ(groups[0].text, NOTICE[0]);
  }
  // With English first the engine keeps no blanks of its own and parts words by one space.
  RecognitionRequest english = koreanAndEnglish();
  english.languages = std::vector<std::string>{"en-US", "ko-KR"};
  const std::vector<Observation> lines = read(tesseract, p.picture, english);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const Observation& o) {
    return o.text == NOTICE[2];
  })) << texts(lines);
  EXPECT_EQ(lineTexts(lines), engineTexts(tesseract, p.picture, english));
}

TEST(Tesseract, ReadsInterfaceLinesOfTheScreenTextSet) {
  // Pictures of the set the recogniser's settings were chosen on, and lines each must read exactly:
  // large Hangul that other segmentations part into strokes, small menu items, mail rows at one
  // pixel a point, a browser's page, and a settings form.
  struct Case {
    const char* picture;
    std::vector<std::string> lines;
    int64_t pixels = RecognitionLimits{}.pixels;
  };
  const Case cases[] = {
      {"notice-28pt-2x", {"주간 회의록 공유드립니다", "최근 항목을 확인하세요", "Weekly report shared"}},
      {"menu-2x", {"최근 항목 열기", "다른 이름으로 저장…", "공유하기", "Move to Trash"}},
      {"mail-rows-1x",
       {"3분기 예산안 검토 요청 (수정본)", "[tavrin] Pull request #482 merged",
        "회의실 예약 확인 - 목요일 오후 3시", "New sign-in from Chrome on Mac"}},
      {"web-page-1x",
       {"올해 발표회는 서울 코엑스에서 열리며 사전 등록이 필요합니다.",
        "The keynote starts at 9:00 AM and will be streamed live.",
        "참가 신청은 3월 7일(금)까지 홈페이지에서 받습니다."}},
      // A form: text fields, buttons and radio buttons whose frames read as letters unless whitened.
      {"demo-settings-1x", {"계정", "이름:", "김지우", "jiwoo.kim@example.com", "한국어", "취소", "저장"}},
      // The same form over a budget of 80 % of its pixels, read reduced: its frames are whitened on
      // the reduced page too.
      {"demo-settings-1x", {"김지우", "jiwoo.kim@example.com", "한국어", "취소", "저장"}, 680 * 600 * 8 / 10},
  };
  platform::native::LinuxImaging imaging;
  for (const Case& c : cases) {
    TesseractRecognizer tesseract(RecognitionLimits{.pixels = c.pixels});
    const std::optional<platform::Bitmap> picture =
        imaging.readImageFile(std::string(TAVRIN_SCREEN_TEXT) + "/" + c.picture + ".png", uint64_t(1) << 26);
    ASSERT_TRUE(picture) << c.picture;
    const std::vector<std::string> seen = lineTexts(read(tesseract, *picture, koreanAndEnglish()));
    for (const std::string& line : c.lines)
      EXPECT_THAT(seen, testing::Contains(line)) << c.picture << " within " << c.pixels << " pixels";
  }
  TesseractRecognizer tesseract;
  // A row read across a form's columns is parted at each column's gap, each piece a line with its
  // own box, so that a click at its middle lands on its text ("밝게" is drawn from x 181 to 203 of
  // 680, y 396 to 408 of 600; the whole row would centre on x 217).
  const std::optional<platform::Bitmap> settings =
      imaging.readImageFile(std::string(TAVRIN_SCREEN_TEXT) + "/demo-settings-1x.png", uint64_t(1) << 26);
  ASSERT_TRUE(settings);
  const std::vector<Observation> seen = read(tesseract, *settings, koreanAndEnglish());
  for (const auto& [left, right] : {std::pair{"언어:", "한국어"}, {"테마:", "밝게"}, {"밝게", "자동"}}) {
    ASSERT_TRUE(lineWith(seen, left) && lineWith(seen, right)) << left << " " << right << " " << texts(seen);
    EXPECT_NE(lineWith(seen, left), lineWith(seen, right)) << left << " " << right;
  }
  const Observation* light = lineWith(seen, "밝게");
  ASSERT_TRUE(light);
  EXPECT_NEAR((light->box.x + light->box.width / 2) * 680, 192, 6);
  EXPECT_NEAR((1 - light->box.y - light->box.height / 2) * 600, 402, 6);
}

TEST(Tesseract, MinimumTextHeightLeavesLowLinesOut) {
  TesseractRecognizer tesseract;
  const Page p = page();
  RecognitionRequest request = koreanAndEnglish();
  const std::vector<Observation> all = read(tesseract, p.picture, request);
  ASSERT_TRUE(lineWith(all, "smallprint")) << texts(all);
  // Between the small line's height and the large ones'.
  const double small = fractions(p.lines[2].ink, 480, 200).height, large = fractions(p.lines[1].ink, 480, 200).height;
  request.minimumTextHeight = float((small + large) / 2);
  const std::vector<Observation> tall = read(tesseract, p.picture, request);
  EXPECT_FALSE(lineWith(tall, "smallprint")) << texts(tall);
  EXPECT_TRUE(lineWith(tall, "HelloWorld")) << texts(tall);
}

TEST(Tesseract, TheRequestsLanguagesChooseTheModel) {
  TesseractRecognizer tesseract;
  RecognitionRequest english;
  english.languages = std::vector<std::string>{"en-US"};
  const std::vector<Observation> lines = read(tesseract, page().picture, english);
  EXPECT_TRUE(lineWith(lines, "HelloWorld")) << texts(lines);
  EXPECT_FALSE(lineWith(lines, "안녕하세요")) << texts(lines);
}

int threadsOfThisProcess() {
  int n = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  while (const dirent* e = ::readdir(tasks)) n += e->d_name[0] != '.';
  ::closedir(tasks);
  return n;
}

TEST(Tesseract, RecognisesOnTheCallingThreadAlone) {
  TesseractRecognizer tesseract;
  const auto languages = tesseract.supportedLanguages();
  ASSERT_TRUE(languages);
  EXPECT_NE(std::find(languages->begin(), languages->end(), "ko-KR"), languages->end());
  EXPECT_NE(std::find(languages->begin(), languages->end(), "en-US"), languages->end());
  const int before = threadsOfThisProcess();
  EXPECT_TRUE(lineWith(read(tesseract, page().picture, koreanAndEnglish()), "HelloWorld"));
  // The models' parallel loops would have left a pool of worker threads behind.
  EXPECT_EQ(threadsOfThisProcess(), before);
}

// How much the engine enlarges a picture follows the height of its text, on a light page and on a
// dark one alike: text 16 points high (components of about 11 pixels) is enlarged twice, so that
// boxes land on half pixels of the picture; text 80 points high is read as it is, every box on
// whole pixels.
TEST(Tesseract, TheEnlargementFollowsTheHeightOfTheText) {
  TesseractRecognizer tesseract;
  struct Case {
    double size;
    bool dark;
    bool halfPixels;
  };
  const Case cases[] = {{16, false, true}, {80, false, false}, {16, true, true}, {80, true, false}};
  for (const Case& c : cases) {
    const int width = int(c.size * 14), height = int(c.size * 3);
    Canvas canvas(width, height, 1, 1);
    const platform::native::Rgba paper =
        c.dark ? platform::native::Rgba{0.12, 0.12, 0.13} : platform::native::Rgba{1, 1, 1};
    const platform::native::Rgba ink =
        c.dark ? platform::native::Rgba{0.93, 0.93, 0.94} : platform::native::Rgba{0.1, 0.1, 0.1};
    canvas.fill({{0, 0}, {double(width), double(height)}}, paper);
    canvas.text("Weekly report 주간 회의록", platform::native::TextStyle{c.size, false, false, ink},
                {c.size / 2, c.size});
    const std::vector<Observation> lines = read(tesseract, canvas.picture(), koreanAndEnglish());
    size_t characters = 0, halves = 0;
    for (const Observation& o : lines) {
      for (const Observation::Character& ch : o.characters) {
        for (const double edge : {ch.box.x * width, (ch.box.x + ch.box.width) * width, ch.box.y * height,
                                  ch.box.maxY() * height}) {
          halves += std::fabs(edge - std::round(edge)) > 1e-6;
        }
        ++characters;
      }
    }
    ASSERT_GE(characters, 12u) << c.size << (c.dark ? " dark " : " light ") << texts(lines);
    EXPECT_EQ(halves > 0, c.halfPixels) << c.size << (c.dark ? " dark: " : " light: ") << halves << " of "
                                        << 4 * characters << " edges on half pixels";
  }
}

// A recognition's deadline counts from its start; one already past stops the engine at the first
// word it reads.
TEST(Tesseract, ARecognitionPastItsDeadlineFailsAsTakingTooLong) {
  TesseractRecognizer late(RecognitionLimits{.seconds = 0});
  const auto result = late.recognize(page().picture, koreanAndEnglish());
  const auto* error = std::get_if<platform::PlatformError>(&result);
  ASSERT_TRUE(error) << texts(std::get<std::vector<Observation>>(result));
  EXPECT_EQ(error->domain, "org.tesseract-ocr");
  EXPECT_EQ(error->code, 4);
  EXPECT_EQ(error->description, "recognition took too long");
}

TEST(Tesseract, AnEmptyPictureIsAnError) {
  TesseractRecognizer tesseract;
  EXPECT_TRUE(std::holds_alternative<platform::PlatformError>(tesseract.recognize(platform::Bitmap(), {})));
}

}  // namespace recognition_test
