#include "main/Reveal.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "main/AXAttr.h"
#include "main/Background.h"
#include "main/ControlPolicy.h"
#include "main/Guard.h"
#include "main/InputTrace.h"
#include "main/Pointer.h"
#include "main/Sharing.h"
#include "main/Targets.h"
#include "platform/Platform.h"

namespace tavrin::Reveal {

namespace ax = platform::ax;

namespace {

// The platform's name of the action that scrolls an element into view.
constexpr const char* SCROLL_TO_VISIBLE = "AXScrollToVisible";

double middle(const ax::Rect& r, bool vertical) {
  return vertical ? r.origin.y + r.size.height / 2 : r.origin.x + r.size.width / 2;
}

double length(const ax::Rect& r, bool vertical) {
  return vertical ? r.size.height : r.size.width;
}

void sleep(double seconds) {
  platform::current().runtime.sleep(seconds);
}

// The checks before every step: the user's input on a foreground step, the sharing lease, and
// the background guard while background input addresses a window.
void stepChecks() {
  Guard::check();
  Sharing::check();
  if (Background::state().context) Background::check();
}

void announce(const Target& target, const ax::Element& window, const ax::Element& area, bool continuing) {
  Pointer::before(target, window, area, "scroll", continuing);
}

// The platform's own way, for a bar that gives no aim; false when it is not there.
bool scrollToVisible(const ax::Element& element) {
  if (platform::current().process.osVersion().majorVersion < SCROLL_TO_VISIBLE_MAJOR) return false;
  const std::vector<std::string> actions = AXAttr::actions(element);
  if (std::find(actions.begin(), actions.end(), SCROLL_TO_VISIBLE) == actions.end()) return false;
  return AXAttr::perform(element, SCROLL_TO_VISIBLE);
}

// Moves the bar to the aim's goal in eased steps, each announced, finding the area and its bar
// again every time so that a layout the application rebuilt ends the reveal.
void animate(const Target& target, const ax::Element& window, const ax::Element& element, const Container& held,
             const ScrollAim& first, bool vertical) {
  const bool reduced = platform::current().workspace.accessibilityDisplayShouldReduceMotion();
  const int steps = reduced ? 1 : STEPS;
  const double total = reduced ? 0 : duration(first.distance);
  announce(target, window, held.area, false);
  double previous = 0;
  double start = 0;
  for (int i = 1; i <= steps; ++i) {
    stepChecks();
    if (!AXAttr::alive(element)) throw failure();
    const std::optional<Container> now = container(element, window);
    if (!now || now->area != held.area) throw failure();
    const std::optional<ScrollAim> step = aim(element, window, *now, vertical);
    if (!step || step->bar != first.bar) throw failure();
    if (i == 1) start = InputTrace::now();
    const double t = double(i) / steps;
    const double share = eased(t);
    const double value = i == steps ? step->goal
                                    : step->value + (step->goal - step->value) * (share - previous) /
                                                        std::max(1 - previous, SMALLEST_CHANGE);
    previous = share;
    Pointer::executing(std::nullopt);
    if (!AXAttr::set(step->bar, "AXValue", ax::Value(value))) throw failure();
    Pointer::did(false);
    while (InputTrace::now() - start < t * total) {
      Guard::check();
      Sharing::check();
      sleep(STEP_PAUSE);
    }
    if (i == steps) {
      Pointer::verifying();
    } else {
      announce(target, window, held.area, true);
    }
  }
}

void prepareVisible(const Target& target, const ax::Element& window, const std::optional<ax::Element>& element) {
  if (!element || !outside(element, window)) return;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    if (!outside(element, window)) return;
    if (!AXAttr::alive(*element)) throw failure();
    const std::optional<Container> held = container(*element, window);
    if (!held) throw failure();
    const std::optional<ax::Rect> frame = AXAttr::frame(*element);
    const std::optional<ax::Rect> visible = Pointer::visibleFrame(held->area, window);
    if (!frame || !visible) throw failure();
    const bool vertical = frame->origin.y + frame->size.height <= visible->origin.y ||
                          frame->origin.y >= visible->origin.y + visible->size.height;
    const std::optional<ScrollAim> first = aim(*element, window, *held, vertical);
    if (!first || std::abs(first->goal - first->value) <= SMALLEST_CHANGE) {
      announce(target, window, held->area, false);
      stepChecks();
      if (!outside(element, window)) return;
      Pointer::executing(std::nullopt);
      if (!scrollToVisible(*element)) throw failure();
      Pointer::did(true);
    } else {
      animate(target, window, *element, *held, *first, vertical);
    }
    sleep(ATTEMPT_PAUSE);
    Sharing::check();
  }
  if (outside(element, window)) throw failure();
}

}  // namespace

