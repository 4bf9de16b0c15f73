// Imaging with Debian's libraries: libjpeg-turbo for JPEG, libpng for PNG files, Cairo to redraw.
#pragma once

#include "platform/Imaging.h"

namespace platform::native {

class LinuxImaging final : public Imaging {
 public:
  std::optional<std::vector<uint8_t>> encodeJpeg(const Bitmap& picture, int quality) override;
  std::optional<Bitmap> decodeJpeg(std::span<const uint8_t> bytes, uint64_t maxPixels) override;
  std::optional<Bitmap> readImageFile(const std::string& path, uint64_t maxPixels) override;
  std::optional<ImageSize> readImageSize(const std::string& path) override;
  std::optional<Bitmap> flatten(const Bitmap& picture, int width, int height) override;
};

// Cairo's image surfaces hold at most this many pixels a side.
inline constexpr int kMaxSurfaceSide = 32767;

}  // namespace platform::native
