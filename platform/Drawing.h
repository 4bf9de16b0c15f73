// Drawing a new picture: filled and stroked shapes, other pictures stretched into place, and lines
// of text in the system's font, measured by their ink. Coordinates are pixels of the picture,
// origin at its top-left corner, y downward.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Bitmap.h"

namespace platform {

struct Colour {
  double r = 0, g = 0, b = 0, a = 1;
};

struct Font {
  enum class Weight { kRegular, kMedium, kBold };
  double size = 13;  // pixels
  Weight weight = Weight::kRegular;
};

// The ink of a line of text, relative to the start of its baseline (y upward is negative).
struct InkBounds {
  double x = 0, y = 0, width = 0, height = 0;
};

class Painting {
 public:
  virtual ~Painting() = default;
  // Paints the whole picture.
  virtual void fill(Colour colour) = 0;
  // `picture` stretched over `where`, smoothly interpolated, over what lies beneath.
  virtual void image(const Bitmap& picture, const ax::Rect& where) = 0;
  virtual void fillRoundedRect(const ax::Rect& rect, double radius, Colour colour) = 0;
  // The rectangle's outline centred on its edges; `dashes` alternate drawn and blank lengths from
  // phase 0, none: a solid line.
  virtual void strokeRect(const ax::Rect& rect, Colour colour, double lineWidth, const std::vector<double>& dashes) = 0;
  virtual void strokeCircle(ax::Point centre, double radius, Colour colour, double lineWidth) = 0;
  // The line through `points` in order, with round caps and round joins.
  virtual void polyline(const std::vector<ax::Point>& points, Colour colour, double lineWidth) = 0;
  // The closed polygon through `points`, filled with the non-zero winding rule.
  virtual void fillPolygon(const std::vector<ax::Point>& points, Colour colour) = 0;
  virtual InkBounds measure(std::string_view text, const Font& font) = 0;
  // `text` on one line starting at `baseline` (the left end of its baseline).
  virtual void text(std::string_view text, const Font& font, Colour colour, ax::Point baseline) = 0;
  // `text` whole when it is no wider than `width`, else cut after a whole character and ended with
  // "…"; empty when not even that fits.
  virtual std::string fit(std::string_view text, const Font& font, double width) = 0;
  // The picture drawn so far; nothing when drawing failed on the way.
  virtual std::optional<Bitmap> picture() = 0;
};

class Drawing {
 public:
  virtual ~Drawing() = default;
  // A transparent picture of width × height pixels to draw on; nothing when a side is below 1 or
  // beyond what the drawing library holds.
  virtual std::unique_ptr<Painting> start(int width, int height) = 0;
};

}  // namespace platform