double duration(double distance) {
  return std::min(80 * distance + 450, 1000.0);
}

double eased(double t) {
  return t * t * (3 - 2 * t);
}

bool outside(const std::optional<ax::Element>& element, const ax::Element& window) {
  if (!element) return false;
  const std::optional<ax::Rect> frame = AXAttr::frame(*element);
  if (!frame || !(frame->size.width > 0) || !(frame->size.height > 0)) return false;
  if (Targets::windowOf(*element) != window) return false;
  return !Pointer::visibleFrame(*element, window);
}

std::optional<Container> container(const ax::Element& element, const ax::Element& window) {
  ax::Element current = element;
  for (int examined = 0; examined < Pointer::MAX_ANCESTORS; ++examined) {
    const std::optional<ax::Element> parent = AXAttr::element(current, "AXParent");
    if (!parent || *parent == window) return std::nullopt;
    // An area that is itself wholly hidden is passed over for one further up.
    if (AXAttr::string(*parent, "AXRole") == "AXScrollArea" && Pointer::visibleFrame(*parent, window)) {
      return Container{*parent, current};
    }
    current = *parent;
  }
  return std::nullopt;
}

std::optional<ScrollAim> aim(const ax::Element& element, const ax::Element& window, const Container& held,
                             bool vertical) {
  const std::optional<ax::Rect> frame = AXAttr::frame(element);
  const std::optional<ax::Rect> visible = Pointer::visibleFrame(held.area, window);
  const std::optional<ax::Rect> content = AXAttr::frame(held.content);
  if (!frame || !visible || !content) return std::nullopt;
  const std::optional<ax::Element> bar =
      AXAttr::element(held.area, vertical ? "AXVerticalScrollBar" : "AXHorizontalScrollBar");
  if (!bar || !AXAttr::settable(*bar, "AXValue")) return std::nullopt;
  const std::optional<ax::Value> current = AXAttr::get(*bar, "AXValue");
  const std::optional<double> value = current ? AXAttr::number(*current) : std::nullopt;
  if (!value) return std::nullopt;
  const double range = length(*content, vertical) - length(*visible, vertical);
  const double delta = middle(*frame, vertical) - middle(*visible, vertical);
  auto bound = [&](const char* attribute, double fallback) {
    const std::optional<ax::Value> read = AXAttr::get(*bar, attribute);
    return read ? AXAttr::number(*read).value_or(fallback) : fallback;
  };
  const double low = bound("AXMinValue", 0);
  const double high = bound("AXMaxValue", 1);
  if (!std::isfinite(range) || !(range > 0) || !std::isfinite(delta) || !std::isfinite(*value) ||
      !std::isfinite(low) || !std::isfinite(high) || !(high > low)) {
    return std::nullopt;
  }
  const double goal = std::clamp(*value + (high - low) * delta / range, low, high);
  return ScrollAim{*bar, *value, goal, std::abs(delta) / std::max(length(*visible, vertical), 1.0)};
}

Fail failure() {
  return Fail("not_visible",
              "대상이 목록/창의 보이는 영역 밖에 있어 선택·클릭·키 입력을 실행하지 않았다. app.read로 다시 확인하고 "
              "검색 UI나 app.scroll로 대상을 드러낸 뒤 이어가라");
}

void prepare(const Target& target, const ax::Element& window, const std::optional<ax::Element>& element) {
  InputTrace::measure("reveal", [&] { ControlPolicy::preparation([&] { prepareVisible(target, window, element); }); });
}

}  // namespace tavrin::Reveal
