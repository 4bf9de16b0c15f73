// JPEG, image files and redrawing on white with the real libraries behind the imaging seam.
#include <cairo.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "PicturesFixture.h"
#include "platform/linux/Canvas.h"
#include "platform/linux/LinuxImaging.h"

namespace imaging_test {

using namespace picturetest;
using platform::native::Canvas;
using platform::native::LinuxImaging;

constexpr uint64_t kNoLimit = uint64_t(1) << 40;

// Four flat quarters whose channels all differ, so a swap of red and blue shows.
constexpr Rgba kQuarters[] = {{200, 40, 30}, {20, 160, 220}, {250, 250, 60}, {40, 40, 40}};

Bitmap quarters(int width, int height) {
  Bitmap out(width, height);
  const int mx = width / 2, my = height / 2;
  paint(out, 0, 0, mx, my, kQuarters[0]);
  paint(out, mx, 0, width, my, kQuarters[1]);
  paint(out, 0, my, mx, height, kQuarters[2]);
  paint(out, mx, my, width, height, kQuarters[3]);
  return out;
}

// Noise, which compresses only as well as the quality lets it and fills a JPEG with scan data.
Bitmap noise(int width, int height) {
  Bitmap out(width, height);
  uint32_t seed = 1;
  for (uint8_t& byte : out.pixels) {
    seed = seed * 1103515245 + 12345;
    byte = uint8_t(seed >> 16);
  }
  return out;
}

std::string scratch(const std::string& name) {
  return ::testing::TempDir() + "imaging-" + std::to_string(::getpid()) + "-" + name;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A PNG with straight (not premultiplied) alpha, pixels given as r, g, b, a.
void writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) << image.message;
}

TEST(Jpeg, RoundTripKeepsTheSizeAndTheColours) {
  LinuxImaging imaging;
  struct Case {
    int width, height;
  };
  // Sizes that are and are not whole blocks of the encoder's 8 and 16 pixels.
  for (const Case c : {Case{32, 32}, Case{40, 24}, Case{1568, 1045}, Case{34, 18}}) {
    const Bitmap original = quarters(c.width, c.height);
    const auto bytes = imaging.encodeJpeg(original, 82);
    ASSERT_TRUE(bytes);
    ASSERT_GE(bytes->size(), 4u);
    EXPECT_EQ((*bytes)[0], 0xFF);
    EXPECT_EQ((*bytes)[1], 0xD8);
    const auto decoded = imaging.decodeJpeg(*bytes, kNoLimit);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    // The middle of each quarter, away from the blurred seams.
    const int qx = c.width / 4, qy = c.height / 4;
    const int xs[] = {qx, c.width / 2 + qx, qx, c.width / 2 + qx}, ys[] = {qy, qy, c.height / 2 + qy, c.height / 2 + qy};
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(near(colourAt(*decoded, xs[i], ys[i]), kQuarters[i], 8))
          << c.width << "x" << c.height << " quarter " << i << ": " << colourAt(*decoded, xs[i], ys[i]);
    }
  }
}

TEST(Jpeg, SinglePixel) {
  LinuxImaging imaging;
  const auto bytes = imaging.encodeJpeg(solid(1, 1, {10, 120, 240}), 82);
  ASSERT_TRUE(bytes);
  const auto decoded = imaging.decodeJpeg(*bytes, 1);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 1);
  EXPECT_EQ(decoded->height, 1);
  EXPECT_TRUE(near(colourAt(*decoded, 0, 0), {10, 120, 240}, 8)) << colourAt(*decoded, 0, 0);
}

TEST(Jpeg, QualityCountsAndIsHeldToItsRange) {
  LinuxImaging imaging;
  const Bitmap picture = noise(64, 64);
  const auto low = imaging.encodeJpeg(picture, 10), high = imaging.encodeJpeg(picture, 95);
  ASSERT_TRUE(low && high);
  EXPECT_LT(low->size() * 2, high->size());
  EXPECT_EQ(imaging.encodeJpeg(picture, -20), imaging.encodeJpeg(picture, 0));
  EXPECT_EQ(imaging.encodeJpeg(picture, 250), imaging.encodeJpeg(picture, 100));
}

