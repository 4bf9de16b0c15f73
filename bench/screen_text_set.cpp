// Draws the screen-text set's own pictures with their true lines into a folder (by default
// bench/screen-text): windows of the demo desktop and of small test windows as the simulated
// desktop renders them at 1 and 2 pixels a point, and panels drawn straight with Cairo and Pango
// in dark mode and over a photo-like background. The web page comes from screen_text_web.sh. Run
// by hand when the set is to change; the checked-in set is what the measurements stand on.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ScreenText.h"
#include "platform/Platform.h"
#include "platform/linux/Canvas.h"
#include "platform/sim/Backend.h"
#include "platform/sim/Scene.h"

namespace {

namespace sim = platform::sim;
using platform::Bitmap;
using platform::Observation;
using platform::native::Canvas;
using platform::native::Rgba;
using platform::native::TextStyle;
using screen_text::TrueLine;

constexpr uint32_t kOne = platform::kWindowListIncludingWindow;
constexpr uint32_t kUnframed = platform::kWindowImageBoundsIgnoreFraming;
constexpr uint32_t kBest = kUnframed | platform::kWindowImageBestResolution;

std::string folder;

void save(const std::string& name, const Bitmap& picture, const std::vector<TrueLine>& lines) {
  const std::string base = (std::filesystem::path(folder) / name).string();
  if (!screen_text::writePng(base + ".png", picture) || !screen_text::writeTruth(base + ".txt", lines)) {
    std::fprintf(stderr, "could not write %s\n", base.c_str());
    std::exit(1);
  }
  std::printf("%-24s %5d x %-5d %3zu lines\n", name.c_str(), picture.width, picture.height, lines.size());
}

// A secret shows as dots that no reader need spell: its place is left out of the count.
bool onlyDots(const std::string& text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size(); i += 3) {
    if (text.compare(i, 3, "\xE2\x80\xA2") != 0) return false;
  }
  return true;
}

// The lines the desktop drew in window `number`, captured with `options`.
void window(sim::Backend& backend, uint32_t number, uint32_t options, const std::string& name) {
  platform::Platform& p = backend.platform();
  const std::optional<Bitmap> shot = p.capture.windowListImage(kOne, number, options);
  if (!shot || shot->empty()) {
    std::fprintf(stderr, "window %u was not drawn\n", number);
    std::exit(1);
  }
  auto result = p.recognizer.recognize(*shot, {});
  const auto& drawn = std::get<std::vector<Observation>>(result);
  std::vector<TrueLine> lines;
  const double w = shot->width, h = shot->height;
  for (const Observation& o : drawn) {
    TrueLine line{o.box.x * w, (1 - o.box.maxY()) * h, o.box.width * w, o.box.height * h, o.text};
    line.ignored = onlyDots(o.text);
    if (line.ignored) line.text.clear();
    lines.push_back(std::move(line));
  }
  save(name, *shot, lines);
}

sim::Backend desktop(std::string_view json) {
  sim::Scene scene = sim::parseScene(json);
  scene.recognizer = sim::SceneRecognizer::kDrawn;
  return sim::Backend(std::move(scene), {sim::ClockKind::kVirtual, -1, 1, 2});
}

