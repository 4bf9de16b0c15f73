#include "platform/linux/Jpeg.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <algorithm>
#include <climits>

namespace platform::native {

namespace {

// libjpeg reports errors by calling error_exit, which by default ends the process; ours jumps
// back to the call instead. Functions that set the jump point hold nothing with a destructor, so
// the jump skips none.
struct ErrorTrap {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jumpBack(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}

// Warnings are counted (a damaged file is refused below), never printed.
void quiet(j_common_ptr) {}

jpeg_error_mgr* trap(ErrorTrap& t) {
  jpeg_error_mgr* m = jpeg_std_error(&t.manager);
  m->error_exit = jumpBack;
  m->output_message = quiet;
  return m;
}

bool compress(const Bitmap& picture, int quality, unsigned char** out, unsigned long* size) {
  jpeg_compress_struct info{};
  ErrorTrap t;
  info.err = trap(t);
  if (setjmp(t.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, size);
  info.image_width = JDIMENSION(picture.width);
  info.image_height = JDIMENSION(picture.height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.at(0, int(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// `source` points the decoder at its input. Without `out` only the header is read, for the size
// it declares. `out` and `size` lie in the caller's frame, out of the jump's way.
template <class Source>
bool decompress(Source source, uint64_t maxPixels, Bitmap* out, ImageSize* size = nullptr) {
  jpeg_decompress_struct info{};
  ErrorTrap t;
  info.err = trap(t);
  if (setjmp(t.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  source(&info);
  jpeg_read_header(&info, TRUE);
  if (size) *size = {info.image_width, info.image_height};
  if (!out) {
    jpeg_destroy_decompress(&info);
    return true;
  }
  // A few header bytes may declare billions of pixels; refuse before allocating any.
  if (info.image_width > INT_MAX || info.image_height > INT_MAX ||
      uint64_t(info.image_width) * info.image_height > maxPixels) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  *out = Bitmap(int(info.output_width), int(info.output_height));
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->at(0, int(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  // A cut or corrupt stream decodes with grey filling and a warning: damaged all the same.
  const bool whole = info.err->num_warnings == 0;
  jpeg_destroy_decompress(&info);
  return whole;
}

}  // namespace

std::optional<std::vector<uint8_t>> encodeJpeg(const Bitmap& picture, int quality) {
  if (picture.empty()) return std::nullopt;
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  const bool ok = compress(picture, std::clamp(quality, 0, 100), &bytes, &size);
  std::optional<std::vector<uint8_t>> out;
  if (ok) out.emplace(bytes, bytes + size);
  std::free(bytes);  // the library's buffer, also after a failure
  return out;
}

std::optional<Bitmap> decodeJpeg(std::span<const uint8_t> bytes, uint64_t maxPixels) {
  if (bytes.empty()) return std::nullopt;
  Bitmap out;
  auto source = [&](j_decompress_ptr info) { jpeg_mem_src(info, bytes.data(), (unsigned long)bytes.size()); };
  if (!decompress(source, maxPixels, &out)) return std::nullopt;
  return out;
}

std::optional<Bitmap> decodeJpeg(std::FILE* file, uint64_t maxPixels) {
  Bitmap out;
  auto source = [&](j_decompress_ptr info) { jpeg_stdio_src(info, file); };
  if (!decompress(source, maxPixels, &out)) return std::nullopt;
  return out;
}

std::optional<ImageSize> jpegSize(std::FILE* file) {
  ImageSize size;
  auto source = [&](j_decompress_ptr info) { jpeg_stdio_src(info, file); };
  if (!decompress(source, 0, nullptr, &size)) return std::nullopt;
  return size;
}

}  // namespace platform::native
