// JPEG through libjpeg-turbo, with its errors turned into absent results instead of an exit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Imaging.h"

namespace platform::native {

// Opaque RGB JPEG of `picture` at `quality` (clamped to 0..100); alpha is not looked at.
std::optional<std::vector<uint8_t>> encodeJpeg(const Bitmap& picture, int quality);
// The picture in `bytes`, opaque; nothing for damaged data or more than `maxPixels` pixels.
std::optional<Bitmap> decodeJpeg(std::span<const uint8_t> bytes, uint64_t maxPixels);
// The same from an open file, read from its current position.
std::optional<Bitmap> decodeJpeg(std::FILE* file, uint64_t maxPixels);
// The size the header of the JPEG in an open file declares, read from its current position
// without decoding a pixel; nothing when the header is damaged.
std::optional<ImageSize> jpegSize(std::FILE* file);

}  // namespace platform::native