TEST(Jpeg, NothingToEncodeOrDecode) {
  LinuxImaging imaging;
  EXPECT_FALSE(imaging.encodeJpeg(Bitmap(), 82));
  EXPECT_FALSE(imaging.encodeJpeg(Bitmap(0, 5), 82));
  const auto bytes = imaging.encodeJpeg(noise(64, 48), 82);
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(imaging.decodeJpeg(*bytes, kNoLimit));
  const std::vector<uint8_t> garbage = {0xFF, 0xD8, 0xFF, 0x00, 0x12, 0x34};
  EXPECT_FALSE(imaging.decodeJpeg(garbage, kNoLimit));
  EXPECT_FALSE(imaging.decodeJpeg({}, kNoLimit));
  // A stream cut short decodes with grey filling only; that is a damaged picture.
  for (size_t keep : {bytes->size() / 2, bytes->size() - 2})
    EXPECT_FALSE(imaging.decodeJpeg(std::span(*bytes).first(keep), kNoLimit)) << keep;
}

TEST(Jpeg, DecodeRefusesMorePixelsThanAllowed) {
  LinuxImaging imaging;
  const auto bytes = imaging.encodeJpeg(quarters(100, 30), 82);
  ASSERT_TRUE(bytes);
  EXPECT_FALSE(imaging.decodeJpeg(*bytes, 2999));
  EXPECT_TRUE(imaging.decodeJpeg(*bytes, 3000));
}

TEST(Jpeg, DecodedPicturesAreOpaque) {
  LinuxImaging imaging;
  const auto decoded = imaging.decodeJpeg(*imaging.encodeJpeg(quarters(16, 16), 82), kNoLimit);
  ASSERT_TRUE(decoded);
  for (size_t i = 3; i < decoded->pixels.size(); i += 4) ASSERT_EQ(decoded->pixels[i], 255) << i;
}

TEST(ImageFile, PngKeepsItsPixelsWithAlphaPremultiplied) {
  LinuxImaging imaging;
  const std::string path = scratch("three.png");
  // Opaque red, half-transparent pure green, and a transparent pixel.
  writePng(path, 3, 1, {255, 0, 0, 255, 0, 255, 0, 128, 30, 60, 90, 0});
  const auto picture = imaging.readImageFile(path, kNoLimit);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 3);
  EXPECT_EQ(picture->height, 1);
  EXPECT_TRUE(near(colourAt(*picture, 0, 0), {255, 0, 0, 255}, 0)) << colourAt(*picture, 0, 0);
  EXPECT_TRUE(near(colourAt(*picture, 1, 0), {0, 128, 0, 128}, 1)) << colourAt(*picture, 1, 0);
  EXPECT_TRUE(near(colourAt(*picture, 2, 0), {0, 0, 0, 0}, 0)) << colourAt(*picture, 2, 0);
  std::remove(path.c_str());
}

TEST(ImageFile, JpegFileIsReadLikeItsBytes) {
  LinuxImaging imaging;
  const std::string path = scratch("quarters.jpg");
  writeBytes(path, *imaging.encodeJpeg(quarters(48, 20), 90));
  const auto picture = imaging.readImageFile(path, kNoLimit);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 48);
  EXPECT_EQ(picture->height, 20);
  EXPECT_TRUE(near(colourAt(*picture, 12, 5), kQuarters[0], 8)) << colourAt(*picture, 12, 5);
  std::remove(path.c_str());
}

