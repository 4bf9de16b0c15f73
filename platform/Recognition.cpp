#include "platform/Recognition.h"

#include <algorithm>

namespace platform {

std::optional<TextBox> Observation::boxOf(size_t begin, size_t end) const {
  if (begin >= end || end > text.size()) return std::nullopt;
  std::optional<TextBox> out;
  for (const Character& c : characters) {
    if (c.end <= begin || c.begin >= end) continue;
    if (!out) {
      out = c.box;
      continue;
    }
    const double x0 = std::min(out->x, c.box.x), y0 = std::min(out->y, c.box.y);
    const double x1 = std::max(out->x + out->width, c.box.x + c.box.width);
    const double y1 = std::max(out->maxY(), c.box.maxY());
    out = TextBox{x0, y0, x1 - x0, y1 - y0};
  }
  return out;
}

}  // namespace platform
