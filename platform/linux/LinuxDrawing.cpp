#include "platform/linux/LinuxDrawing.h"

#include "platform/linux/Canvas.h"
#include "platform/linux/LinuxImaging.h"

namespace platform::native {

namespace {

Rgba rgba(Colour c) {
  return Rgba{c.r, c.g, c.b, c.a};
}

TextStyle style(const Font& font, Colour colour = {}) {
  TextStyle s;
  s.size = font.size;
  s.bold = font.weight == Font::Weight::kBold;
  s.medium = font.weight == Font::Weight::kMedium;
  s.colour = rgba(colour);
  return s;
}

class CanvasPainting final : public Painting {
 public:
  CanvasPainting(int width, int height) : canvas_(width, height, 1, 1), width_(width), height_(height) {}

  void fill(Colour colour) override { canvas_.fill({{0, 0}, {double(width_), double(height_)}}, rgba(colour)); }
  void image(const Bitmap& picture, const ax::Rect& where) override { canvas_.image(picture, where); }
  void fillRoundedRect(const ax::Rect& rect, double radius, Colour colour) override {
    canvas_.fill(rect, rgba(colour), radius);
  }
  void strokeRect(const ax::Rect& rect, Colour colour, double lineWidth, const std::vector<double>& dashes) override {
    canvas_.outline(rect, rgba(colour), lineWidth, dashes);
  }
  void strokeCircle(ax::Point centre, double radius, Colour colour, double lineWidth) override {
    canvas_.strokeCircle(centre, radius, rgba(colour), lineWidth);
  }
  void polyline(const std::vector<ax::Point>& points, Colour colour, double lineWidth) override {
    canvas_.polyline(points, rgba(colour), lineWidth);
  }
  void fillPolygon(const std::vector<ax::Point>& points, Colour colour) override {
    canvas_.fillPolygon(points, rgba(colour));
  }
  InkBounds measure(std::string_view text, const Font& font) override {
    const ax::Rect r = canvas_.ink(text, style(font));
    return {r.origin.x, r.origin.y, r.size.width, r.size.height};
  }
  void text(std::string_view text, const Font& font, Colour colour, ax::Point baseline) override {
    canvas_.textOnBaseline(text, style(font, colour), baseline);
  }
  std::string fit(std::string_view text, const Font& font, double width) override {
    return canvas_.fit(text, style(font), width);
  }
  std::optional<Bitmap> picture() override {
    if (!canvas_.ok()) return std::nullopt;
    return canvas_.picture();
  }

 private:
  Canvas canvas_;
  int width_, height_;
};

}  // namespace

std::unique_ptr<Painting> LinuxDrawing::start(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return nullptr;
  return std::make_unique<CanvasPainting>(width, height);
}

}  // namespace platform::native
