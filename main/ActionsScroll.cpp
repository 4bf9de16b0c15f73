// Scrolling a scroll area of the target: its bar set to an end, its own page actions, a step of its
// bar, then the wheel, in the background when that path serves, else on the shared screen.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Activity.h"
#include "main/Background.h"
#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/Guard.h"
#include "main/Pointer.h"
#include "main/Screen.h"
#include "main/Shot.h"
#include "main/Targets.h"
#include "platform/Platform.h"

namespace tavrin::Actions {

namespace ax = platform::ax;
namespace input = platform::input;
using platform::Json;

namespace {

constexpr std::string_view AREA = "AXScrollArea";

using platform::pause;

bool isVertical(std::string_view direction) {
  return direction == "up" || direction == "down" || direction == "top" || direction == "bottom";
}

// A bar's position: only an integer or a real counts.
std::optional<double> position(const ax::Element& bar) {
  const std::optional<ax::Value> value = AXAttr::get(bar, "AXValue");
  if (!value) return std::nullopt;
  if (const double* d = value->get<double>()) return *d;
  if (const int64_t* i = value->get<int64_t>()) return double(*i);
  return std::nullopt;
}

std::string_view pageAction(std::string_view direction) {
  if (direction == "up") return "AXScrollUpByPage";
  if (direction == "down") return "AXScrollDownByPage";
  if (direction == "left") return "AXScrollLeftByPage";
  if (direction == "right") return "AXScrollRightByPage";
  return {};
}

// The share of the bar one page moves: nine tenths of what shows over what lies beyond it, a tenth
// when that cannot be told.
double barStep(const ax::Element& area, bool vertical) {
  constexpr double FALLBACK = 0.1;
  const std::optional<ax::Rect> frame = AXAttr::frame(area);
  if (!frame) return FALLBACK;
  std::optional<ax::Rect> content;
  for (const ax::Element& child : AXAttr::elements(area, "AXChildren")) {
    const std::optional<ax::Rect> f = AXAttr::frame(child);
    if (f && (!content || f->size.height > content->size.height)) content = f;
  }
  if (!content) return FALLBACK;
  const double visible = vertical ? frame->size.height : frame->size.width;
  const double extent = vertical ? content->size.height : content->size.width;
  if (!(extent - visible > 0)) return FALLBACK;
  return 0.9 * visible / (extent - visible);
}

// The wheel: posted to the target's process when the background path serves, else turned on the
// shared screen over the area's middle with the pointer put back afterwards.
std::string wheel(const Target& target, const ax::Element& window, const ax::Element& area,
                  std::string_view direction, int64_t count) {
  const std::optional<ax::Point> point = center(area);
  if (!point) throw Fail("not_found", "굴릴 자리를 모른다");
  const bool vertical = isVertical(direction);
  const bool toEnd = direction == "top" || direction == "bottom";
  const bool positive = direction == "up" || direction == "left" || direction == "top";
  // Callers bound the count, so twelve lines a page stay within 32 bits.
  const int32_t lines = int32_t(toEnd ? WHEEL_END_LINES : WHEEL_PAGE_LINES * count) * (positive ? 1 : -1);
  if (Background::prepare(target, window, "bg-wheel", false, false)) {
    Guard::check();
    Background::wheel(*point, vertical, lines);
    pause(0.120);
    return "bg-wheel";
  }
  front(target, window, "wheel", "wheel");
  platform::Platform& p = platform::current();
  const std::optional<ax::Point> saved = pointer();
  Guard::check();
  Guard::post(p.events.mouseEvent(source(), input::kMouseMoved, *point, input::kLeftButton));
  pause(0.040);
  try {
    Guard::check();
  } catch (const Fail& f) {
    // Where the user moved the mouse, the pointer stays where the user put it.
    if (saved && f.extra.value("what", "") != "mouse") p.events.warp(*saved);
    throw;
  }
  Guard::post(vertical ? p.events.scrollEvent(source(), input::ScrollUnit::kLine, 1, lines, 0, 0)
                       : p.events.scrollEvent(source(), input::ScrollUnit::kLine, 2, 0, lines, 0));
  pause(0.120);
  if (saved) p.events.warp(*saved);
  return "wheel";
}

// The accessibility routes in their order; empty when none of them delivered.
std::string accessible(const Target& target, const ax::Element& window, const ax::Element& area,
                       const std::optional<ax::Element>& bar, std::optional<double> before,
                       std::string_view direction, int64_t count) {
  if (direction == "top" || direction == "bottom") {
    if (bar && AXAttr::set(*bar, "AXValue", ax::Value(direction == "top" ? 0.0 : 1.0))) {
      ControlPolicy::delivered();
      pause(0.250);
      return "ax-bar";
    }
    return "";
  }
  const std::string_view action = pageAction(direction);
  const std::vector<std::string> actions = AXAttr::actions(area);
  if (std::find(actions.begin(), actions.end(), action) != actions.end()) {
    bool paged = false;
    for (int64_t i = 0; i < count; ++i) {
      const pid_t pid = Targets::app(target).running.pid;
      Activity::check(pid, Shot::windowID(window), false);
      if (AXAttr::perform(area, action)) {
        paged = true;
        ControlPolicy::delivered();
        continue;
      }
      // After pages went out this fails "result_pending"; before, the next route takes over, and
      // pages that refused once are not asked again.
      ControlPolicy::requireUndelivered();
      break;
    }
    pause(0.150);
    if (paged) return "ax-page";
  }
  ControlPolicy::requireUndelivered();
  if (!bar || !before) return "";
  const double sign = direction == "down" || direction == "right" ? 1 : -1;
  double goal = *before + double(count) * sign * barStep(area, isVertical(direction));
  goal = std::isnan(goal) ? 0 : std::clamp(goal, 0.0, 1.0);
  if (!AXAttr::set(*bar, "AXValue", ax::Value(goal))) return "";
  ControlPolicy::delivered();
  pause(0.150);
  return "ax-bar";
}

}  // namespace

std::optional<ax::Element> scrollArea(const std::optional<ax::Element>& element, const ax::Element& window) {
  if (element) {
    std::optional<ax::Element> at = element;
    for (size_t i = 0; at && i < AREA_LEVELS; ++i) {
      if (AXAttr::string(*at, "AXRole") == AREA) return at;
      at = AXAttr::element(*at, "AXParent");
    }
  }
  static constexpr std::string_view NAMES[] = {"AXRole", "AXChildren"};
  constexpr size_t ROLE = AXAttr::position(NAMES, "AXRole"), CHILDREN = AXAttr::position(NAMES, "AXChildren");
  std::optional<ax::Element> best;
  double bestSize = 0;
  std::vector<ax::Element> pending{window};
  for (size_t visited = 0; !pending.empty() && visited < AREA_WALK; ++visited) {
    const ax::Element node = pending.back();
    pending.pop_back();
    const AXAttr::Values values = AXAttr::many(node, NAMES);
    const std::string role = AXAttr::textOf(values[ROLE]);
    if (role == AREA) {
      if (const std::optional<ax::Rect> frame = AXAttr::frame(node)) {
        const double size = frame->size.width * frame->size.height;
        if (!best || size > bestSize) {
          best = node;
          bestSize = size;
        }
      }
    }
    const std::vector<ax::Element> children = shown(node, role, elementList(values[CHILDREN]));
    // Reversed onto the stack, so the first child is visited first.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return best;
}

Json scroll(const Target& target, const ax::Element& window, const std::optional<ax::Element>& element,
            std::string_view direction, int64_t count) {
  const std::optional<ax::Element> area = scrollArea(element, window);
  if (!area) throw Fail("not_found", "굴릴 판을 못 찾았다 — 목록이나 판 안의 표를 줘라");
  ControlPolicy::identify(target, area, "scroll:" + std::string(direction));
  Pointer::before(target, window, area, "scroll", false);
  Pointer::executing(std::nullopt);
  const std::optional<ax::Element> bar =
      AXAttr::element(*area, isVertical(direction) ? "AXVerticalScrollBar" : "AXHorizontalScrollBar");
  std::optional<double> before;
  if (bar) before = position(*bar);
  std::optional<Snap> was;
  if (!before) was = snap(target, window, true);

  std::string route;
  if (Screen::state().resume != "wheel")
    route = accessible(target, window, *area, bar, before, direction, count);
  if (route.empty()) route = wheel(target, window, *area, direction, count);

  if (route.starts_with("ax-")) Pointer::did(true);
  Pointer::verifying();
  Json result{{"via", route}};
  const std::optional<double> after = before && bar ? position(*bar) : std::nullopt;
  if (before && after) {
    result["moved"] = std::abs(*after - *before) > 0.0001;
    if (*after <= 0.0001) result["at"] = "top";
    if (*after >= 0.9999) result["at"] = "bottom";
  } else if (was) {
    const Json report = changes(*was, snap(target, window, true));
    result["moved"] = report.value("changed", false);
  } else {
    result["moved"] = false;
  }
  return result;
}

}  // namespace tavrin::Actions