TEST(ImageFile, UnreadableFilesGiveNothing) {
  LinuxImaging imaging;
  const std::string text = scratch("words.txt"), cut = scratch("cut.png"), big = scratch("big.png"),
                    pipe = scratch("pipe"), folder = scratch("folder");
  std::ofstream(text) << "not a picture at all";
  writePng(big, 40, 25, std::vector<uint8_t>(40 * 25 * 4, 200));
  {
    std::ifstream in(big, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.resize(bytes.size() - 20);
    writeBytes(cut, bytes);
  }
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  EXPECT_FALSE(imaging.readImageFile(scratch("missing.png"), kNoLimit));
  EXPECT_FALSE(imaging.readImageFile(text, kNoLimit));
  EXPECT_FALSE(imaging.readImageFile(cut, kNoLimit));
  EXPECT_FALSE(imaging.readImageFile(pipe, kNoLimit));  // refused without waiting for a writer
  EXPECT_FALSE(imaging.readImageFile(folder, kNoLimit));
  EXPECT_FALSE(imaging.readImageFile(big, 999));
  EXPECT_TRUE(imaging.readImageFile(big, 1000));
  // A path holding a NUL names no file, though a picture lies where the NUL would cut it.
  EXPECT_FALSE(imaging.readImageFile(big + std::string(1, '\0') + "junk", kNoLimit));
  for (const std::string& p : {text, cut, big, pipe, folder}) std::remove(p.c_str());
}

TEST(ImageFile, TheHeaderAloneGivesTheSize) {
  LinuxImaging imaging;
  using platform::ImageSize;
  const std::string png = scratch("size.png"), cutPng = scratch("size-cut.png"), jpeg = scratch("size.jpg"),
                    cutJpeg = scratch("size-cut.jpg"), text = scratch("size.txt"),
                    folder = scratch("size-folder");
  writePng(png, 37, 23, std::vector<uint8_t>(37 * 23 * 4, 90));
  const std::vector<uint8_t> jpegBytes = *imaging.encodeJpeg(noise(64, 48), 82);
  writeBytes(jpeg, jpegBytes);
  // Pixel data cut short after a whole header: the size still reads, the picture does not.
  writeBytes(cutJpeg,
             std::vector<uint8_t>(jpegBytes.begin(), jpegBytes.begin() + long(jpegBytes.size() / 2)));
  {
    std::ifstream in(png, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.resize(bytes.size() - 20);
    writeBytes(cutPng, bytes);
  }
  std::ofstream(text) << "not a picture at all";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  EXPECT_EQ(imaging.readImageSize(png), (ImageSize{37, 23}));
  EXPECT_EQ(imaging.readImageSize(cutPng), (ImageSize{37, 23}));
  EXPECT_FALSE(imaging.readImageFile(cutPng, kNoLimit));
  EXPECT_EQ(imaging.readImageSize(jpeg), (ImageSize{64, 48}));
  EXPECT_EQ(imaging.readImageSize(cutJpeg), (ImageSize{64, 48}));
  EXPECT_FALSE(imaging.readImageFile(cutJpeg, kNoLimit));
  // A header cut short, no picture at all, nothing there, or a folder.
  writeBytes(cutJpeg, std::vector<uint8_t>(jpegBytes.begin(), jpegBytes.begin() + 20));
  EXPECT_FALSE(imaging.readImageSize(cutJpeg));
  EXPECT_FALSE(imaging.readImageSize(text));
  EXPECT_FALSE(imaging.readImageSize(scratch("missing.png")));
  EXPECT_FALSE(imaging.readImageSize(folder));
  EXPECT_FALSE(imaging.readImageSize(png + std::string(1, '\0')));
  for (const std::string& p : {png, cutPng, jpeg, cutJpeg, text, folder}) std::remove(p.c_str());
}

TEST(Flatten, MakesExactlyTheSizeAskedForInEitherDirection) {
  LinuxImaging imaging;
  struct Case {
    int fromW, fromH, toW, toH;
  };
  for (const Case c : {Case{4, 4, 2, 2}, Case{3, 1, 7, 5}, Case{1568, 10, 1, 1}, Case{10, 10, 10, 10}}) {
    const auto out = imaging.flatten(quarters(c.fromW, c.fromH), c.toW, c.toH);
    ASSERT_TRUE(out) << c.fromW << "x" << c.fromH;
    EXPECT_EQ(out->width, c.toW);
    EXPECT_EQ(out->height, c.toH);
    EXPECT_EQ(out->pixels.size(), size_t(c.toW) * size_t(c.toH) * 4);
  }
}

TEST(Flatten, PutsThePictureOnOpaqueWhite) {
  LinuxImaging imaging;
  Bitmap picture(8, 4);  // transparent
  // Right half: red at half coverage, premultiplied.
  paint(picture, 4, 0, 8, 4, {128, 0, 0, 128});
  const auto out = imaging.flatten(picture, 8, 4);
  ASSERT_TRUE(out);
  EXPECT_TRUE(near(colourAt(*out, 1, 1), {255, 255, 255}, 0)) << colourAt(*out, 1, 1);
  EXPECT_TRUE(near(colourAt(*out, 6, 2), {255, 127, 127}, 2)) << colourAt(*out, 6, 2);
  for (size_t i = 3; i < out->pixels.size(); i += 4) ASSERT_EQ(out->pixels[i], 255) << i;
}

TEST(Flatten, AStrongReductionAverages) {
  LinuxImaging imaging;
  // One white column in every four on black, reduced to a quarter, averages to a quarter of white;
  // the nearest pixel, or an interpolation between the two neighbours of a sampling point, gives
  // black or a half.
  Bitmap lines = solid(64, 16, {0, 0, 0});
  for (int x = 0; x < 64; x += 4) paint(lines, x, 0, x + 1, 16, {255, 255, 255});
  const auto out = imaging.flatten(lines, 16, 4);
  ASSERT_TRUE(out);
  for (int y = 0; y < 4; ++y) {
    for (int x = 1; x < 15; ++x) ASSERT_TRUE(near(colourAt(*out, x, y), {64, 64, 64}, 12)) << x << "," << y << " " << colourAt(*out, x, y);
  }
}

TEST(Flatten, EdgesKeepTheirOwnColour) {
  LinuxImaging imaging;
  Bitmap halves(100, 50);
  paint(halves, 0, 0, 50, 50, {200, 0, 0});
  paint(halves, 50, 0, 100, 50, {0, 0, 200});
  const auto out = imaging.flatten(halves, 10, 5);
  ASSERT_TRUE(out);
  // Corners are not mixed with what lies beyond the picture, which would show as white here.
  EXPECT_TRUE(near(colourAt(*out, 0, 0), {200, 0, 0}, 6)) << colourAt(*out, 0, 0);
  EXPECT_TRUE(near(colourAt(*out, 9, 4), {0, 0, 200}, 6)) << colourAt(*out, 9, 4);
}

// A reduction by a third or more takes, for each pixel, the average of the pixels it covers, in
// proportion to how much of each, along each axis reduced that much, and puts it on white: also
// where a pixel covers parts of three, beyond a reduction by sixteen (where sampling would drop
// pixels), and where a colour exceeds its alpha (it saturates, as Cairo's drawing does).
TEST(Flatten, AStrongReductionAveragesWhatEachPixelCovers) {
  LinuxImaging imaging;
  constexpr Rgba T{0, 0, 0, 0}, K{0, 0, 0}, W{255, 255, 255}, C{210, 90, 30}, Q{64, 64, 64}, R{200, 0, 0},
      P{200, 200, 200, 100};
  std::vector<Rgba> oneIn40(40, K);
  oneIn40[2] = W;
  struct Case {
    const char* what;
    int fromW, fromH;
    std::vector<Rgba> from;
    int toW, toH;
    std::vector<Rgba> to;
  } cases[] = {
      {"by one and a half", 3, 1, {C, K, K}, 2, 1, {{140, 60, 20}, K}},
      {"a pixel over three", 5, 1, {K, W, K, K, W}, 3, 1, {{102, 102, 102}, {51, 51, 51}, {153, 153, 153}}},
      {"down only", 1, 5, {K, W, K, K, W}, 1, 3, {{102, 102, 102}, {51, 51, 51}, {153, 153, 153}}},
      {"across, then enlarged down", 8, 1, {W, K, K, K, K, K, K, K}, 2, 3, {Q, K, Q, K, Q, K}},
      {"beyond sixteen", 40, 1, oneIn40, 1, 1, {{6, 6, 6}}},
      {"transparency as white", 4, 2, {T, T, K, R, T, T, K, R}, 2, 1, {W, {100, 0, 0}}},
      {"partly transparent, across only", 4, 1, {T, T, T, K}, 1, 1, {{191, 191, 191}}},
      {"colour beyond its alpha", 2, 2, {P, P, P, P}, 1, 1, {W}},
  };
  for (const Case& c : cases) {
    Bitmap picture(c.fromW, c.fromH);
    for (size_t i = 0; i < c.from.size(); ++i) {
      const int x = int(i) % c.fromW, y = int(i) / c.fromW;
      paint(picture, x, y, x + 1, y + 1, c.from[i]);
    }
    const auto out = imaging.flatten(picture, c.toW, c.toH);
    ASSERT_TRUE(out) << c.what;
    ASSERT_EQ(out->width, c.toW) << c.what;
    ASSERT_EQ(out->height, c.toH) << c.what;
    for (size_t i = 0; i < c.to.size(); ++i) {
      const int x = int(i) % c.toW, y = int(i) / c.toW;
      EXPECT_TRUE(near(colourAt(*out, x, y), c.to[i], 1))
          << c.what << " at " << x << "," << y << ": " << colourAt(*out, x, y);
    }
  }
}

// Averaging equal pixels gives them back exactly, on white as well: along either axis or both, by
// two rows or across many, and in sizes that are and are not whole groups of eight pixels.
TEST(Flatten, AFlatPictureStaysExactlyFlat) {
  LinuxImaging imaging;
  struct Case {
    int fromW, fromH, toW, toH;
  } sizes[] = {{64, 20, 16, 4}, {100, 30, 50, 15}, {315, 210, 160, 107}, {100, 7, 37, 7}, {9, 40, 9, 13}};
  // Opaque, and half covered (premultiplied), which white shows through.
  struct Colour {
    Rgba from, to;
  } colours[] = {{{200, 100, 50}, {200, 100, 50}}, {{64, 32, 0, 128}, {191, 159, 127}}};
  for (const Case& c : sizes) {
    for (const Colour& colour : colours) {
      const auto out = imaging.flatten(solid(c.fromW, c.fromH, colour.from), c.toW, c.toH);
      ASSERT_TRUE(out) << c.fromW << "x" << c.fromH;
      for (int y = 0; y < c.toH; ++y) {
        for (int x = 0; x < c.toW; ++x) {
          ASSERT_TRUE(near(colourAt(*out, x, y), colour.to, 0))
              << c.fromW << "x" << c.fromH << " to " << c.toW << "x" << c.toH << " at " << x << "," << y
              << ": " << colourAt(*out, x, y) << " for " << colour.from;
        }
      }
    }
  }
}

// Halving a row of twenty different colours, each pixel of the result from its own pair: the
// even ones half covered, the odd ones whole. Wide enough to be averaged eight pixels at a time
// and the rest apart; on white, and under a drawing, where the half cover stays.
TEST(Flatten, EachAveragedPixelKeepsItsPlaceAndItsCover) {
  constexpr int kPixels = 20;
  auto colour = [](int i) { return Rgba{10 + 12 * i, 240 - 12 * i, 6 * i}; };
  // Three equal rows, reduced to one.
  Bitmap picture(2 * kPixels, 3);
  for (int i = 0; i < kPixels; ++i) {
    paint(picture, 2 * i, 0, 2 * i + 1, 3, colour(i));
    if (i % 2 == 1) paint(picture, 2 * i + 1, 0, 2 * i + 2, 3, colour(i));
  }
  const auto flat = LinuxImaging().flatten(picture, kPixels, 1);
  ASSERT_TRUE(flat);
  Canvas canvas(kPixels, 1, 1, 1);
  canvas.image(picture, {{0, 0}, {kPixels, 1}});
  const Bitmap drawn = canvas.picture();
  for (int i = 0; i < kPixels; ++i) {
    const Rgba c = colour(i);
    const Rgba onWhite = i % 2 ? c : Rgba{c.r / 2 + 128, c.g / 2 + 128, c.b / 2 + 128};
    const Rgba alone = i % 2 ? c : Rgba{c.r / 2, c.g / 2, c.b / 2, 128};
    EXPECT_TRUE(near(colourAt(*flat, i, 0), onWhite, 1)) << i << ": " << colourAt(*flat, i, 0);
    EXPECT_TRUE(near(colourAt(drawn, i, 0), alone, 1)) << i << ": " << colourAt(drawn, i, 0);
  }
}

// Cairo's good filter in one pass, as pictures were redrawn before strong reductions were averaged
// apart: the sharpness they must keep.
Bitmap drawnInOnePass(const Bitmap& picture, int width, int height) {
  Bitmap out(width, height);
  cairo_surface_t* target = cairo_image_surface_create_for_data(out.pixels.data(), CAIRO_FORMAT_RGB24, width,
                                                                height, int(out.stride()));
  cairo_surface_t* source =
      cairo_image_surface_create_for_data(const_cast<uint8_t*>(picture.pixels.data()), CAIRO_FORMAT_ARGB32,
                                          picture.width, picture.height, int(picture.stride()));
  cairo_t* cr = cairo_create(target);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, double(width) / picture.width, double(height) / picture.height);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(source);
  cairo_surface_destroy(target);
  return out;
}

// Text in two scripts and three sizes, thin rules and coloured boxes, drawn at scale 2 on a
// picture that is transparent where nothing was drawn.
Bitmap detailed(int width, int height) {
  Canvas canvas(width, height, 2, 2);
  using platform::native::TextStyle;
  const double w = width / 2.0;
  canvas.fill({{0, 0}, {w, 30}}, {0.93, 0.93, 0.95, 1});
  canvas.text("받은 편지함 — Inbox (5,000)", TextStyle{13, true}, {12, 7});
  for (int i = 0; i < 8; ++i) {
    const double y = 36 + i * 22;
    if (i % 3 == 1) canvas.fill({{0, y}, {w, 22}}, {0.2, 0.45, 0.9, 1});
    const platform::native::Rgba ink =
        i % 3 == 1 ? platform::native::Rgba{1, 1, 1, 1} : platform::native::Rgba{};
    canvas.text("김민준  주간 회의록 공유드립니다", TextStyle{i % 2 ? 11.0 : 13.0, false, false, ink},
                {12, y + 3});
    canvas.text("Quarterly report draft · 오전 " + std::to_string(i + 1) + ":15",
                TextStyle{10, false, false, ink}, {w / 2, y + 4});
    canvas.line({0, y + 21.5}, {w, y + 21.5}, {0.8, 0.8, 0.8, 1}, 0.5);
  }
  return canvas.picture();
}

double meanDifference(const Bitmap& a, const Bitmap& b) {
  double sum = 0;
  size_t channels = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    if (i % 4 == 3) continue;
    sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    ++channels;
  }
  return sum / double(channels);
}

