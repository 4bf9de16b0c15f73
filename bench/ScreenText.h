// The screen-text set (bench/screen-text/): each picture NAME.png beside NAME.txt, its true lines,
// one a line as "x<TAB>y<TAB>width<TAB>height<TAB>text" in pixels from the top-left corner. A line
// of four fields is a place to leave out (text no reader is asked to get right: a secret's dots).
#pragma once

#include <png.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

namespace screen_text {

struct TrueLine {
  double x = 0, y = 0, width = 0, height = 0;
  std::string text;
  bool ignored = false;
};

inline std::vector<TrueLine> readTruth(const std::string& path) {
  std::vector<TrueLine> out;
  std::ifstream in(path);
  std::string row;
  while (std::getline(in, row)) {
    if (row.empty()) continue;
    std::istringstream fields(row);
    TrueLine line;
    std::string field;
    double* numbers[] = {&line.x, &line.y, &line.width, &line.height};
    for (double* n : numbers) {
      std::getline(fields, field, '\t');
      *n = std::stod(field);
    }
    line.ignored = !std::getline(fields, line.text);
    out.push_back(std::move(line));
  }
  return out;
}

inline bool writeTruth(const std::string& path, const std::vector<TrueLine>& lines) {
  std::ofstream out(path);
  char box[128];
  for (const TrueLine& l : lines) {
    std::snprintf(box, sizeof box, "%.0f\t%.0f\t%.0f\t%.0f", l.x, l.y, l.width, l.height);
    out << box;
    if (!l.ignored) out << '\t' << l.text;
    out << '\n';
  }
  return bool(out);
}

// The picture over white, opaque, as recognition sees it.
inline bool writePng(const std::string& path, const platform::Bitmap& picture) {
  std::vector<uint8_t> rgb(size_t(picture.width) * size_t(picture.height) * 3);
  for (size_t i = 0, n = rgb.size() / 3; i < n; ++i) {
    const uint8_t* p = picture.pixels.data() + i * 4;
    const unsigned paper = 255u - p[3];
    for (size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = uint8_t(std::min(255u, p[2 - c] + paper));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(picture.width);
  image.height = png_uint_32(picture.height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

}  // namespace screen_text
