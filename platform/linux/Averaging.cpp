#include "platform/linux/Averaging.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// The rows one row of the result takes, each with its weight; rows weighing nothing are left out.
struct Tap {
  const uint8_t* row;
  uint16_t weight;
};

// Down the rows, for values from `from` to `n`: each the sum of its rows' shares.
void downRest(const Tap* taps, size_t count, size_t from, size_t n, uint16_t* column) {
  for (size_t k = from; k < n; ++k) column[k] = share(uint16_t(taps[0].row[k] << 8), taps[0].weight);
  for (size_t t = 1; t < count; ++t) {
    for (size_t k = from; k < n; ++k)
      column[k] = uint16_t(column[k] + share(uint16_t(taps[t].row[k] << 8), taps[t].weight));
  }
}

// Across `column`, for pixels from `from` to the end of `target`: each tap's values are first
// gathered in the order of the pixels they go to, beside their weights spread over the four
// channels (`spread`, one row of the result a tap), so that multiplying runs over whole rows too.
void acrossRest(const uint16_t* column, const Axis& xs, const uint16_t* spread, int from, int width,
                std::vector<uint16_t>& gathered, std::vector<uint16_t>& sums, uint8_t* target) {
  const size_t begin = size_t(from) * 4, values = size_t(width) * 4;
  for (int t = 0; t < xs.taps; ++t) {
    for (size_t x = size_t(from); x < size_t(width); ++x) {
      std::memcpy(&gathered[x * 4], &column[size_t(xs.first[x] + t) * 4], 4 * sizeof(uint16_t));
    }
    const uint16_t* w = spread + size_t(t) * values;
    if (t == 0) {
      for (size_t k = begin; k < values; ++k) sums[k] = share(gathered[k], w[k]);
    } else {
      for (size_t k = begin; k < values; ++k) sums[k] = uint16_t(sums[k] + share(gathered[k], w[k]));
    }
  }
  for (size_t k = begin; k < values; ++k) target[k] = uint8_t((uint32_t(sums[k]) + 0x80) >> 8);
}

#if defined(__x86_64__) || defined(__i386__)
// Wide vector instructions where the processor has them; the plain loops above do the rest, and
// everything on processors without them, with the same sums.
bool wide() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
}

// downRest for the values in whole blocks of 32 from the start; the count done. Three rows at a
// time, so each block's sums stay in registers. `ahead1` and `ahead2` are the two rows after the
// last, fetched early for the next row of the result: without that, a scale-2 shot's reduction
// spent a third longer waiting on memory.
__attribute__((target("avx2"))) size_t downWide(const Tap* taps, size_t count, const uint8_t* ahead1,
                                                const uint8_t* ahead2, size_t n, uint16_t* column) {
  const size_t blocks = n / 32 * 32;
  const __m256i zero = _mm256_setzero_si256();
  for (size_t g = 0; g < count; g += 3) {
    // A missing second or third row weighs nothing.
    const uint8_t *a = taps[g].row, *b = g + 1 < count ? taps[g + 1].row : a,
                  *c = g + 2 < count ? taps[g + 2].row : a;
    const __m256i wa = _mm256_set1_epi16(short(taps[g].weight));
    const __m256i wb = _mm256_set1_epi16(g + 1 < count ? short(taps[g + 1].weight) : 0);
    const __m256i wc = _mm256_set1_epi16(g + 2 < count ? short(taps[g + 2].weight) : 0);
    for (size_t k = 0; k < blocks; k += 32) {
      _mm_prefetch(reinterpret_cast<const char*>(ahead1 + k), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(ahead2 + k), _MM_HINT_T0);
      const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k));
      const __m256i rb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k));
      const __m256i rc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k));
      // Each byte as the high half of a 16-bit value, as share takes it: bytes 0-7 and 16-23 in
      // `low`, 8-15 and 24-31 in `high`.
      const __m256i low =
          _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, ra), wa),
                                            _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, rb), wb)),
                           _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, rc), wc));
      const __m256i high =
          _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, ra), wa),
                                            _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, rb), wb)),
                           _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, rc), wc));
      __m256i first = _mm256_permute2x128_si256(low, high, 0x20);
      __m256i second = _mm256_permute2x128_si256(low, high, 0x31);
      if (g > 0) {
        first = _mm256_add_epi16(first, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + k)));
        second =
            _mm256_add_epi16(second, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + k + 16)));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(column + k), first);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(column + k + 16), second);
    }
  }
  return blocks;
}

// Four pixels of a row across, where a pixel takes at most four: the four pixels from each one's
// first times `spans`, its weights spread over the channels of its taps (16 a pixel, nothing beyond
// its taps), then the four added, and rounded to 8 bits in 16.
__attribute__((target("avx2"))) inline __m256i fourAcross(const uint16_t* column, const int* first,
                                                          const uint16_t* spans) {
  __m256i taken[4];
  for (int j = 0; j < 4; ++j) {
    taken[j] = _mm256_mulhi_epu16(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + size_t(first[j]) * 4)),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(spans + size_t(j) * 16)));
  }
  // The first two pixels' taps 0+1 and 2+3, then the last two's beside them; then each pixel's
  // halves added.
  const __m256i ab =
      _mm256_add_epi16(_mm256_unpacklo_epi64(taken[0], taken[1]), _mm256_unpackhi_epi64(taken[0], taken[1]));
  const __m256i cd =
      _mm256_add_epi16(_mm256_unpacklo_epi64(taken[2], taken[3]), _mm256_unpackhi_epi64(taken[2], taken[3]));
  const __m256i sums =
      _mm256_add_epi16(_mm256_permute2x128_si256(ab, cd, 0x21), _mm256_blend_epi32(ab, cd, 0xF0));
  return _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(0x80)), 8);
}

