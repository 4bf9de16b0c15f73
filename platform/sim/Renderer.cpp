#include "platform/sim/Renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/Utf8.h"
#include "platform/linux/Canvas.h"

namespace platform::sim {

namespace {

using native::Rgba;
using native::TextStyle;
using Kind = Sketch::Kind;
using Tone = Sketch::Tone;

// A title bar's height; a window whose own controls reach into it draws its title itself.
constexpr double kTitleBand = 28;
constexpr double kCorner = 10;
// Characters advance several times this share of their font's size; only those of little or no
// width of their own (zero-width spaces, joiners, combining marks, hair spaces) advance less. A line
// is laid out up to as many characters (UTF-16 units) as its box holds at this width, at least
// kFewestLaidOut, and ends in kCutMark when cut there.
constexpr double kThinnestAdvance = 1.0 / 16;
constexpr double kFewestLaidOut = 256;
constexpr std::string_view kCutMark = "…";

constexpr Rgba kInk{0.11, 0.11, 0.12};
constexpr Rgba kFaint{0.52, 0.52, 0.55};
constexpr Rgba kLinkBlue{0.0, 0.36, 0.80};
constexpr Rgba kAccent{0.0, 0.48, 1.0};
constexpr Rgba kWindowGrey{0.94, 0.94, 0.94};
constexpr Rgba kEdge{0.72, 0.72, 0.72};
constexpr Rgba kWhite{1, 1, 1};
constexpr Rgba kSelection{0.80, 0.87, 0.98};
constexpr Rgba kImageGrey{0.86, 0.86, 0.88};
constexpr Rgba kTrack{0.90, 0.90, 0.90};
constexpr Rgba kWindowButtons[] = {{1.0, 0.37, 0.34}, {1.0, 0.74, 0.18}, {0.16, 0.79, 0.25}, {0.16, 0.79, 0.25}};
constexpr std::string_view kWindowButtonRoles[] = {"AXCloseButton", "AXMinimizeButton", "AXZoomButton",
                                                   "AXFullScreenButton"};

bool isEmpty(const ax::Rect& r) {
  return !(r.size.width > 0 && r.size.height > 0);
}

ax::Rect intersect(const ax::Rect& a, const ax::Rect& b) {
  const double x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
  const double x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const double y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
  return {{x0, y0}, {std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)}};
}

bool inside(const ax::Rect& inner, const ax::Rect& outer) {
  // Ink may touch a frame's edge within rounding.
  constexpr double e = 1e-6;
  return inner.origin.x >= outer.origin.x - e && inner.origin.y >= outer.origin.y - e &&
         inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width + e &&
         inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height + e;
}

std::string textOf(const ax::Value* v) {
  if (!v) return {};
  if (const auto* s = v->get<std::string>()) return *s;
  if (const auto* s = v->get<ax::AttributedText>()) return s->text;
  return {};
}

std::optional<double> numberOf(const ax::Value* v) {
  if (!v) return std::nullopt;
  if (const auto* b = v->get<bool>()) return *b ? 1.0 : 0.0;
  if (const auto* i = v->get<int64_t>()) return double(*i);
  if (const auto* d = v->get<double>()) return *d;
  return std::nullopt;
}

bool isOn(const ax::Value* v) {
  return numberOf(v).value_or(0) == 1;
}

// One dot for each character: a secret's length shows, never its letters.
std::string dots(std::string_view secret) {
  std::string out;
  for (unsigned char c : secret) {
    if ((c & 0xC0) != 0x80) out += "•";
  }
  return out;
}

struct Walker {
  World& world;
  const World::App& app;
  const World::Window& window;
  Sketch& out;

  const ax::Value* attribute(const World::Node& n, std::string_view name) const {
    const std::optional<uint32_t> id = world.names.find(name);
    if (!id) return nullptr;
    for (const auto& [key, value] : n.attributes) {
      if (key == *id) return &value;
    }
    return nullptr;
  }

  void add(Kind kind, const ax::Rect& frame, const ax::Rect& clip, std::string text = {}, Tone tone = Tone::kBody) {
    Sketch::Piece& p = out.pieces.emplace_back();
    p.kind = kind;
    p.frame = frame;
    p.clip = clip;
    p.text = std::move(text);
    p.tone = tone;
  }

