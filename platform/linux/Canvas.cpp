#include "platform/linux/Canvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <utility>

#include "platform/linux/Averaging.h"

namespace platform::native {

namespace {

constexpr double kPango = PANGO_SCALE;
constexpr std::string_view kEllipsis = "…";

void roundedRect(cairo_t* cr, const ax::Rect& r, double radius) {
  radius = std::min({radius, r.size.width / 2, r.size.height / 2});
  if (radius <= 0) {
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    return;
  }
  const double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void source(cairo_t* cr, Rgba c) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

}  // namespace

struct Canvas::Impl {
  Bitmap bitmap;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  PangoLayout* layout = nullptr;
  PangoFontDescription* font = nullptr;

  void set(std::string_view text, const TextStyle& style) {
    pango_font_description_set_absolute_size(font, style.size * kPango);
    pango_font_description_set_weight(
        font, style.bold ? PANGO_WEIGHT_BOLD : style.medium ? PANGO_WEIGHT_MEDIUM : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.data(), int(text.size()));
  }

  // Byte offsets where the characters (grapheme clusters) of the layout's text start, and its end.
  std::vector<size_t> boundaries(std::string_view text) {
    int n = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &n);
    std::vector<size_t> out;
    size_t byte = 0;
    for (int i = 0; i < n; ++i) {
      if (attrs[i].is_cursor_position || i == n - 1) out.push_back(byte);
      if (byte >= text.size()) break;
      byte = size_t(g_utf8_next_char(text.data() + byte) - text.data());
    }
    return out;
  }
};

Canvas::Canvas(int width, int height, double scaleX, double scaleY) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.bitmap = Bitmap(width, height);
  m.surface = m.bitmap.empty()
                  ? cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0)
                  : cairo_image_surface_create_for_data(m.bitmap.pixels.data(), CAIRO_FORMAT_ARGB32, m.bitmap.width,
                                                        m.bitmap.height, int(m.bitmap.stride()));
  m.cr = cairo_create(m.surface);
  cairo_scale(m.cr, scaleX, scaleY);
  m.layout = pango_cairo_create_layout(m.cr);
  pango_layout_set_single_paragraph_mode(m.layout, TRUE);
  // Without hinting, text keeps its proportions at every scale, so one window drawn at two
  // scales shows the same lines at the same fractions of the picture.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(pango_layout_get_context(m.layout), options);
  cairo_font_options_destroy(options);
  pango_layout_context_changed(m.layout);
  m.font = pango_font_description_from_string(kFontFamily);
}

Canvas::~Canvas() {
  Impl& m = *impl_;
  pango_font_description_free(m.font);
  g_object_unref(m.layout);
  cairo_destroy(m.cr);
  cairo_surface_destroy(m.surface);
}

void Canvas::save() {
  cairo_save(impl_->cr);
}

void Canvas::restore() {
  cairo_restore(impl_->cr);
}

void Canvas::clip(const ax::Rect& rect, double radius) {
  roundedRect(impl_->cr, rect, radius);
  cairo_clip(impl_->cr);
}

void Canvas::fill(const ax::Rect& rect, Rgba colour, double radius) {
  cairo_t* cr = impl_->cr;
  roundedRect(cr, rect, radius);
  source(cr, colour);
  cairo_fill(cr);
}

void Canvas::stroke(const ax::Rect& rect, Rgba colour, double lineWidth, double radius) {
  cairo_t* cr = impl_->cr;
  // The line runs inside the rectangle, so the rectangle's clip does not halve it.
  const double in = lineWidth / 2;
  roundedRect(cr, {{rect.origin.x + in, rect.origin.y + in}, {rect.size.width - lineWidth, rect.size.height - lineWidth}},
              radius);
  source(cr, colour);
  cairo_set_line_width(cr, lineWidth);
  cairo_stroke(cr);
}

void Canvas::fillCircle(ax::Point centre, double radius, Rgba colour) {
  cairo_t* cr = impl_->cr;
  cairo_new_sub_path(cr);
  cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * M_PI);
  source(cr, colour);
  cairo_fill(cr);
}

void Canvas::strokeCircle(ax::Point centre, double radius, Rgba colour, double lineWidth) {
  cairo_t* cr = impl_->cr;
  cairo_new_sub_path(cr);
  cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * M_PI);
  source(cr, colour);
  cairo_set_line_width(cr, lineWidth);
  cairo_stroke(cr);
}

