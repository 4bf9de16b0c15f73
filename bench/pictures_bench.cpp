// Goals for shots of a scale-2 window (the demo desk's mail window, 2520 × 1680 pixels, sent
// 1280 × 853): at most 1.3× its capture plus a bare libjpeg-turbo encode of the picture it sends,
// both timed in turns in the same run (BM_ProgramShotScale2, "ratio": the median of the
// iterations' own ratios); through the binary, op "shot" of that window in at most half the time it
// took when Cairo's filter made the whole reduction (about 2× its baseline then).
//
// Pictures through the seam against the bare libraries on the same pixels: a window captured by
// the capture framework's path, reduced and encoded as the program's shots are (1568 pixels wide,
// reduced to 1280, JPEG quality 82), beside a bare libjpeg-turbo encode; and one window recognised
// through the program, through the recogniser seam, by a bare Tesseract call set up as the
// recogniser sets up its own (languages, page mode, enlargement, kept blanks) with an engine kept
// across calls and with a fresh engine per call, and its layout step alone ("Recogn" runs them all);
// and the screen text of the demo desk's mail window as op "read" with "ocr" reads it (goal: at most
// 1 s on one core; met only for a window read again unchanged, which answers from the kept
// recognition in about 15 ms; a picture not seen before takes about 2.2 s, nine tenths of it the
// models reading lines, some twice: bench/screen-text/README.md). scripts/bench runs this with
// OMP_THREAD_LIMIT=1, so Tesseract keeps to one thread on both sides.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "main/AXAttr.h"
#include "main/Ocr.h"
#include "main/Reset.h"
#include "main/Shot.h"
#include "platform/linux/TesseractRecognizer.h"
#include "platform/sim/Backend.h"
#include "platform/sim/Scene.h"

namespace {

namespace sim = platform::sim;
using platform::Bitmap;

// A mail-like window of 784 × 600 points on a display of scale 2: 1568 × 1200 pixels. Window 7 is
// a smaller one, 600 × 400 points, to recognise.
constexpr std::string_view kScene = R"({"version": 1, "applications": [
  {"pid": 10, "bundleId": "com.example.mail", "name": "우편함", "active": true, "windows": [
    {"number": 5, "title": "받은 편지함", "frame": [0, 0, 784, 600], "tree": {"children": [
      {"role": "AXButton", "title": "새로운 메시지", "frame": [20, 40, 120, 28]},
      {"role": "AXTextField", "frame": [560, 40, 200, 28], "attributes": {"AXValue": "", "AXPlaceholderValue": "검색"}},
      {"role": "AXScrollArea", "frame": [0, 80, 784, 520], "children": [
        {"repeat": {"count": 20, "step": [0, 26], "cycle": {"from": ["김민준", "이서연", "Alex Kim", "박지훈"],
          "subject": ["주간 회의록 공유드립니다", "Quarterly report draft", "저녁 약속 확인", "Re: 견적서 검토 부탁드립니다"]},
          "element": {"role": "AXRow", "frame": [0, 84, 784, 26], "children": [
            {"role": "AXStaticText", "frame": [16, 88, 160, 18], "attributes": {"AXValue": "{from}"}},
            {"role": "AXStaticText", "frame": [190, 88, 420, 18], "attributes": {"AXValue": "{subject}"}},
            {"role": "AXStaticText", "frame": [640, 88, 120, 18], "attributes": {"AXValue": "오전 {i}:15"}}]}}}]}]}},
    {"number": 7, "title": "메모", "frame": [100, 100, 600, 400], "tree": {"children": [
      {"role": "AXHeading", "frame": [120, 150, 400, 30], "attributes": {"AXValue": 1}, "children": [
        {"role": "AXStaticText", "frame": [120, 150, 400, 30], "attributes": {"AXValue": "이번 주 할 일"}}]},
      {"repeat": {"count": 10, "step": [0, 26], "cycle": {"task": ["보고서 초안 보내기", "Review the budget for Q1",
        "디자인 검토 회의 준비", "Call the landlord at 3 pm", "사진 정리하기"]},
        "element": {"role": "AXStaticText", "frame": [120, 190, 440, 20], "attributes": {"AXValue": "{i}. {task}"}}}}]}}]}]})";