  // Adds what `n` shows itself and returns the tone its texts lend to the texts inside it.
  Tone show(const World::Node& n, const ax::Rect& frame, const ax::Rect& clip, Tone tone) {
    const std::string role = n.role.value_or("");
    const std::string title = n.rare().title.value_or("");
    const ax::Value* value = attribute(n, "AXValue");
    const std::string subrole = textOf(attribute(n, "AXSubrole"));
    if (role == "AXButton") {
      for (size_t i = 0; i < std::size(kWindowButtonRoles); ++i) {
        if (subrole == kWindowButtonRoles[i]) {
          add(Kind::kWindowButton, frame, clip);
          out.pieces.back().level = double(i);
          return tone;
        }
      }
      add(Kind::kButton, frame, clip, title);
    } else if (role == "AXPopUpButton" || role == "AXMenuButton") {
      const std::string shown = textOf(value);
      add(Kind::kPopUp, frame, clip, shown.empty() ? title : shown);
    } else if (role == "AXCheckBox" || role == "AXRadioButton") {
      add(role == "AXCheckBox" ? Kind::kCheckBox : Kind::kRadio, frame, clip, title);
      out.pieces.back().on = isOn(value);
    } else if (role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox") {
      const std::string shown = textOf(value);
      if (subrole == "AXSecureTextField") {
        add(Kind::kField, frame, clip, dots(shown));
      } else if (shown.empty()) {
        add(Kind::kField, frame, clip, textOf(attribute(n, "AXPlaceholderValue")), Tone::kPlaceholder);
      } else {
        add(Kind::kField, frame, clip, shown);
      }
      out.pieces.back().multiline = role == "AXTextArea";
    } else if (role == "AXStaticText") {
      const std::string shown = textOf(value);
      add(Kind::kText, frame, clip, shown.empty() ? title : shown, tone);
    } else if (role == "AXHeading" || role == "AXLink") {
      // Their texts usually sit in static texts inside them, which take on their look.
      const Tone own = role == "AXLink" ? Tone::kLink : numberOf(value).value_or(1) <= 1 ? Tone::kHeading : Tone::kSubheading;
      if (n.children.empty()) add(Kind::kText, frame, clip, title, own);
      return own;
    } else if (role == "AXCell") {
      if (n.children.empty()) add(Kind::kText, frame, clip, textOf(value), tone);
    } else if (role == "AXMenuBarItem" || role == "AXMenuItem") {
      add(Kind::kText, frame, clip, title, tone);
    } else if (role == "AXRow") {
      add(Kind::kRow, frame, clip);
      out.pieces.back().on = isOn(attribute(n, "AXSelected"));
    } else if (role == "AXSlider") {
      const double low = numberOf(attribute(n, "AXMinValue")).value_or(0);
      const double high = numberOf(attribute(n, "AXMaxValue")).value_or(100);
      const double at = numberOf(value).value_or(low);
      add(Kind::kSlider, frame, clip);
      out.pieces.back().level = high > low ? std::clamp((at - low) / (high - low), 0.0, 1.0) : 0;
    } else if (role == "AXImage" || role == "AXDockItem") {
      add(Kind::kImage, frame, clip);
    } else if (role == "AXScrollBar") {
      add(Kind::kScrollBar, frame, clip);
    }
    return tone;
  }

  // Every frame clips what lies inside it, as in hit tests, so what shows is what a click reaches.
  void visit(uint64_t id, ax::Rect clip, Tone tone) {
    const World::Node& n = app.nodes[id];
    if (!n.alive) return;
    std::optional<ax::Rect> frame = world.frameOf(app, n);
    if (frame) {
      frame->origin = {frame->origin.x - window.frame.origin.x, frame->origin.y - window.frame.origin.y};
      if (isEmpty(intersect(*frame, clip))) return;
      tone = show(n, *frame, clip, tone);
      clip = intersect(clip, *frame);
    }
    for (uint64_t child : n.children) visit(child, clip, tone);
  }

  void run() {
    out.size = window.frame.size;
    const ax::Rect whole{{0, 0}, window.frame.size};
    const World::Node& root = app.nodes[window.root];
    bool ownTitle = window.title && !window.title->empty();
    for (uint64_t child : root.children) {
      const World::Node& c = app.nodes[child];
      std::optional<ax::Rect> f = c.alive ? world.frameOf(app, c) : std::nullopt;
      if (f && f->origin.y - window.frame.origin.y < kTitleBand) ownTitle = false;
    }
    add(Kind::kWindow, whole, whole, ownTitle ? *window.title : std::string(), Tone::kTitle);
    for (uint64_t child : root.children) visit(child, whole, Tone::kBody);
    for (const ScenePaint& paint : window.paint) {
      if (paint.on && !app.nodes[paint.on->node].alive) continue;
      add(Kind::kText, paint.frame, whole, paint.text);
      out.pieces.back().size = paint.size;
    }
  }
};

TextStyle styleOf(Tone tone, double size) {
  TextStyle s;
  switch (tone) {
    case Tone::kBody:
      break;
    case Tone::kHeading:
      s.size = 20;
      s.bold = true;
      break;
    case Tone::kSubheading:
      s.size = 16;
      s.bold = true;
      break;
    case Tone::kLink:
      s.colour = kLinkBlue;
      break;
    case Tone::kPlaceholder:
      s.colour = kFaint;
      break;
    case Tone::kTitle:
      s.bold = true;
      break;
  }
  if (size > 0) s.size = size;
  return s;
}

ax::Rect inset(const ax::Rect& r, double dx, double dy) {
  return {{r.origin.x + dx, r.origin.y + dy}, {std::max(0.0, r.size.width - 2 * dx), std::max(0.0, r.size.height - 2 * dy)}};
}

struct Painter {
  native::Canvas& canvas;
  const Sketch& sketch;
  std::vector<platform::Observation>& lines;
  size_t& laidOut;