// Small windows as tests draw them, on a display of 2 pixels a point.
constexpr std::string_view kWindows = R"json({
  "version": 1,
  "displays": [{"id": 1, "frame": [0, 0, 1600, 1000], "scale": 2}],
  "applications": [{"pid": 10, "name": "메모", "windows": [
    {"number": 1, "title": "파일", "frame": [20, 20, 260, 300], "tree": {"children": [
      {"role": "AXMenuItem", "title": "새 창", "frame": [24, 24, 252, 22]},
      {"role": "AXMenuItem", "title": "새 탭                ⌘T", "frame": [24, 46, 252, 22]},
      {"role": "AXMenuItem", "title": "열기…", "frame": [24, 68, 252, 22]},
      {"role": "AXMenuItem", "title": "최근 항목 열기", "frame": [24, 90, 252, 22]},
      {"role": "AXMenuItem", "title": "닫기", "frame": [24, 118, 252, 22]},
      {"role": "AXMenuItem", "title": "저장", "frame": [24, 140, 252, 22]},
      {"role": "AXMenuItem", "title": "다른 이름으로 저장…", "frame": [24, 162, 252, 22]},
      {"role": "AXMenuItem", "title": "Export as PDF…", "frame": [24, 184, 252, 22]},
      {"role": "AXMenuItem", "title": "페이지 설정…", "frame": [24, 212, 252, 22]},
      {"role": "AXMenuItem", "title": "인쇄…", "frame": [24, 234, 252, 22]},
      {"role": "AXMenuItem", "title": "공유하기", "frame": [24, 262, 252, 22]},
      {"role": "AXMenuItem", "title": "Move to Trash", "frame": [24, 284, 252, 22]}]}},
    {"number": 2, "title": "변경 사항을 저장하시겠습니까?", "frame": [300, 20, 420, 190], "tree": {"children": [
      {"role": "AXHeading", "frame": [320, 60, 380, 26], "attributes": {"AXValue": 2}, "children": [
        {"role": "AXStaticText", "frame": [320, 60, 380, 26], "attributes": {"AXValue": "\"회의록 3월.txt\" 문서"}}]},
      {"role": "AXStaticText", "frame": [320, 90, 380, 20], "attributes": {"AXValue": "저장하지 않으면 변경 사항이 사라집니다."}},
      {"role": "AXCheckBox", "title": "다음부터 묻지 않기", "frame": [320, 118, 200, 20], "attributes": {"AXValue": 0}},
      {"role": "AXButton", "title": "저장 안 함", "frame": [320, 160, 100, 28]},
      {"role": "AXButton", "title": "취소", "frame": [500, 160, 90, 28]},
      {"role": "AXButton", "title": "Save", "frame": [600, 160, 90, 28]}]}},
    {"number": 3, "title": "환경설정", "frame": [20, 340, 520, 330], "tree": {"children": [
      {"role": "AXRadioButton", "title": "일반", "frame": [40, 380, 80, 24], "attributes": {"AXValue": 1}},
      {"role": "AXRadioButton", "title": "계정", "frame": [130, 380, 80, 24], "attributes": {"AXValue": 0}},
      {"role": "AXRadioButton", "title": "Privacy", "frame": [220, 380, 90, 24], "attributes": {"AXValue": 0}},
      {"role": "AXStaticText", "frame": [40, 420, 140, 22], "attributes": {"AXValue": "기본 브라우저:"}},
      {"role": "AXPopUpButton", "frame": [190, 418, 200, 26], "attributes": {"AXValue": "Safari 17.2"}},
      {"role": "AXStaticText", "frame": [40, 456, 140, 22], "attributes": {"AXValue": "최근 항목 수:"}},
      {"role": "AXTextField", "frame": [190, 454, 80, 26], "attributes": {"AXValue": "10"}},
      {"role": "AXCheckBox", "title": "로그인할 때 자동으로 열기", "frame": [40, 492, 300, 22], "attributes": {"AXValue": 1}},
      {"role": "AXCheckBox", "title": "Show battery percentage", "frame": [40, 520, 300, 22], "attributes": {"AXValue": 0}},
      {"role": "AXStaticText", "frame": [40, 556, 140, 22], "attributes": {"AXValue": "글자 크기"}},
      {"role": "AXSlider", "frame": [190, 556, 200, 22], "attributes": {"AXValue": 40}},
      {"role": "AXStaticText", "frame": [40, 592, 460, 20], "attributes": {"AXValue": "마지막 백업: 2024년 3월 15일 오후 2:47"}},
      {"role": "AXStaticText", "frame": [40, 616, 460, 20], "attributes": {"AXValue": "사용 중 128.4GB / 512GB (25%)"}},
      {"role": "AXButton", "title": "기본값 복원", "frame": [400, 632, 120, 28]}]}},
    {"number": 4, "title": "받은 편지함", "frame": [560, 240, 620, 330], "tree": {"children": [
      {"role": "AXTextField", "frame": [580, 276, 220, 24], "attributes": {"AXValue": "", "AXPlaceholderValue": "검색"}},
      {"role": "AXStaticText", "frame": [1000, 278, 160, 20], "attributes": {"AXValue": "메시지 1,284개"}},
      {"role": "AXRow", "frame": [570, 310, 600, 50], "attributes": {"AXSelected": true}, "children": [
        {"role": "AXStaticText", "frame": [580, 314, 150, 20], "attributes": {"AXValue": "박민준"}},
        {"role": "AXStaticText", "frame": [1060, 314, 100, 20], "attributes": {"AXValue": "오전 9:41"}},
        {"role": "AXStaticText", "frame": [580, 336, 560, 20], "attributes": {"AXValue": "3분기 예산안 검토 요청 (수정본)"}}]},
      {"role": "AXRow", "frame": [570, 362, 600, 50], "children": [
        {"role": "AXStaticText", "frame": [580, 366, 150, 20], "attributes": {"AXValue": "GitHub"}},
        {"role": "AXStaticText", "frame": [1060, 366, 100, 20], "attributes": {"AXValue": "어제"}},
        {"role": "AXStaticText", "frame": [580, 388, 560, 20], "attributes": {"AXValue": "[tavrin] Pull request #482 merged"}}]},
      {"role": "AXRow", "frame": [570, 414, 600, 50], "children": [
        {"role": "AXStaticText", "frame": [580, 418, 150, 20], "attributes": {"AXValue": "이서연"}},
        {"role": "AXStaticText", "frame": [1060, 418, 100, 20], "attributes": {"AXValue": "2024. 3. 12."}},
        {"role": "AXStaticText", "frame": [580, 440, 560, 20], "attributes": {"AXValue": "회의실 예약 확인 - 목요일 오후 3시"}}]},
      {"role": "AXRow", "frame": [570, 466, 600, 50], "children": [
        {"role": "AXStaticText", "frame": [580, 470, 150, 20], "attributes": {"AXValue": "쿠팡"}},
        {"role": "AXStaticText", "frame": [1060, 470, 100, 20], "attributes": {"AXValue": "3월 10일"}},
        {"role": "AXStaticText", "frame": [580, 492, 560, 20], "attributes": {"AXValue": "주문하신 상품이 발송되었습니다 (₩32,900)"}}]},
      {"role": "AXRow", "frame": [570, 518, 600, 50], "children": [
        {"role": "AXStaticText", "frame": [580, 522, 150, 20], "attributes": {"AXValue": "Slack"}},
        {"role": "AXStaticText", "frame": [1060, 522, 100, 20], "attributes": {"AXValue": "3월 9일"}},
        {"role": "AXStaticText", "frame": [580, 544, 560, 20], "attributes": {"AXValue": "New sign-in from Chrome on Mac"}}]}]}},
    {"number": 5, "title": "글자 크기", "frame": [740, 20, 760, 210], "tree": {"children": []},
     "paint": [{"text": "11pt 작은 글씨 설명 2024-03-15", "frame": [760, 50, 700, 16], "size": 11},
               {"text": "13pt 기본 본문 Body text 13:45", "frame": [760, 70, 700, 18], "size": 13},
               {"text": "16pt 소제목 Section title", "frame": [760, 94, 700, 22], "size": 16},
               {"text": "20pt 제목입니다 ₩9,900", "frame": [760, 122, 700, 28], "size": 20},
               {"text": "28pt 주간 회의록 공유드립니다", "frame": [760, 156, 700, 40], "size": 28}]}]}]
})json";