struct Desk {
  sim::Backend backend;
  platform::Platform& p = backend.platform();
  std::unique_ptr<platform::Semaphore> done = backend.runtime().semaphore(0);

  explicit Desk(std::string_view scene = kScene)
      : backend(sim::parseScene(scene), {sim::ClockKind::kVirtual, -1, 1, 2}) {}

  // The capture framework's path, as the program takes it: content, filter, screenshot.
  Bitmap capture(uint32_t number) {
    std::optional<platform::ShareableContent> content;
    p.capture.shareableContent(false, false, [&](auto c, auto) {
      content = std::move(c);
      done->signal();
    });
    done->wait(platform::kForever);
    const platform::SharedWindow* window = nullptr;
    for (const auto& w : content->windows) {
      if (w.id == number) window = &w;
    }
    const platform::WindowFilter filter = p.capture.desktopIndependentWindow(*window);
    const int width = int(std::lround(filter.contentRect.size.width * filter.pointPixelScale));
    const int height = int(std::lround(filter.contentRect.size.height * filter.pointPixelScale));
    std::optional<Bitmap> image;
    p.capture.captureImage(filter, {width, height, false, true}, [&](auto b, auto) {
      image = std::move(b);
      done->signal();
    });
    done->wait(platform::kForever);
    return std::move(*image);
  }
};

// The program's shot size for a picture 1568 wide at the default width of 1280.
constexpr int kShotWidth = 1280;
int shotHeight(const Bitmap& b) {
  return int(std::lround(b.height * double(kShotWidth) / b.width));
}

void BM_ShotCaptureReduceEncode(benchmark::State& state) {
  Desk desk;
  size_t bytes = 0;
  for (auto _ : state) {
    const Bitmap captured = desk.capture(5);
    const std::optional<Bitmap> reduced = desk.p.imaging.flatten(captured, kShotWidth, shotHeight(captured));
    const auto jpeg = desk.p.imaging.encodeJpeg(*reduced, 82);
    bytes = jpeg->size();
    benchmark::DoNotOptimize(jpeg->data());
  }
  state.counters["jpegBytes"] = double(bytes);
}
BENCHMARK(BM_ShotCaptureReduceEncode)->Unit(benchmark::kMillisecond);

void BM_ShotCaptureOnly(benchmark::State& state) {
  Desk desk;
  for (auto _ : state) benchmark::DoNotOptimize(desk.capture(5).pixels.data());
}
BENCHMARK(BM_ShotCaptureOnly)->Unit(benchmark::kMillisecond);

void BM_ShotReduceOnly(benchmark::State& state) {
  Desk desk;
  const Bitmap captured = desk.capture(5);
  for (auto _ : state) benchmark::DoNotOptimize(desk.p.imaging.flatten(captured, kShotWidth, shotHeight(captured)));
}
BENCHMARK(BM_ShotReduceOnly)->Unit(benchmark::kMillisecond);

// JPEG through the seam and bare, on the same reduced pixels and on the full capture.
void BM_SeamJpegEncode(benchmark::State& state) {
  Desk desk;
  const Bitmap captured = desk.capture(5);
  const Bitmap picture = state.range(0) == 1568 ? captured : *desk.p.imaging.flatten(captured, kShotWidth, shotHeight(captured));
  for (auto _ : state) benchmark::DoNotOptimize(desk.p.imaging.encodeJpeg(picture, 82));
}
BENCHMARK(BM_SeamJpegEncode)->Arg(1280)->Arg(1568)->Unit(benchmark::kMillisecond);

