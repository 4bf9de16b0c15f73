// How faithfully op "labels" reads text: the character error rate of its labels on a picture of 90
// lines of Korean and English interface text drawn by the simulated desktop's renderer (13 points
// at 2 pixels a point, as a window shows them), beside that of the recognition engine's own line
// text of the same picture under the same settings. A measurement, not a timing: it prints the two
// rates and is run by hand (build-bench/bench/labels_accuracy; --lines shows every line).
//
// Each label and each engine line belongs to the drawn line whose row holds its middle; a drawn
// line's labels, left to right, are joined with single spaces (the gap rule may part a line). The
// errors are the edit distance in characters, spaces counted, between what was read and what was
// drawn, plus every character read outside any drawn line; the rate divides them by the characters
// drawn. The engine is asked as the labels ask it, so its lines below their minimum height are left
// out too.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "main/Frames.h"
#include "main/Reset.h"
#include "main/tavrin-mac.h"
#include "platform/Json.h"
#include "platform/Utf8.h"
#include "platform/linux/TesseractRecognizer.h"
#include "platform/sim/Backend.h"
#include "platform/sim/Renderer.h"

namespace {

namespace sim = platform::sim;
using platform::Json;

constexpr const char* TEXTS[] = {
    "주간 회의록 공유드립니다",
    "최근 항목을 확인하세요",
    "Weekly report shared",
    "파일",
    "편집",
    "보기",
    "새 폴더 만들기",
    "다른 이름으로 저장…",
    "Open Recent",
    "Save As…",
    "환경설정",
    "알림 설정 변경",
    "계정 및 보안",
    "Sign in with your account",
    "비밀번호를 잊으셨나요?",
    "로그인 상태 유지",
    "Remember me on this device",
    "받은편지함 (12)",
    "보낸편지함",
    "임시 보관함",
    "스팸 메일함",
    "Archive all messages",
    "새 메시지 작성",
    "받는 사람",
    "참조",
    "제목을 입력하세요",
    "첨부 파일 추가",
    "Attach files up to 25 MB",
    "전송 예약",
    "보내기 취소",
    "검색어를 입력하세요",
    "Search in all folders",
    "정렬 기준: 날짜",
    "Sort by name",
    "오늘",
    "어제",
    "지난주",
    "Last 30 days",
    "다운로드 완료",
    "업데이트가 있습니다",
    "지금 다시 시작",
    "Install later",
    "저장 공간이 부족합니다",
    "휴지통 비우기",
    "Empty Trash",
    "공유 링크 복사",
    "링크가 복사되었습니다",
    "Copy link to clipboard",
    "편집 권한 요청",
    "보기 전용",
    "Anyone with the link can view",
    "댓글 추가",
    "답글 달기",
    "Resolve comment",
    "변경 내용 추적",
    "이전 버전 복원",
    "Version history",
    "자동 저장 켜짐",
    "동기화 중…",
    "Offline mode",
    "네트워크 연결을 확인하세요",
    "다시 시도",
    "Try again in a few minutes",
    "일정 추가",
    "회의실 예약",
    "참석자 초대",
    "Add to calendar",
    "오후 3시 팀 회의",
    "반복 안 함",
    "Every weekday",
    "알림: 10분 전",
    "작업 목록",
    "할 일 완료됨",
    "Mark as done",
    "마감일 변경",
    "우선순위 높음",
    "Assigned to me",
    "프로젝트 개요",
    "진행률 75%",
    "Budget report Q3",
    "표 삽입",
    "글꼴 크기",
    "굵게",
    "Bullet list",
    "페이지 번호 매기기",
    "인쇄 미리 보기",
    "Print to PDF",
    "도움말 센터",
    "문의하기",
    "Privacy Policy",
};
constexpr size_t LINES = std::size(TEXTS);
constexpr double ROW = 24, MARGIN = 10, WIDTH = 480, SCALE = 2;

// What was read of one drawn line, or of none.
struct Read {
  std::string text;
  double x, middle;  // fractions of the picture, top-left origin
};

// Characters as the edit distance counts them: Hangul syllables and Latin letters are one unit each.
std::u16string characters(std::string_view text) {
  return platform::toUtf16(text);
}

size_t distance(std::string_view a, std::string_view b) {
  const std::u16string x = characters(a), y = characters(b);
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

struct Rate {
  size_t errors = 0, drawn = 0;
  std::vector<std::string> lines;  // what was read of each drawn line
};

// `read` scored against the drawn lines, each read text placed in the row that holds its middle.
Rate score(std::vector<Read> read, double height) {
  std::stable_sort(read.begin(), read.end(), [](const Read& a, const Read& b) { return a.x < b.x; });
  Rate rate;
  rate.lines.resize(LINES);
  for (const Read& r : read) {
    const double row = std::floor((r.middle * height - MARGIN) / ROW);
    if (row >= 0 && row < double(LINES)) {
      std::string& line = rate.lines[size_t(row)];
      if (!line.empty()) line += ' ';
      line += r.text;
    } else {
      rate.errors += characters(r.text).size();
    }
  }
  for (size_t i = 0; i < LINES; ++i) {
    rate.errors += distance(rate.lines[i], TEXTS[i]);
    rate.drawn += characters(TEXTS[i]).size();
  }
  return rate;
}

bool writePng(const std::string& path, const platform::Bitmap& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(picture.width);
  image.height = png_uint_32(picture.height);
  image.format = PNG_FORMAT_BGRA;
  return png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool showLines = argc > 1 && std::string_view(argv[1]) == "--lines";
  sim::Sketch sketch;
  sketch.size = {WIDTH, LINES * ROW + 2 * MARGIN};
  const platform::ax::Rect whole{{0, 0}, sketch.size};
  sketch.pieces.push_back({.kind = sim::Sketch::Kind::kWindow, .frame = whole, .clip = whole});
  for (size_t i = 0; i < LINES; ++i) {
    const platform::ax::Rect row{{MARGIN, MARGIN + ROW * double(i)}, {WIDTH - 2 * MARGIN, ROW}};
    sketch.pieces.push_back(
        {.kind = sim::Sketch::Kind::kText, .frame = row, .clip = whole, .text = TEXTS[i]});
  }
  const sim::Rendering drawn =
      sim::render(sketch, int(sketch.size.width * SCALE), int(sketch.size.height * SCALE));
  if (drawn.lines.size() != LINES) {
    std::fprintf(stderr, "drew %zu of %zu lines\n", drawn.lines.size(), LINES);
    return 1;
  }
  const std::string path =
      (std::filesystem::temp_directory_path() / ("labels-accuracy-" + std::to_string(::getpid()) + ".png"))
          .string();
  if (!writePng(path, drawn.picture)) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    return 1;
  }

  sim::Backend backend{sim::parseScene(R"({"version": 1, "recognizer": "tesseract"})"),
                       {sim::ClockKind::kVirtual, -1, 1, 2}};
  platform::Install install{backend.platform()};
  tavrin::resetComponents();
  const Json reply = Json::parse(tavrin::handle(Json{{"op", "labels"}, {"path", path}}.dump()));
  std::filesystem::remove(path);
  if (!reply.value("ok", false)) {
    std::fprintf(stderr, "labels failed: %s\n", reply.dump().c_str());
    return 1;
  }
  std::vector<Read> labels;
  for (const Json& label : reply["result"]["labels"]) {
    const Json& box = label["box"];
    labels.push_back({label["text"].get<std::string>(), box[0].get<double>(),
                      box[1].get<double>() + box[3].get<double>() / 2});
  }
  // The engine asked as op "labels" asks it, with its minimum height: 8 pixels, or 0.4 % of the
  // picture when that is more.
  platform::RecognitionRequest request = tavrin::Frames::request();
  request.minimumTextHeight = float(std::max(8.0 / drawn.picture.height, 0.004));
  platform::native::TesseractRecognizer tesseract;
  const platform::Recognizer::Result own = tesseract.engineLines(drawn.picture, request);
  if (const auto* error = std::get_if<platform::PlatformError>(&own)) {
    std::fprintf(stderr, "recognition failed: %s\n", error->description.c_str());
    return 1;
  }
  std::vector<Read> engine;
  for (const platform::Observation& o : std::get<std::vector<platform::Observation>>(own)) {
    engine.push_back({o.text, o.box.x, 1 - o.box.y - o.box.height / 2});
  }
  const Rate ofLabels = score(labels, sketch.size.height);
  const Rate ofEngine = score(engine, sketch.size.height);

  if (showLines) {
    for (size_t i = 0; i < LINES; ++i) {
      std::printf("%-28s | %-28s | %s\n", TEXTS[i], ofLabels.lines[i].c_str(), ofEngine.lines[i].c_str());
    }
  }
  std::printf("picture %d x %d pixels, %zu lines, %zu characters drawn, %zu labels\n", drawn.picture.width,
              drawn.picture.height, LINES, ofLabels.drawn, labels.size());
  std::printf("op labels:        %zu errors, %.1f %%\n", ofLabels.errors,
              100.0 * ofLabels.errors / ofLabels.drawn);
  std::printf("engine line text: %zu errors, %.1f %%\n", ofEngine.errors,
              100.0 * ofEngine.errors / ofEngine.drawn);
  return 0;
}
