// Small pictures made by hand for the imaging and recognition tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Recognition.h"

namespace platform {
inline void PrintTo(const TextBox& b, std::ostream* os) {
  *os << "[" << b.x << ", " << b.y << ", " << b.width << ", " << b.height << "]";
}
}  // namespace platform

namespace picturetest {

using platform::Bitmap;

// Colours as people write them; pictures store blue, green, red, alpha.
struct Rgba {
  int r, g, b, a = 255;
};

inline void paint(Bitmap& picture, int x0, int y0, int x1, int y1, Rgba c) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      uint8_t* p = picture.at(x, y);
      p[0] = uint8_t(c.b);
      p[1] = uint8_t(c.g);
      p[2] = uint8_t(c.r);
      p[3] = uint8_t(c.a);
    }
  }
}

inline Bitmap solid(int width, int height, Rgba c) {
  Bitmap out(width, height);
  paint(out, 0, 0, width, height, c);
  return out;
}

inline Rgba colourAt(const Bitmap& picture, int x, int y) {
  const uint8_t* p = picture.at(x, y);
  return Rgba{p[2], p[1], p[0], p[3]};
}

// Whether every channel lies within `tolerance` of the expected one.
inline bool near(Rgba seen, Rgba expected, int tolerance) {
  return std::abs(seen.r - expected.r) <= tolerance && std::abs(seen.g - expected.g) <= tolerance &&
         std::abs(seen.b - expected.b) <= tolerance && std::abs(seen.a - expected.a) <= tolerance;
}

inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
  return os << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Standard Base64 read back independently of the program's encoder.
inline std::vector<uint8_t> unbase64(const std::string& text) {
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') break;
    else {
      ADD_FAILURE() << "not Base64: " << int(c);
      return {};
    }
    bits = bits << 6 | uint32_t(v);
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(uint8_t(bits >> count));
    }
  }
  return out;
}

}  // namespace picturetest