void Canvas::line(ax::Point from, ax::Point to, Rgba colour, double lineWidth) {
  cairo_t* cr = impl_->cr;
  cairo_move_to(cr, from.x, from.y);
  cairo_line_to(cr, to.x, to.y);
  source(cr, colour);
  cairo_set_line_width(cr, lineWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
}

void Canvas::polyline(const std::vector<ax::Point>& points, Rgba colour, double lineWidth) {
  if (points.empty()) return;
  cairo_t* cr = impl_->cr;
  cairo_new_path(cr);
  for (const ax::Point& p : points) cairo_line_to(cr, p.x, p.y);
  source(cr, colour);
  cairo_set_line_width(cr, lineWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

void Canvas::fillPolygon(const std::vector<ax::Point>& points, Rgba colour) {
  if (points.empty()) return;
  cairo_t* cr = impl_->cr;
  cairo_new_path(cr);
  for (const ax::Point& p : points) cairo_line_to(cr, p.x, p.y);
  cairo_close_path(cr);
  source(cr, colour);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
}

void Canvas::outline(const ax::Rect& rect, Rgba colour, double lineWidth, const std::vector<double>& dashes) {
  cairo_t* cr = impl_->cr;
  cairo_new_path(cr);
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  source(cr, colour);
  cairo_set_line_width(cr, lineWidth);
  cairo_set_dash(cr, dashes.data(), int(dashes.size()), 0);
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
}

void Canvas::image(const Bitmap& picture, const ax::Rect& where) {
  if (picture.empty() || !(where.size.width > 0) || !(where.size.height > 0)) return;
  cairo_t* cr = impl_->cr;
  // A strong reduction is averaged first, by the size the picture takes in pixels.
  double deviceWidth = where.size.width, deviceHeight = where.size.height;
  cairo_user_to_device_distance(cr, &deviceWidth, &deviceHeight);
  const std::optional<Bitmap> averaged =
      averagedForDrawing(picture, std::fabs(deviceWidth), std::fabs(deviceHeight));
  const Bitmap& drawn = averaged ? *averaged : picture;
  // Cairo only reads the source; it wants a mutable pointer all the same.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(const_cast<uint8_t*>(drawn.pixels.data()), CAIRO_FORMAT_ARGB32,
                                          drawn.width, drawn.height, int(drawn.stride()));
  cairo_save(cr);
  cairo_rectangle(cr, where.origin.x, where.origin.y, where.size.width, where.size.height);
  cairo_clip(cr);
  cairo_translate(cr, where.origin.x, where.origin.y);
  cairo_scale(cr, where.size.width / drawn.width, where.size.height / drawn.height);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}

ax::Rect Canvas::ink(std::string_view text, const TextStyle& style) {
  impl_->set(text, style);
  PangoRectangle ink;
  pango_layout_get_extents(impl_->layout, &ink, nullptr);
  const double baseline = pango_layout_get_baseline(impl_->layout) / kPango;
  return {{ink.x / kPango, ink.y / kPango - baseline}, {ink.width / kPango, ink.height / kPango}};
}

void Canvas::textOnBaseline(std::string_view text, const TextStyle& style, ax::Point at) {
  Impl& m = *impl_;
  m.set(text, style);
  const double baseline = pango_layout_get_baseline(m.layout) / kPango;
  source(m.cr, style.colour);
  cairo_move_to(m.cr, at.x, at.y - baseline);
  pango_cairo_show_layout(m.cr, m.layout);
}

bool Canvas::ok() const {
  return cairo_status(impl_->cr) == CAIRO_STATUS_SUCCESS;
}

ax::Size Canvas::measure(std::string_view text, const TextStyle& style) {
  impl_->set(text, style);
  PangoRectangle logical;
  pango_layout_get_extents(impl_->layout, nullptr, &logical);
  return {logical.width / kPango, logical.height / kPango};
}

std::string Canvas::fit(std::string_view text, const TextStyle& style, double width) {
  if (measure(text, style).width <= width) return std::string(text);
  const std::vector<size_t> starts = impl_->boundaries(text);
  auto cut = [&](size_t characters) {
    std::string s(text.substr(0, starts[characters]));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s.append(kEllipsis);
  };
  // The most characters that still fit with the ellipsis; none fit when even it alone does not.
  size_t lo = 0, hi = starts.size() - 1;
  if (measure(cut(0), style).width > width) return {};
  while (lo + 1 < hi) {
    const size_t mid = (lo + hi) / 2;
    (measure(cut(mid), style).width <= width ? lo : hi) = mid;
  }
  return cut(lo);
}

DrawnLine Canvas::text(std::string_view text, const TextStyle& style, ax::Point at) {
  Impl& m = *impl_;
  m.set(text, style);
  PangoRectangle ink;
  pango_layout_get_extents(m.layout, &ink, nullptr);
  source(m.cr, style.colour);
  cairo_move_to(m.cr, at.x, at.y);
  pango_cairo_show_layout(m.cr, m.layout);

  DrawnLine out;
  out.text = std::string(text);
  if (ink.width <= 0 || ink.height <= 0) return out;
  out.ink = {{at.x + ink.x / kPango, at.y + ink.y / kPango}, {ink.width / kPango, ink.height / kPango}};
  int n = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(m.layout, &n);
  const std::vector<size_t> starts = m.boundaries(text);
  // Log attributes count characters, not bytes; walk both along.
  size_t character = 0;
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    bool white = true;
    for (size_t b = starts[i]; b < starts[i + 1]; b = size_t(g_utf8_next_char(text.data() + b) - text.data())) {
      white = white && int(character) < n && attrs[character].is_white;
      ++character;
    }
    if (white) continue;
    PangoRectangle pos;
    pango_layout_index_to_pos(m.layout, int(starts[i]), &pos);
    const double x = std::min(pos.x, pos.x + pos.width) / kPango;
    out.characters.push_back(
        {starts[i], starts[i + 1], {{at.x + x, out.ink.origin.y}, {std::abs(pos.width) / kPango, out.ink.size.height}}});
  }
  return out;
}

Bitmap Canvas::picture() const& {
  cairo_surface_flush(impl_->surface);
  return impl_->bitmap;
}

Bitmap Canvas::picture() && {
  cairo_surface_flush(impl_->surface);
  return std::move(impl_->bitmap);
}

}  // namespace platform::native
