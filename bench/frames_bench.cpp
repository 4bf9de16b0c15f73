// The frame stream's own work per complete frame (a 2560 × 1600 display frame reduced to its
// 160-pixel thumbnail and compared with the one before), with its share of one core at 10 frames a
// second; and a contact sheet of 12 window-sized pictures read from PNG files.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "main/Frames.h"
#include "main/Reset.h"
#include "platform/sim/Backend.h"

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

}  // namespace
