// A picture in memory, as the platform's capture, drawing and codecs hand it over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Rows from the top, 4 bytes a pixel in the order blue, green, red, alpha, with the colours
// premultiplied by alpha; an opaque picture has alpha 255 everywhere. The order is the one the
// platform's capture streams deliver and the one a little-endian machine lays out for 0xAARRGGBB,
// so pixels move between the libraries without a copy per channel.
struct Bitmap {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width × height × 4 bytes, rows without padding

  Bitmap() = default;
  // A transparent picture of width × height pixels; negative sizes count as 0.
  Bitmap(int width, int height)
      : width(width > 0 ? width : 0),
        height(height > 0 ? height : 0),
        pixels(size_t(this->width) * size_t(this->height) * 4) {}

  // A picture without a single pixel: what a capture of nothing gives.
  bool empty() const { return width < 1 || height < 1; }
  size_t stride() const { return size_t(width) * 4; }
  uint8_t* at(int x, int y) { return pixels.data() + size_t(y) * stride() + size_t(x) * 4; }
  const uint8_t* at(int x, int y) const { return pixels.data() + size_t(y) * stride() + size_t(x) * 4; }
};

}  // namespace platform
