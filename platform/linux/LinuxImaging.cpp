#include "platform/linux/LinuxImaging.h"

#include <cairo.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <cstdio>
#include <memory>

#include "platform/linux/Averaging.h"
#include "platform/linux/Jpeg.h"

namespace platform::native {

// Bitmap's byte order is Cairo's ARGB32 word order as this machine stores it.
static_assert(std::endian::native == std::endian::little);

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A regular file only, opened without blocking, so a path naming a pipe cannot hang the caller.
// A path holding a NUL names no file: the system would read it only up to the NUL.
File openRegular(const std::string& path) {
  if (path.find('\0') != std::string::npos) return nullptr;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) ::close(fd);
  return File(f);
}

enum class PictureKind { kNone, kPng, kJpeg };

// What the file's first bytes say it holds; the file is left at its start.
PictureKind pictureKind(std::FILE* file) {
  unsigned char head[8] = {};
  if (!file || std::fread(head, 1, sizeof head, file) != sizeof head || std::fseek(file, 0, SEEK_SET) != 0) {
    return PictureKind::kNone;
  }
  if (png_sig_cmp(head, 0, sizeof head) == 0) return PictureKind::kPng;
  if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return PictureKind::kJpeg;
  return PictureKind::kNone;
}

std::optional<Bitmap> readPng(std::FILE* file, uint64_t maxPixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, file)) return std::nullopt;
  if (image.width > INT_MAX || image.height > INT_MAX || uint64_t(image.width) * image.height > maxPixels) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_BGRA;
  Bitmap out(int(image.width), int(image.height));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), png_int_32(out.stride()), nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  // PNG stores straight alpha; pictures here are premultiplied.
  for (size_t i = 0; i < out.pixels.size(); i += 4) {
    const unsigned a = out.pixels[i + 3];
    if (a == 255) continue;
    for (size_t c = 0; c < 3; ++c) out.pixels[i + c] = uint8_t((out.pixels[i + c] * a + 127) / 255);
  }
  return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> LinuxImaging::encodeJpeg(const Bitmap& picture, int quality) {
  return native::encodeJpeg(picture, quality);
}

std::optional<Bitmap> LinuxImaging::decodeJpeg(std::span<const uint8_t> bytes, uint64_t maxPixels) {
  return native::decodeJpeg(bytes, maxPixels);
}

std::optional<Bitmap> LinuxImaging::readImageFile(const std::string& path, uint64_t maxPixels) {
  File file = openRegular(path);
  switch (pictureKind(file.get())) {
    case PictureKind::kPng:
      return readPng(file.get(), maxPixels);
    case PictureKind::kJpeg:
      return native::decodeJpeg(file.get(), maxPixels);
    case PictureKind::kNone:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ImageSize> LinuxImaging::readImageSize(const std::string& path) {
  File file = openRegular(path);
  switch (pictureKind(file.get())) {
    case PictureKind::kPng: {
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      if (!png_image_begin_read_from_stdio(&image, file.get())) return std::nullopt;
      const ImageSize size{image.width, image.height};
      png_image_free(&image);
      return size;
    }
    case PictureKind::kJpeg:
      return native::jpegSize(file.get());
    case PictureKind::kNone:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Bitmap> LinuxImaging::flatten(const Bitmap& picture, int width, int height) {
  if (picture.empty() || width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide ||
      picture.width > kMaxSurfaceSide || picture.height > kMaxSurfaceSide)
    return std::nullopt;
  // A strong reduction along both axes is averaged to the exact size on white, and done; along
  // one only, Cairo finishes the other.
  std::optional<Bitmap> averaged = averagedForDrawing(picture, width, height, Beneath::kWhite);
  if (averaged && averaged->width == width && averaged->height == height) return averaged;
  const Bitmap& drawn = averaged ? *averaged : picture;
  Bitmap out(width, height);
  cairo_surface_t* target = cairo_image_surface_create_for_data(out.pixels.data(), CAIRO_FORMAT_RGB24, width,
                                                                height, int(out.stride()));
  // Cairo only reads the source; it wants a mutable pointer all the same.
  cairo_surface_t* source =
      cairo_image_surface_create_for_data(const_cast<uint8_t*>(drawn.pixels.data()), CAIRO_FORMAT_ARGB32,
                                          drawn.width, drawn.height, int(drawn.stride()));
  cairo_t* cr = cairo_create(target);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, double(width) / drawn.width, double(height) / drawn.height);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  // Cairo's good filter interpolates bilinearly a reduction by less than a third on the library's
  // fast paths: 6 ms for a shot's reduction from 1568 to 1280 pixels wide, where the best filter
  // (Lanczos) took 220 ms.
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  // Edges take their own colour, not a blend with the emptiness beyond them.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(source);
  cairo_surface_destroy(target);
  if (!ok) return std::nullopt;
  // RGB24 leaves the fourth byte undefined; this picture is opaque.
  for (size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
  return out;
}

}  // namespace platform::native