// libjpeg-turbo called directly, as the seam's encoder would be at no cost of its own; the size.
unsigned long bareJpeg(const Bitmap& picture) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(picture.width);
  info.image_height = JDIMENSION(picture.height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 82, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.at(0, int(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  benchmark::DoNotOptimize(out);
  std::free(out);
  return size;
}

void BM_BareJpegEncode(benchmark::State& state) {
  Desk desk;
  const Bitmap captured = desk.capture(5);
  const Bitmap picture = state.range(0) == 1568 ? captured : *desk.p.imaging.flatten(captured, kShotWidth, shotHeight(captured));
  for (auto _ : state) benchmark::DoNotOptimize(bareJpeg(picture));
}
BENCHMARK(BM_BareJpegEncode)->Arg(1280)->Arg(1568)->Unit(benchmark::kMillisecond);

// The program's own shot of the 1568-pixel window, whole and in its three steps, on the same
// desktop as the bare encode above.
struct Program : Desk {
  platform::Install install{p};
  explicit Program(std::string_view scene = kScene) : Desk(scene) { tavrin::resetComponents(); }
  ~Program() { tavrin::resetComponents(); }

  platform::ax::Element windowNumbered(uint32_t number, pid_t pid = 10) {
    for (const platform::ax::Element& w : tavrin::AXAttr::elements({pid, 0}, "AXWindows")) {
      if (tavrin::Shot::windowID(w) == number) return w;
    }
    return {};
  }
};

void BM_ProgramShot(benchmark::State& state) {
  Program program;
  const platform::ax::Element window = program.windowNumbered(5);
  const tavrin::Target target{"com.example.mail"};
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::Shot::shot(target, window, 1280));
}
BENCHMARK(BM_ProgramShot)->Unit(benchmark::kMillisecond);

void BM_ProgramShotCapture(benchmark::State& state) {
  Program program;
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::Shot::capture(5).pixels.data());
}
BENCHMARK(BM_ProgramShotCapture)->Unit(benchmark::kMillisecond);

void BM_ProgramShotScale(benchmark::State& state) {
  Program program;
  const Bitmap captured = tavrin::Shot::capture(5);
  const tavrin::Shot::Size size = tavrin::Shot::fit(captured.width, captured.height, 1280);
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::Shot::flatten(captured, size.width, size.height));
}
BENCHMARK(BM_ProgramShotScale)->Unit(benchmark::kMillisecond);

void BM_ProgramShotEncode(benchmark::State& state) {
  Program program;
  const Bitmap captured = tavrin::Shot::capture(5);
  const tavrin::Shot::Size size = tavrin::Shot::fit(captured.width, captured.height, 1280);
  const Bitmap reduced = tavrin::Shot::flatten(captured, size.width, size.height);
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::Shot::jpeg(reduced));
}
BENCHMARK(BM_ProgramShotEncode)->Unit(benchmark::kMillisecond);

// The scale-2 case: the demo desk's mail window, 1260 × 840 points on a display of scale 2. Every
// iteration takes the program's shot, then its baseline (the capture, and a bare encode of the
// picture the shot sends), then the reduction alone, so all see the machine alike. The time shown
// is the shot's; the counters are medians over the iterations, so one the machine interrupted does
// not move them, and "ratio" is the goal's, taken within each iteration.
void BM_ProgramShotScale2(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Program program(sim::kDefaultScene);
  constexpr pid_t kMail = 533;
  constexpr uint32_t kMailWindow = 301;
  const platform::ax::Element window = program.windowNumbered(kMailWindow, kMail);
  const tavrin::Target target{"com.example.mailbox"};
  const Bitmap captured = tavrin::Shot::capture(kMailWindow);
  const tavrin::Shot::Size size = tavrin::Shot::fit(captured.width, captured.height, 1280);
  const Bitmap sent = tavrin::Shot::flatten(captured, size.width, size.height);
  std::vector<double> capture, encode, reduce, ratio;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    benchmark::DoNotOptimize(tavrin::Shot::shot(target, window, 1280));
    Clock::time_point t1 = Clock::now();
    benchmark::DoNotOptimize(tavrin::Shot::capture(kMailWindow).pixels.data());
    Clock::time_point t2 = Clock::now();
    benchmark::DoNotOptimize(bareJpeg(sent));
    Clock::time_point t3 = Clock::now();
    benchmark::DoNotOptimize(tavrin::Shot::flatten(captured, size.width, size.height).pixels.data());
    Clock::time_point t4 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    capture.push_back(ms(t2 - t1));
    encode.push_back(ms(t3 - t2));
    reduce.push_back(ms(t4 - t3));
    ratio.push_back(ms(t1 - t0) / (ms(t2 - t1) + ms(t3 - t2)));
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["captureMs"] = median(capture);
  state.counters["bareEncodeMs"] = median(encode);
  state.counters["reduceMs"] = median(reduce);
  state.counters["ratio"] = median(ratio);
  state.counters["sentWidth"] = sent.width;
  state.counters["sentHeight"] = sent.height;
}
BENCHMARK(BM_ProgramShotScale2)->UseManualTime()->Unit(benchmark::kMillisecond);