// The three lines of a notice at 28 points, as a window paints them.
constexpr std::string_view kNotice = R"json({
  "version": 1,
  "displays": [{"id": 1, "frame": [0, 0, 1600, 1000], "scale": 2}],
  "applications": [{"pid": 10, "windows": [
    {"number": 1, "title": "알림", "frame": [20, 20, 560, 190], "tree": {"children": []},
     "paint": [{"text": "주간 회의록 공유드립니다", "frame": [40, 50, 520, 40], "size": 28},
               {"text": "최근 항목을 확인하세요", "frame": [40, 96, 520, 40], "size": 28},
               {"text": "Weekly report shared", "frame": [40, 142, 520, 40], "size": 28}]}]}]
})json";

// A panel drawn as a dark-mode list: light text on near-black, secondary text in grey.
void darkPanel(double scale, const std::string& name) {
  const int w = 420, h = 300;
  Canvas canvas(int(w * scale), int(h * scale), scale, scale);
  canvas.fill({{0, 0}, {double(w), double(h)}}, Rgba{0.12, 0.12, 0.13});
  canvas.fill({{8, 58}, {double(w - 16), 44}}, Rgba{0.16, 0.32, 0.66}, 6);
  struct Item {
    const char* text;
    double size, x, y;
    Rgba colour;
  };
  const Rgba white{0.93, 0.93, 0.94}, grey{0.6, 0.6, 0.63};
  const Item items[] = {
      {"즐겨찾기", 11, 16, 14, grey},           {"다운로드", 13, 16, 30, white},
      {"최근 사용한 파일", 13, 16, 64, white},  {"오늘 오후 4:20 · 12개 항목", 11, 16, 82, grey},
      {"iCloud Drive", 13, 16, 112, white},     {"공유된 폴더 (3)", 13, 16, 140, white},
      {"Desktop — 2.4 GB", 13, 16, 168, white}, {"태그", 11, 16, 200, grey},
      {"빨간색 중요", 13, 16, 218, white},      {"Project Alpha 2024", 15, 16, 244, white},
      {"남은 공간 41.7GB", 11, 16, 274, grey},
  };
  std::vector<TrueLine> lines;
  for (const Item& it : items) {
    const platform::native::DrawnLine d =
        canvas.text(it.text, TextStyle{it.size, false, false, it.colour}, {it.x, it.y});
    lines.push_back({d.ink.origin.x * scale, d.ink.origin.y * scale, d.ink.size.width * scale,
                     d.ink.size.height * scale, it.text});
  }
  save(name, canvas.picture(), lines);
}