// acrossRest and the rounding for whole groups of eight pixels from the start, where a pixel takes
// at most four; the count done. `column` holds 16 values more than its pixels, for the last
// pixel's reach.
__attribute__((target("avx2"))) int acrossWide(const uint16_t* column, const int* first,
                                               const uint16_t* spans, int width, bool white,
                                               uint8_t* target) {
  // `alphas` puts each pixel's alpha in all four of its bytes; flipped, it is what alpha leaves
  // uncovered.
  const __m256i alphas = _mm256_set_epi8(15, 15, 15, 15, 11, 11, 11, 11, 7, 7, 7, 7, 3, 3, 3, 3, 15, 15, 15,
                                         15, 11, 11, 11, 11, 7, 7, 7, 7, 3, 3, 3, 3);
  const __m256i ones = _mm256_set1_epi8(-1);
  int i = 0;
  for (; i + 8 <= width; i += 8) {
    const __m256i low = fourAcross(column, first + i, spans + size_t(i) * 16);
    const __m256i high = fourAcross(column, first + i + 4, spans + size_t(i + 4) * 16);
    __m256i pixels = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
    // On white, each colour gains what alpha leaves uncovered, saturating; alpha becomes 255.
    if (white) pixels = _mm256_adds_epu8(pixels, _mm256_xor_si256(_mm256_shuffle_epi8(pixels, alphas), ones));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + size_t(i) * 4), pixels);
  }
  return i;
}
#else
// Other processors: the plain loops do it all.
constexpr bool wide() {
  return false;
}
size_t downWide(const Tap*, size_t, const uint8_t*, const uint8_t*, size_t, uint16_t*) {
  return 0;
}
int acrossWide(const uint16_t*, const int*, const uint16_t*, int, bool, uint8_t*) {
  return 0;
}
#endif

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
  const bool white = beneath == Beneath::kWhite;

  // Rows are made apart and appended, so the picture's memory is written once, not first cleared.
  Bitmap out;
  out.width = width;
  out.height = height;
  const size_t inValues = picture.stride(), outValues = out.stride();
  out.pixels.reserve(outValues * size_t(height));
  std::vector<uint8_t> made(outValues);
  // Down the rows first, into `column`; then across it.
  std::vector<uint16_t> column(inValues + 16), gathered, sums, spread, spans;
  if (!xs.kept) {
    gathered.resize(outValues);
    sums.resize(outValues);
    spread.resize(outValues * size_t(xs.taps));
    for (int t = 0; t < xs.taps; ++t) {
      for (size_t x = 0; x < size_t(width); ++x) {
        std::fill_n(&spread[size_t(t) * outValues + x * 4], 4, xs.weights[x * size_t(xs.taps) + size_t(t)]);
      }
    }
    // Where a pixel takes at most four, each pixel's weights for the four pixels from its first.
    if (wide() && xs.taps <= 4) {
      spans.resize(size_t(width) * 16);
      for (size_t x = 0; x < size_t(width); ++x) {
        for (int t = 0; t < xs.taps; ++t) {
          std::fill_n(&spans[x * 16 + size_t(t) * 4], 4, xs.weights[x * size_t(xs.taps) + size_t(t)]);
        }
      }
    }
  }
  std::vector<Tap> taps(size_t(ys.taps));
  for (int y = 0; y < height; ++y) {
    if (ys.kept) {
      const uint8_t* row = picture.at(0, y);
      for (size_t k = 0; k < inValues; ++k) column[k] = uint16_t(row[k] << 8);
    } else {
      const uint16_t* wy = ys.weights.data() + size_t(y) * size_t(ys.taps);
      size_t count = 0;
      for (int t = 0; t < ys.taps; ++t) {
        if (wy[t] != 0) taps[count++] = {picture.at(0, ys.first[size_t(y)] + t), wy[t]};
      }
      size_t done = 0;
      if (wide()) {
        const int last = ys.first[size_t(y)] + ys.taps - 1;
        done = downWide(taps.data(), count, picture.at(0, std::min(last + 1, picture.height - 1)),
                        picture.at(0, std::min(last + 2, picture.height - 1)), inValues, column.data());
      }
      downRest(taps.data(), count, done, inValues, column.data());
    }
    uint8_t* target = made.data();
    int done = 0;
    if (xs.kept) {
      for (size_t k = 0; k < outValues; ++k) target[k] = uint8_t((uint32_t(column[k]) + 0x80) >> 8);
    } else {
      if (!spans.empty())
        done = acrossWide(column.data(), xs.first.data(), spans.data(), width, white, target);
      acrossRest(column.data(), xs, spread.data(), done, width, gathered, sums, target);
    }
    if (white) onWhite(target + size_t(done) * 4, size_t(width - done));
    out.pixels.insert(out.pixels.end(), made.begin(), made.end());
  }
  return out;
}

}  // namespace platform::native