platform::RecognitionRequest koreanAndEnglish() {
  platform::RecognitionRequest r;
  r.languages = std::vector<std::string>{"ko-KR", "en-US"};
  return r;
}

// One window through the seam; the engine loads before the timing, as it stays loaded in use.
void BM_RecognizeSeam(benchmark::State& state) {
  Desk desk;
  const Bitmap picture = desk.capture(7);
  const auto request = koreanAndEnglish();
  size_t lines = std::get<0>(desk.p.recognizer.recognize(picture, request)).size();
  for (auto _ : state) {
    auto result = desk.p.recognizer.recognize(picture, request);
    lines = std::get<0>(result).size();
  }
  state.counters["lines"] = double(lines);
}
BENCHMARK(BM_RecognizeSeam)->Unit(benchmark::kMillisecond)->MinTime(3);

// A bare engine set up as the recogniser sets up its own: its Korean and English data, one block
// of lines, the blanks it saw kept, layout's faster test for letters of fixed pitch.
bool load(tesseract::TessBaseAPI& api, benchmark::State& state) {
  std::vector<std::string> installed;
  if (api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0) api.GetAvailableLanguagesAsVector(&installed);
  api.End();
  const std::string languages =
      platform::native::tesseractLanguages(std::vector<std::string>{"ko-KR", "en-US"}, installed);
  std::vector<std::string> names = {"preserve_interword_spaces", "textord_fast_pitch_test"},
                           values = {"1", "1"};
  if (api.Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) !=
      0) {
    state.SkipWithError("the trained data does not load");
    return false;
  }
  api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  api.SetVariable("debug_file", "/dev/null");
  return true;
}

struct PixEnd {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};

// `picture` in grey enlarged twice, as the recogniser enlarges text of a window of 2 pixels a point.
std::unique_ptr<Pix, PixEnd> enlarged(const Bitmap& picture) {
  std::unique_ptr<Pix, PixEnd> grey(pixCreate(picture.width, picture.height, 8));
  for (int y = 0; y < picture.height; ++y) {
    l_uint32* row = pixGetData(grey.get()) + ptrdiff_t(y) * pixGetWpl(grey.get());
    const uint8_t* p = picture.at(0, y);
    for (int x = 0; x < picture.width; ++x, p += 4)
      SET_DATA_BYTE(row, x, (p[2] * 77 + p[1] * 150 + p[0] * 29 + 128) >> 8);
  }
  return std::unique_ptr<Pix, PixEnd>(pixScaleGrayLI(grey.get(), 2, 2));
}

// Window 7 and a bare engine kept across calls.
struct Bare : Desk {
  const Bitmap picture = capture(7);
  const std::unique_ptr<Pix, PixEnd> page = enlarged(picture);
  tesseract::TessBaseAPI api;
  const bool ready;
  explicit Bare(benchmark::State& state) : ready(load(api, state)) {}
  ~Bare() { api.End(); }
  void show() {
    api.SetImage(page.get());
    api.SetSourceResolution(288);
  }
};