// Text over a photo-like background: soft blobs of colour with grain, as on a wallpaper or banner.
void photoBanner(const std::string& name) {
  const int w = 800, h = 360;
  Bitmap photo(w / 4, h / 4);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  struct Blob {
    double x, y, r, red, green, blue;
  };
  std::vector<Blob> blobs;
  for (int i = 0; i < 9; ++i) {
    blobs.push_back({unit(random) * photo.width, unit(random) * photo.height, 20 + unit(random) * 60,
                     unit(random), unit(random), unit(random)});
  }
  for (int y = 0; y < photo.height; ++y) {
    for (int x = 0; x < photo.width; ++x) {
      double r = 0.35, g = 0.45, b = 0.55, weight = 1;
      for (const Blob& bl : blobs) {
        const double d = std::exp(-((x - bl.x) * (x - bl.x) + (y - bl.y) * (y - bl.y)) / (bl.r * bl.r));
        r += bl.red * d, g += bl.green * d, b += bl.blue * d, weight += d;
      }
      const double grain = (unit(random) - 0.5) * 0.08;
      uint8_t* p = photo.at(x, y);
      p[0] = uint8_t(std::clamp(b / weight + grain, 0.0, 1.0) * 255);
      p[1] = uint8_t(std::clamp(g / weight + grain, 0.0, 1.0) * 255);
      p[2] = uint8_t(std::clamp(r / weight + grain, 0.0, 1.0) * 255);
      p[3] = 255;
    }
  }
  Canvas canvas(w, h, 1, 1);
  canvas.image(photo, {{0, 0}, {double(w), double(h)}});
  canvas.fill({{24, 200}, {420, 130}}, Rgba{0, 0, 0, 0.35}, 10);
  struct Item {
    const char* text;
    double size, x, y;
    bool bold;
    Rgba colour;
  };
  const Rgba white{1, 1, 1}, ink{0.08, 0.08, 0.1};
  const Item items[] = {
      {"봄맞이 특별 할인", 34, 30, 24, true, white},
      {"Spring Sale — up to 50% off", 22, 30, 74, false, ink},
      {"3월 31일까지 · 전 품목 무료 배송", 18, 30, 112, false, white},
      {"지금 구매하기", 20, 40, 212, true, white},
      {"회원 전용 쿠폰 코드: SPRING24", 15, 40, 252, false, white},
      {"자세히 보기 >", 15, 40, 286, false, white},
      {"Photo © 2024", 11, 680, 336, false, white},
  };
  std::vector<TrueLine> lines;
  for (const Item& it : items) {
    const platform::native::DrawnLine d =
        canvas.text(it.text, TextStyle{it.size, it.bold, false, it.colour}, {it.x, it.y});
    lines.push_back({d.ink.origin.x, d.ink.origin.y, d.ink.size.width, d.ink.size.height, it.text});
  }
  save(name, canvas.picture(), lines);
}

}  // namespace

int main(int argc, char** argv) {
  folder = argc > 1 ? argv[1] : "bench/screen-text";
  std::filesystem::create_directories(folder);
  {
    sim::Backend demo = desktop(sim::kDefaultScene);
    window(demo, 301, kUnframed, "demo-mail-1x");
    window(demo, 301, kBest, "demo-mail-2x");
    window(demo, 201, kBest, "demo-downloads-2x");
    window(demo, 201, kUnframed, "demo-downloads-1x");
    window(demo, 401, kBest, "demo-settings-1x");
    window(demo, 451, kBest, "demo-notes-1x");
  }
  {
    sim::Backend test = desktop(kWindows);
    const char* names[] = {"menu", "dialog", "settings", "mail-rows", "sizes"};
    for (uint32_t n = 1; n <= 5; ++n) {
      window(test, n, kBest, std::string(names[n - 1]) + "-2x");
      window(test, n, kUnframed, std::string(names[n - 1]) + "-1x");
    }
  }
  {
    sim::Backend notice = desktop(kNotice);
    window(notice, 1, kBest, "notice-28pt-2x");
  }
  darkPanel(1, "dark-list-1x");
  darkPanel(2, "dark-list-2x");
  photoBanner("photo-banner-1x");
  return 0;
}