TEST(Flatten, AStrongReductionIsAsSharpAsCairoDrawingItInOnePass) {
  LinuxImaging imaging;
  const Bitmap picture = detailed(1260, 440);
  struct Case {
    int width, height;
  };
  // A scale-2 window's shot (by 1.97), the recogniser's reduction to 1800 of a 2520-wide picture
  // (by 1.4), and a contact sheet's tile (by 4.2).
  for (const Case c : {Case{640, 223}, Case{900, 314}, Case{300, 105}}) {
    const auto out = imaging.flatten(picture, c.width, c.height);
    ASSERT_TRUE(out) << c.width;
    ASSERT_EQ(out->width, c.width);
    ASSERT_EQ(out->height, c.height);
    for (size_t i = 3; i < out->pixels.size(); i += 4) ASSERT_EQ(out->pixels[i], 255) << c.width << " " << i;
    EXPECT_LE(meanDifference(*out, drawnInOnePass(picture, c.width, c.height)), 2.0) << c.width;
  }
}

// Drawing a picture smaller, as contact sheets and marked pictures do, averages it the same way,
// by the size it takes in pixels, not in the drawing's units.
TEST(Flatten, DrawingAPictureSmallerAveragesItAsWell) {
  Bitmap picture = solid(80, 2, {0, 0, 0});
  paint(picture, 2, 0, 3, 2, {255, 255, 255});
  Canvas canvas(2, 1, 2, 1);
  canvas.image(picture, {{0, 0}, {1, 1}});
  const Bitmap out = canvas.picture();
  EXPECT_TRUE(near(colourAt(out, 0, 0), {6, 6, 6}, 1)) << colourAt(out, 0, 0);
  EXPECT_TRUE(near(colourAt(out, 1, 0), {0, 0, 0}, 1)) << colourAt(out, 1, 0);
}

TEST(Flatten, RefusesSizesItCannotMake) {
  LinuxImaging imaging;
  const Bitmap picture = quarters(10, 10);
  EXPECT_FALSE(imaging.flatten(picture, 0, 10));
  EXPECT_FALSE(imaging.flatten(picture, 10, -1));
  EXPECT_FALSE(imaging.flatten(picture, 40000, 10));
  EXPECT_FALSE(imaging.flatten(Bitmap(), 10, 10));
  EXPECT_FALSE(imaging.flatten(Bitmap(0, 7), 10, 10));
}

}  // namespace imaging_test