  TextBox fractions(const ax::Rect& r) const {
    const double w = sketch.size.width, h = sketch.size.height;
    return {r.origin.x / w, 1 - (r.origin.y + r.size.height) / h, r.size.width / w, r.size.height / h};
  }

  // Lines of `text` (split at line feeds) in `box`, each cut to fit its width: the block centred
  // vertically, or from the top; each line from the left, or centred. Only what can show is laid
  // out: the lines that reach into the piece's clip, each at most as many characters as its box
  // holds at kThinnestAdvance, so that a huge text costs no more than a box's worth.
  void write(const Sketch::Piece& piece, const ax::Rect& box, bool centred, bool fromTop) {
    if (piece.text.empty()) return;
    const TextStyle style = styleOf(piece.tone, piece.size);
    const size_t count = 1 + size_t(std::count(piece.text.begin(), piece.text.end(), '\n'));
    const double lineHeight = canvas.measure("Ag", style).height;
    // Ink strays less than a line beyond its line's box.
    const double top = piece.clip.origin.y - 2 * lineHeight;
    const double bottom = piece.clip.origin.y + piece.clip.size.height + lineHeight;
    double y = fromTop ? box.origin.y : box.origin.y + (box.size.height - lineHeight * double(count)) / 2;
    for (size_t at = 0; y <= bottom; y += lineHeight) {
      const size_t end = piece.text.find('\n', at);
      std::string_view part = std::string_view(piece.text).substr(at, end - at);
      if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
      if (y >= top) line(piece, style, part, {{box.origin.x, y}, {box.size.width, lineHeight}}, centred);
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }

  // One line of `piece` in `box`, cut to fit its width.
  void line(const Sketch::Piece& piece, const TextStyle& style, std::string_view text, const ax::Rect& box,
            bool centred) {
    const double most = std::max(kFewestLaidOut, std::ceil(box.size.width / (style.size * kThinnestAdvance)));
    const std::string_view head = utf16Slice(text, 0, int64_t(most));
    const std::string laid =
        head.size() < text.size() ? std::string(head).append(kCutMark) : std::string(text);
    laidOut += laid.size();
    const std::string shown = canvas.fit(laid, style, box.size.width);
    const double x =
        centred ? box.origin.x + (box.size.width - canvas.measure(shown, style).width) / 2 : box.origin.x;
    native::DrawnLine drawn = canvas.text(shown, style, {x, box.origin.y});
    if (isEmpty(drawn.ink)) return;
    if (piece.tone == Tone::kLink) {
      const double under = drawn.ink.origin.y + drawn.ink.size.height + 1.5;
      canvas.line({drawn.ink.origin.x, under}, {drawn.ink.origin.x + drawn.ink.size.width, under},
                  style.colour, 1);
    }
    // A line cut by a frame above it may or may not be read; only whole lines count as drawn.
    if (!inside(drawn.ink, piece.clip)) return;
    platform::Observation& o = lines.emplace_back();
    o.text = std::move(drawn.text);
    o.confidence = 1;
    o.box = fractions(drawn.ink);
    for (const auto& c : drawn.characters) o.characters.push_back({c.begin, c.end, fractions(c.box)});
  }

  void draw(const Sketch::Piece& p) {
    const ax::Rect& f = p.frame;
    const double midY = f.origin.y + f.size.height / 2;
    switch (p.kind) {
      case Kind::kWindow:
        canvas.fill(f, kWindowGrey);
        canvas.stroke(f, kEdge, 1, kCorner);
        write(p, {f.origin, {f.size.width, std::min(kTitleBand, f.size.height)}}, true, false);
        break;
      case Kind::kButton:
        canvas.fill(f, kWhite, 5);
        canvas.stroke(f, kEdge, 1, 5);
        write(p, inset(f, 6, 0), true, false);
        break;
      case Kind::kWindowButton: {
        const double r = std::min(f.size.width, f.size.height) / 2;
        canvas.fillCircle({f.origin.x + f.size.width / 2, midY}, r, kWindowButtons[size_t(p.level) % 4]);
        break;
      }
      case Kind::kPopUp: {
        canvas.fill(f, kWhite, 5);
        canvas.stroke(f, kEdge, 1, 5);
        const double x = f.origin.x + f.size.width - 12;
        canvas.line({x - 4, midY - 2}, {x, midY + 2}, kInk, 1.5);
        canvas.line({x, midY + 2}, {x + 4, midY - 2}, kInk, 1.5);
        write(p, {{f.origin.x + 8, f.origin.y}, {std::max(0.0, f.size.width - 28), f.size.height}}, false, false);
        break;
      }
      case Kind::kField:
        canvas.fill(f, kWhite, 3);
        canvas.stroke(f, kEdge, 1, 3);
        write(p, inset(f, 5, p.multiline ? 4 : 0), false, p.multiline);
        break;
      case Kind::kCheckBox:
      case Kind::kRadio: {
        const ax::Rect mark{{f.origin.x, midY - 7}, {14, 14}};
        const ax::Point centre{f.origin.x + 7, midY};
        if (p.kind == Kind::kCheckBox) {
          canvas.fill(mark, p.on ? kAccent : kWhite, 3);
          if (!p.on) canvas.stroke(mark, kEdge, 1, 3);
          if (p.on) {
            canvas.line({f.origin.x + 3.5, midY}, {f.origin.x + 6, midY + 3}, kWhite, 2);
            canvas.line({f.origin.x + 6, midY + 3}, {f.origin.x + 10.5, midY - 3.5}, kWhite, 2);
          }
        } else {
          canvas.fillCircle(centre, 7, p.on ? kAccent : kWhite);
          if (p.on) canvas.fillCircle(centre, 3, kWhite);
          if (!p.on) canvas.strokeCircle(centre, 6.5, kEdge, 1);
        }
        write(p, {{f.origin.x + 20, f.origin.y}, {std::max(0.0, f.size.width - 20), f.size.height}}, false, false);
        break;
      }
      case Kind::kRow:
        if (p.on) canvas.fill(f, kSelection);
        break;
      case Kind::kSlider: {
        const double x0 = f.origin.x + 8, x1 = f.origin.x + f.size.width - 8;
        canvas.line({x0, midY}, {x1, midY}, kEdge, 3);
        const ax::Point knob{x0 + p.level * std::max(0.0, x1 - x0), midY};
        canvas.fillCircle(knob, std::min(7.0, f.size.height / 2), kWhite);
        canvas.strokeCircle(knob, std::min(7.0, f.size.height / 2) - 0.5, kEdge, 1);
        break;
      }
      case Kind::kImage:
        canvas.fill(f, kImageGrey, 4);
        break;
      case Kind::kScrollBar:
        canvas.fill(f, kTrack);
        break;
      case Kind::kText:
        write(p, f, false, false);
        break;
    }
  }
};

}  // namespace

Sketch sketch(World& world, const World::App& app, const World::Window& window) {
  Sketch out;
  Walker{world, app, window, out}.run();
  return out;
}

Rendering render(const Sketch& sketch, int width, int height) {
  Rendering out;
  if (width < 1 || height < 1 || isEmpty({{0, 0}, sketch.size})) {
    out.picture = Bitmap(width, height);
    return out;
  }
  native::Canvas canvas(width, height, width / sketch.size.width, height / sketch.size.height);
  // The window's rounded corners stay transparent, as a captured window's do.
  canvas.clip({{0, 0}, sketch.size}, kCorner);
  Painter painter{canvas, sketch, out.lines, out.laidOut};
  for (const Sketch::Piece& p : sketch.pieces) {
    canvas.save();
    canvas.clip(p.clip);
    painter.draw(p);
    canvas.restore();
  }
  out.picture = std::move(canvas).picture();
  return out;
}

double scaleFor(const World& world, const ax::Rect& frame) {
  double best = 0, scale = world.displays.empty() ? 1 : world.displays.front().scale;
  for (const SceneDisplay& d : world.displays) {
    const ax::Rect common = intersect(frame, d.frame);
    const double area = common.size.width * common.size.height;
    if (area > best) {
      best = area;
      scale = d.scale;
    }
  }
  return scale;
}

}  // namespace platform::sim
