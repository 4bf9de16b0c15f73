// Pictures in and out: JPEG, image files, and redrawing a picture at another size on white.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

namespace platform {

// A picture's size in pixels, as a file's header declares it.
struct ImageSize {
  uint32_t width = 0, height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

class Imaging {
 public:
  virtual ~Imaging() = default;
  // The JPEG encoding of `picture` at `quality` (0 to 100; values beyond are taken as the nearest
  // bound). Alpha is not encoded: flatten a picture that has any. Nothing for an empty picture or
  // when the encoder fails.
  virtual std::optional<std::vector<uint8_t>> encodeJpeg(const Bitmap& picture, int quality) = 0;
  // The opaque picture that JPEG `bytes` hold; nothing when they are no JPEG this decoder reads,
  // or the picture has more than `maxPixels` pixels (checked before any pixel is decoded).
  virtual std::optional<Bitmap> decodeJpeg(std::span<const uint8_t> bytes, uint64_t maxPixels) = 0;
  // The first picture of the PNG or JPEG file at `path`, with its transparency; nothing when the
  // file cannot be read, is neither kind, is damaged, or holds more than `maxPixels` pixels. A
  // path holding a NUL names no file, here and below.
  virtual std::optional<Bitmap> readImageFile(const std::string& path, uint64_t maxPixels) = 0;
  // The size the header of the PNG or JPEG file at `path` declares, read without decoding a pixel
  // (the pixels may still turn out damaged); nothing when the file cannot be read, is neither
  // kind, or its header is damaged.
  virtual std::optional<ImageSize> readImageSize(const std::string& path) = 0;
  // `picture` stretched to exactly width × height pixels, smoothly interpolated (a strong
  // reduction averages the pixels it folds together), over opaque white, so the result is opaque.
  // Nothing when a size is below 1 or beyond what the drawing library holds, or when `picture` is
  // empty.
  virtual std::optional<Bitmap> flatten(const Bitmap& picture, int width, int height) = 0;
};

}  // namespace platform