// The same picture handed to Tesseract directly, its lines' texts read.
void BM_RecognizeBareTesseract(benchmark::State& state) {
  Bare bare(state);
  if (!bare.ready) return;
  size_t lines = 0;
  auto once = [&] {
    bare.show();
    bare.api.Recognize(nullptr);
    lines = 0;
    std::unique_ptr<tesseract::ResultIterator> it(bare.api.GetIterator());
    if (it) {
      do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        lines += text != nullptr;
      } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    bare.api.Clear();
  };
  once();
  for (auto _ : state) once();
  state.counters["lines"] = double(lines);
}
BENCHMARK(BM_RecognizeBareTesseract)->Unit(benchmark::kMillisecond)->MinTime(3);

// The program's recognition of window 7: capture, recognition, lines in reading order. Named to
// run with the other recognitions under one filter. The kept recognitions are forgotten each time,
// so that the picture is recognised.
void BM_RecognizeProgramOcrRead(benchmark::State& state) {
  Program program;
  const platform::ax::Element window = program.windowNumbered(7);
  size_t lines = tavrin::Ocr::read(window).size();
  for (auto _ : state) {
    tavrin::Ocr::state().recent.clear();
    lines = tavrin::Ocr::read(window).size();
  }
  state.counters["lines"] = double(lines);
}
BENCHMARK(BM_RecognizeProgramOcrRead)->Unit(benchmark::kMillisecond)->MinTime(3);

// Thresholding and layout alone on a kept engine: the part of a recognition that stays on one
// thread whatever is done with the lines afterwards.
void BM_RecognizeLayoutOnly(benchmark::State& state) {
  Bare bare(state);
  if (!bare.ready) return;
  int lines = 0;
  for (auto _ : state) {
    bare.show();
    std::unique_ptr<tesseract::PageIterator> it(bare.api.AnalyseLayout(true));
    lines = 0;
    if (it) {
      do lines += !it->Empty(tesseract::RIL_TEXTLINE);
      while (it->Next(tesseract::RIL_TEXTLINE));
    }
    it.reset();
    bare.api.Clear();
  }
  state.counters["lines"] = double(lines);
}
BENCHMARK(BM_RecognizeLayoutOnly)->Unit(benchmark::kMillisecond)->MinTime(3);

// What a command-line run pays beyond the recognition: the models loaded afresh every time.
void BM_RecognizeFreshEngine(benchmark::State& state) {
  Desk desk;
  const std::unique_ptr<Pix, PixEnd> page = enlarged(desk.capture(7));
  for (auto _ : state) {
    tesseract::TessBaseAPI api;
    if (!load(api, state)) return;
    api.SetImage(page.get());
    api.SetSourceResolution(288);
    std::unique_ptr<char[]> text(api.GetUTF8Text());
    benchmark::DoNotOptimize(text.get());
    api.End();
  }
}
BENCHMARK(BM_RecognizeFreshEngine)->Unit(benchmark::kMillisecond)->MinTime(3);

// The demo desk's mail window (1260 × 840 points at 2 pixels a point) read as op "read" with "ocr"
// reads it: captured, reduced to 1800 pixels wide, recognised, its lines in reading order; with the
// kept recognitions forgotten each time, and then read again unchanged as a later read or a press
// of one of its lines finds it.
void BM_RecognizeProgramOcrReadDemoMail(benchmark::State& state) {
  Program program(platform::sim::kDefaultScene);
  const platform::ax::Element window = program.windowNumbered(301, 533);
  size_t lines = tavrin::Ocr::read(window).size();
  for (auto _ : state) {
    tavrin::Ocr::state().recent.clear();
    lines = tavrin::Ocr::read(window).size();
  }
  state.counters["lines"] = double(lines);
}
BENCHMARK(BM_RecognizeProgramOcrReadDemoMail)->Unit(benchmark::kMillisecond)->MinTime(10);

void BM_RecognizeProgramOcrReadDemoMailAgain(benchmark::State& state) {
  Program program(platform::sim::kDefaultScene);
  const platform::ax::Element window = program.windowNumbered(301, 533);
  size_t lines = tavrin::Ocr::read(window).size();
  for (auto _ : state) lines = tavrin::Ocr::read(window).size();
  state.counters["lines"] = double(lines);
}
BENCHMARK(BM_RecognizeProgramOcrReadDemoMailAgain)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace
