// The frame stream's own work per complete frame (a 2560 × 1600 display frame reduced to its
// 160-pixel thumbnail and compared with the one before), with its share of one core at 10 frames a
// second; a contact sheet of 12 window-sized pictures read from PNG files; the peak memory of
// contact sheets at and past their bounds; and op "labels" on 6000 × 6000 pictures (goal: under
// 20 s on one core and under 500 MB each).
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/Peak.h"
#include "main/Fail.h"
#include "main/Frames.h"
#include "main/Reset.h"
#include "platform/linux/Jpeg.h"
#include "platform/sim/Backend.h"
#include "platform/sim/Scene.h"

namespace {

namespace sim = platform::sim;
using platform::Bitmap;

// A busy frame: every pixel different, so no path of the reduction is shortcut.
Bitmap frame(int width, int height, uint32_t seed) {
  Bitmap out(width, height);
  for (uint8_t& byte : out.pixels) {
    seed = seed * 1103515245 + 12345;
    byte = uint8_t(seed >> 16);
  }
  return out;
}

void BM_FramePerSample(benchmark::State& state) {
  const Bitmap a = frame(2560, 1600, 1), b = frame(2560, 1600, 2);
  std::optional<tavrin::Frames::Thumb> last = tavrin::Frames::thumb(a);
  size_t cells = 0;
  bool flip = false;
  for (auto _ : state) {
    std::optional<tavrin::Frames::Thumb> now = tavrin::Frames::thumb(flip ? a : b);
    cells += tavrin::Frames::diff(*last, *now).size();
    last = std::move(now);
    flip = !flip;
  }
  benchmark::DoNotOptimize(cells);
  // Seconds of one core per frame × 10 frames a second: 0.05 is the goal of 5 %.
  state.counters["coreShareAt10fps"] =
      benchmark::Counter(double(state.iterations()) / 10, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FramePerSample)->Unit(benchmark::kMillisecond);

struct Desk {
  sim::Backend backend{sim::parseScene(R"({"version": 1})"), {sim::ClockKind::kVirtual, -1, 1, 2}};
  platform::Install install{backend.platform()};
};

void BM_BoardOfTwelve(benchmark::State& state) {
  Desk desk;
  tavrin::resetComponents();
  std::vector<tavrin::Frames::Cell> cells;
  const Bitmap picture = frame(1568, 1000, 7);
  for (int i = 0; i < 12; ++i) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("frames-bench-" + std::to_string(::getpid()) + "-" + std::to_string(i) + ".png"))
                                 .string();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_BGRA;
    png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr);
    cells.push_back({path, std::to_string(i + 1), "단계 " + std::to_string(i + 1) + " — 저장 단추를 눌렀다"});
  }
  size_t bytes = 0;
  for (auto _ : state) {
    const std::optional<std::vector<uint8_t>> sheet = tavrin::Frames::board(cells, 4);
    bytes = sheet ? sheet->size() : 0;
  }
  state.counters["jpegBytes"] = double(bytes);
  for (const tavrin::Frames::Cell& c : cells) std::remove(c.path.c_str());
}
BENCHMARK(BM_BoardOfTwelve)->Unit(benchmark::kMillisecond);

// A photograph-like 1280 × 853 JPEG: smooth shades with edges, as a window picture compresses.
std::string photoJpeg() {
  Bitmap picture(1280, 853);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      uint8_t* p = picture.at(x, y);
      p[0] = uint8_t(x / 5);
      p[1] = uint8_t(y / 4);
      p[2] = uint8_t((x / 40 + y / 40) % 2 ? 220 : 40);
      p[3] = 255;
    }
  }
  const std::string path =
      (std::filesystem::temp_directory_path() / ("frames-bench-" + std::to_string(::getpid()) + "-photo.jpg"))
          .string();
  const std::optional<std::vector<uint8_t>> bytes = platform::native::encodeJpeg(picture, 82);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f && bytes) std::fwrite(bytes->data(), 1, bytes->size(), f);
  if (f) std::fclose(f);
  return path;
}

std::string scratchPng(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("frames-bench-" + std::to_string(::getpid()) + "-" + name + ".png"))
      .string();
}

// A 6000 × 6000 PNG at `path` of `channels` a pixel (grey or RGBA), written row by row from
// `row(y, pixels)`.
template <class Row>
std::string png6000(const std::string& path, int channels, Row row) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, 6000, 6000, 8, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> pixels(size_t(6000) * size_t(channels));
  for (int y = 0; y < 6000; ++y) {
    row(y, pixels.data());
    png_write_row(png, pixels.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return path;
}

// A white 6000 × 6000 PNG: 36 million pixels in a small file.
std::string hugePng() {
  return png6000(scratchPng("huge"), 1, [](int, uint8_t* row) { std::fill_n(row, 6000, 255); });
}

// `op` answering `request` in a child process of its own, on a desktop of its own: the child's time
// and peak resident memory, and its status: 0 when the op answered, 1 when it failed with `code`, 2
// for any other failure.
benchpeak::Peak opPeak(platform::Json (*op)(const platform::Json&), const platform::Json& request,
                       const std::string& code) {
  return benchpeak::peakOf([&] {
    Desk desk;
    tavrin::resetComponents();
    try {
      op(request);
      return 0;
    } catch (const tavrin::Fail& f) {
      return f.code == code ? 1 : 2;
    }
  });
}

// Op "board" in a child process of its own: its peak resident memory (goal: under 300 MB) and
// whether it answered a sheet or "bad_request". The program decodes one picture at a time, so a
// sheet within the bounds peaks near one picture and the sheet.
void BM_BoardPeak(benchmark::State& state, std::string (*file)(), int count) {
  const std::string path = file();
  platform::Json cells = platform::Json::array();
  for (int i = 0; i < count; ++i)
    cells.push_back({{"path", path}, {"n", i + 1}, {"label", "단계 " + std::to_string(i + 1)}});
  const platform::Json request = {{"op", "board"}, {"cells", cells}, {"cols", 16}};
  benchpeak::Peak peak;
  for (auto _ : state) peak = opPeak(tavrin::Frames::boardOp, request, "bad_request");
  state.counters["peakMiB"] = peak.mebibytes;
  state.counters["sheet"] = peak.status == 0;
  state.counters["refused"] = peak.status == 1;
  state.counters["seconds"] = peak.seconds;
  std::remove(path.c_str());
}
BENCHMARK_CAPTURE(BM_BoardPeak, photo1280x853x2000, photoJpeg, 2000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BoardPeak, png6000x6000x30, hugePng, 30)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BoardPeak, photo1280x853x256, photoJpeg, 256)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BoardPeak, png6000x6000x17, hugePng, 17)->Iterations(1)->Unit(benchmark::kMillisecond);

// The demo desk's mail window as the simulated desktop draws it at 2 pixels a point (2520 × 1680),
// tiled: interface text over the whole picture. Drawn in a child process, so that this one starts
// no thread before the measurements fork theirs.
std::string tiledMail() {
  const std::string path = scratchPng("mail");
  benchpeak::peakOf([&] {
    sim::Scene scene = sim::parseScene(sim::kDefaultScene);
    sim::Backend demo(scene, {sim::ClockKind::kVirtual, -1, 1, 2});
    const std::optional<Bitmap> shot = demo.platform().capture.windowListImage(
        platform::kWindowListIncludingWindow, 301,
        platform::kWindowImageBoundsIgnoreFraming | platform::kWindowImageBestResolution);
    if (!shot || shot->empty()) return 1;
    png6000(path, 4, [&](int y, uint8_t* row) {
      const uint8_t* from = shot->at(0, y % shot->height);
      for (int x = 0; x < 6000; ++x) {
        const uint8_t* p = from + size_t(x % shot->width) * 4;
        uint8_t* q = row + size_t(x) * 4;
        q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
      }
    });
    return 0;
  });
  return path;
}

std::string blackPng() {
  return png6000(scratchPng("black"), 4, [](int, uint8_t* row) {
    for (int x = 0; x < 6000; ++x) row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = 0, row[x * 4 + 3] = 255;
  });
}

// Op "labels" in a child process of its own on the real recogniser: its time, its peak resident
// memory, and whether it answered or failed ("그림을 못 읽었다", as past the recogniser's deadline).
void BM_LabelsPeak(benchmark::State& state, std::string (*file)()) {
  const std::string path = file();
  const platform::Json request = {{"op", "labels"}, {"path", path}};
  benchpeak::Peak peak;
  for (auto _ : state) peak = opPeak(tavrin::Frames::labelsOp, request, "failed");
  state.counters["peakMiB"] = peak.mebibytes;
  state.counters["seconds"] = peak.seconds;
  state.counters["answered"] = peak.status == 0;
  state.counters["failed"] = peak.status == 1;
  std::remove(path.c_str());
}
BENCHMARK_CAPTURE(BM_LabelsPeak, mail6000x6000, tiledMail)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LabelsPeak, black6000x6000, blackPng)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
