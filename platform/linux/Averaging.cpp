#include "platform/linux/Averaging.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::native {

namespace {

// The weights of one pixel sum to this: every weight fits 16 bits, so both passes multiply 16-bit
// values, which vector instructions take many at a time.
constexpr uint32_t kWhole = 0xFFFF;

// Cairo switches from interpolating to its averaging convolution at a reduction by a third.
bool reducesMuch(int from, double to) {
  return 3.0 * from >= 4.0 * to;
}

// Which pixels of one axis of `from` pixels each of `to` pixels takes, and how much of each: the
// same number of taps for every pixel, starting at `first`, unused ones weighing nothing. An axis
// that keeps its size takes each pixel alone.
struct Axis {
  bool kept = true;
  int taps = 1;
  std::vector<int> first;
  std::vector<uint16_t> weights;  // to × taps
};

Axis averaging(int from, int to) {
  Axis axis;
  if (to == from) return axis;
  axis.kept = false;
  const double step = double(from) / to;
  axis.taps = std::min(from, int(std::ceil(step)) + 1);
  axis.first.resize(size_t(to));
  axis.weights.resize(size_t(to) * size_t(axis.taps));
  std::vector<double> cover(size_t(axis.taps));
  for (int i = 0; i < to; ++i) {
    const double lo = i * step, hi = i + 1 == to ? from : (i + 1) * step;
    const int first = std::min(int(lo), from - axis.taps);
    axis.first[size_t(i)] = first;
    double total = 0;
    for (int t = 0; t < axis.taps; ++t) {
      const double j = first + t;
      cover[size_t(t)] = std::max(0.0, std::min(hi, j + 1) - std::max(lo, j));
      total += cover[size_t(t)];
    }
    uint16_t* w = axis.weights.data() + size_t(i) * size_t(axis.taps);
    int64_t sum = 0;
    int largest = 0;
    for (int t = 0; t < axis.taps; ++t) {
      w[t] = uint16_t(std::lround(cover[size_t(t)] / total * kWhole));
      sum += w[t];
      if (w[t] > w[largest]) largest = t;
    }
    // Rounding may leave the sum a little off; the largest weight takes the difference, so a flat
    // picture stays flat.
    w[largest] = uint16_t(w[largest] + (int64_t(kWhole) - sum));
  }
  return axis;
}

// `value`'s share by `weight`. Values carry 8 bits below the integer between the passes, so the
// result is rounded once, at the end.
inline uint16_t share(uint16_t value, uint16_t weight) {
  return uint16_t((uint32_t(value) * weight) >> 16);
}

// Premultiplied pixels over opaque white: each colour gains what alpha leaves uncovered, at most
// up to 255 (where a colour exceeds its alpha, as Cairo saturates). Four bytes a pixel in one
// word, so whole rows go through vector instructions.
void onWhite(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t x;
    std::memcpy(&x, pixels + i * 4, 4);
    const uint32_t open = 0xFF - (x >> 24), y = open | open << 8 | open << 16;
    // Bytewise sum with saturation: the low seven bits of each byte add without crossing into
    // the next, the top bits are added apart, and a byte that carried out becomes 0xFF.
    const uint32_t sum = ((x & 0x7F7F7F7F) + (y & 0x7F7F7F7F)) ^ ((x ^ y) & 0x80808080);
    const uint32_t carried = ((x & y) | ((x | y) & ~sum)) & 0x80808080;
    const uint32_t ones = carried >> 7;
    const uint32_t result = sum | ((ones << 8) - ones) | 0xFF000000;
    std::memcpy(pixels + i * 4, &result, 4);
  }
}

}  // namespace

std::optional<Bitmap> averagedForDrawing(const Bitmap& picture, double drawnWidth, double drawnHeight,
                                         Beneath beneath) {
  if (picture.empty() || !(drawnWidth > 0) || !(drawnHeight > 0)) return std::nullopt;
  const bool acrossX = reducesMuch(picture.width, drawnWidth),
             acrossY = reducesMuch(picture.height, drawnHeight);
  if (!acrossX && !acrossY) return std::nullopt;
  const int width = acrossX ? std::clamp(int(std::ceil(drawnWidth)), 1, picture.width) : picture.width;
  const int height = acrossY ? std::clamp(int(std::ceil(drawnHeight)), 1, picture.height) : picture.height;
  const Axis xs = averaging(picture.width, width), ys = averaging(picture.height, height);

  Bitmap out(width, height);
  const size_t inValues = picture.stride(), outValues = out.stride();
  // Down the rows first, whole rows at a time, into `column`; then across it. Across, each tap's
  // values are first gathered in the order of the pixels they go to, beside their weights spread
  // over the four channels, so that multiplying runs over whole rows too.
  std::vector<uint16_t> column(inValues), gathered, across, spread;
  if (!xs.kept) {
    gathered.resize(outValues);
    across.resize(outValues);
    spread.resize(outValues * size_t(xs.taps));
    for (int t = 0; t < xs.taps; ++t) {
      for (size_t x = 0; x < size_t(width); ++x) {
        std::fill_n(&spread[size_t(t) * outValues + x * 4], 4, xs.weights[x * size_t(xs.taps) + size_t(t)]);
      }
    }
  }
  for (int y = 0; y < height; ++y) {
    if (ys.kept) {
      const uint8_t* row = picture.at(0, y);
      for (size_t k = 0; k < inValues; ++k) column[k] = uint16_t(row[k] << 8);
    } else {
      const uint16_t* wy = ys.weights.data() + size_t(y) * size_t(ys.taps);
      const uint8_t* row = picture.at(0, ys.first[size_t(y)]);
      for (size_t k = 0; k < inValues; ++k) column[k] = share(uint16_t(row[k] << 8), wy[0]);
      for (int t = 1; t < ys.taps; ++t) {
        if (wy[t] == 0) continue;
        row = picture.at(0, ys.first[size_t(y)] + t);
        for (size_t k = 0; k < inValues; ++k)
          column[k] = uint16_t(column[k] + share(uint16_t(row[k] << 8), wy[t]));
      }
    }
    const uint16_t* done = column.data();
    if (!xs.kept) {
      for (int t = 0; t < xs.taps; ++t) {
        for (size_t x = 0; x < size_t(width); ++x) {
          std::memcpy(&gathered[x * 4], &column[size_t(xs.first[x] + t) * 4], 4 * sizeof(uint16_t));
        }
        const uint16_t* w = spread.data() + size_t(t) * outValues;
        if (t == 0) {
          for (size_t k = 0; k < outValues; ++k) across[k] = share(gathered[k], w[k]);
        } else {
          for (size_t k = 0; k < outValues; ++k) across[k] = uint16_t(across[k] + share(gathered[k], w[k]));
        }
      }
      done = across.data();
    }
    uint8_t* target = out.at(0, y);
    for (size_t k = 0; k < outValues; ++k) target[k] = uint8_t((uint32_t(done[k]) + 0x80) >> 8);
    if (beneath == Beneath::kWhite) onWhite(target, size_t(width));
  }
  return out;
}

}  // namespace platform::native
