// Drawing with Cairo and text with Pango in a CJK font, onto a picture that becomes a Bitmap, with
// the place of every line and character drawn, so a caller can tell what a picture shows.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Bitmap.h"

namespace platform::native {

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
};

struct TextStyle {
  double size = 13;  // user units
  bool bold = false;
  bool medium = false;  // between regular and bold; bold wins
  Rgba colour;
};

// One line of text as drawn, in user units.
struct DrawnLine {
  struct Character {
    size_t begin = 0, end = 0;  // bytes of the text
    ax::Rect box;               // the character's advance across the line's ink height
  };
  std::string text;
  ax::Rect ink;  // the ink's box; empty for a line of only white space
  std::vector<Character> characters;  // those with ink of their own, white space left out
};

// The font family every picture is drawn in: one that has Hangul and Latin letters alike.
inline constexpr const char* kFontFamily = "Noto Sans CJK KR";

class Canvas {
 public:
  // A transparent picture of width × height pixels; a user unit is scaleX by scaleY pixels.
  // Sizes below 1 make a canvas that draws nothing and yields an empty picture.
  Canvas(int width, int height, double scaleX, double scaleY);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Drawing until the matching restore() stays inside every rectangle clipped since the save().
  void save();
  void restore();
  void clip(const ax::Rect& rect, double radius = 0);

  void fill(const ax::Rect& rect, Rgba colour, double radius = 0);
  void stroke(const ax::Rect& rect, Rgba colour, double lineWidth, double radius = 0);
  void fillCircle(ax::Point centre, double radius, Rgba colour);
  void strokeCircle(ax::Point centre, double radius, Rgba colour, double lineWidth);
  void line(ax::Point from, ax::Point to, Rgba colour, double lineWidth);
  // Through `points` in order, round caps and joins.
  void polyline(const std::vector<ax::Point>& points, Rgba colour, double lineWidth);
  // Closed through `points`, non-zero winding.
  void fillPolygon(const std::vector<ax::Point>& points, Rgba colour);
  // The outline centred on the rectangle's edges; `dashes` drawn and blank lengths from phase 0.
  void outline(const ax::Rect& rect, Rgba colour, double lineWidth, const std::vector<double>& dashes);
  // `picture` stretched over `where`, smoothly, over what lies beneath.
  void image(const Bitmap& picture, const ax::Rect& where);

  // The ink of `text` on one line, relative to the left end of its baseline.
  ax::Rect ink(std::string_view text, const TextStyle& style);
  // Draws `text` on one line from the left end of its baseline.
  void textOnBaseline(std::string_view text, const TextStyle& style, ax::Point baseline);

  // The logical size of `text` set on one line.
  ax::Size measure(std::string_view text, const TextStyle& style);
  // `text` whole when it fits `width`, else cut after a whole character and ended with "…"; empty
  // when not even that fits.
  std::string fit(std::string_view text, const TextStyle& style, double width);
  // Draws `text` on one line, the top-left corner of its logical box at `at`.
  DrawnLine text(std::string_view text, const TextStyle& style, ax::Point at);

  // The picture drawn so far.
  Bitmap picture() const&;
  // The same, handed over without a copy by a canvas that draws no more: a scale-2 window's
  // picture is 17 MB.
  Bitmap picture() &&;
  // Whether every drawing so far succeeded.
  bool ok() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::native
