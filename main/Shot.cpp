#include "main/Shot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "main/AXAttr.h"
#include "main/Encode.h"
#include "main/Reader.h"
#include "main/Request.h"
#include "main/Targets.h"
#include "main/Text.h"

namespace tavrin::Shot {

using platform::Bitmap;
using platform::Json;
using platform::ax::Element;

namespace {

// Window-server bounds and accessibility frames of one window may differ by rounding.
constexpr double SAME_BOUNDS = 2;
// A picture still fits its window when the window's aspect ratio moved less than this.
constexpr double SAME_ASPECT = 0.03;
// The capture framework's answers: the window list, then the picture.
constexpr double CONTENT_WAIT = 6, IMAGE_WAIT = 8;
// The element under a point is looked for this far up: the hit and three ancestors.
constexpr int CLIMB = 4;
// Children of an unlabelled control looked at for its label.
constexpr size_t CHILD_LABELS = 8;

bool near(const std::optional<double>& bound, double frame) {
  return bound && std::fabs(*bound - frame) < SAME_BOUNDS;
}

// The integer part of a picture size for a message, also for sizes no integer type holds.
std::string whole(double value) {
  char text[400];
  std::snprintf(text, sizeof text, "%.0f", std::trunc(value));
  return text;
}

bool usesCaptureKit() {
  return platform::current().process.osVersion() >= platform::OsVersion{14, 0, 0};
}

}  // namespace

State& state() {
  static State s;
  return s;
}

void boot() {
  if (state().booted) return;
  state().booted = true;
  platform::current().process.prohibitActivation();
}

int pixels(double value) {
  if (!(value >= 1)) return 1;
  if (value >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return std::max(1, int(std::lround(value)));
}

void require() {
  platform::Platform& p = platform::current();
  if (p.permissions.screenCapturePreflight()) return;
  if (!state().prompted) {
    state().prompted = true;
    p.permissions.requestScreenCapture();
  }
  throw Fail("no_screen_access", std::string(NO_ACCESS));
}

int maxWidth(const Json& request) {
  return wholeNumber(request, "width", DEFAULT_WIDTH, MIN_WIDTH);
}

Size fit(int w, int h, int maxWidth) {
  const double f = std::min({double(MAX_SIDE) / std::max(w, h), double(maxWidth) / w, 1.0});
  return Size{std::max(1, int(std::lround(w * f))), std::max(1, int(std::lround(h * f)))};
}

Json shot(const Target& target, const Element& window, int maxWidth) {
  require();
  const Targets::App app = Targets::app(target);
  if (AXAttr::boolValue(window, "AXMinimized") == true) {
    throw Fail("minimized", "창이 최소화돼 있어 찍을 수 없다 — app.launch 로 띄운 뒤 다시 찍어라");
  }
  if (app.running.hidden) throw Fail("hidden", "앱이 숨겨져 있어 찍을 수 없다 — app.launch 로 띄운 뒤 다시 찍어라");
  const std::optional<uint32_t> number = windowID(window);
  if (!number) throw Fail("not_found", "이 창의 번호를 못 찾았다 — app.read 로 읽어라");
  const Bitmap image = capture(*number);
  if (image.empty()) {
    throw Fail("failed", "빈 그림이 왔다 — 창이 화면에 없을 수 있다. app.launch 로 띄운 뒤 다시 찍어라");
  }
  const Size size = fit(image.width, image.height, maxWidth);
  const std::vector<uint8_t> bytes = jpeg(flatten(image, size.width, size.height));
  Json result(Json::value_t::object);
  result["jpeg"] = base64(bytes);
  result["width"] = size.width;
  result["height"] = size.height;
  return result;
}

Bitmap capture(uint32_t windowNumber) {
  boot();
  return usesCaptureKit() ? captureKit(windowNumber) : captureLegacy(windowNumber);
}

Bitmap captureKit(uint32_t windowNumber) {
  platform::ScreenCapture& capture = platform::current().capture;
  auto listed = std::make_shared<Waiter<platform::ShareableContent>>();
  capture.shareableContent(false, false, [listed](auto content, auto error) {
    listed->finish(std::move(content), std::move(error));
  });
  const platform::ShareableContent content = listed->wait(CONTENT_WAIT, "창 목록을 받지 못했다");
  const auto window = std::find_if(content.windows.begin(), content.windows.end(),
                                   [&](const platform::SharedWindow& w) { return w.id == windowNumber; });
  if (window == content.windows.end()) {
    throw Fail("not_found", "찍을 창을 못 찾았다(화면에 없는 창) — app.launch 로 띄운 뒤 다시 찍어라");
  }
  const platform::WindowFilter filter = capture.desktopIndependentWindow(*window);
  platform::ScreenshotConfiguration configuration;
  configuration.width = pixels(filter.contentRect.size.width * filter.pointPixelScale);
  configuration.height = pixels(filter.contentRect.size.height * filter.pointPixelScale);
  configuration.showsCursor = false;
  configuration.ignoreShadowsSingleWindow = true;
  auto taken = std::make_shared<Waiter<Bitmap>>();
  capture.captureImage(filter, configuration, [taken](auto image, auto error) {
    taken->finish(std::move(image), std::move(error));
  });
  return taken->wait(IMAGE_WAIT, "창을 찍지 못했다");
}

Bitmap captureLegacy(uint32_t windowNumber) {
  platform::ScreenCapture& capture = platform::current().capture;
  if (!capture.hasWindowListImage()) {
    throw Fail("unsupported", "이 macOS 에서는 창을 찍을 수 없다 — app.read 로 읽어라");
  }
  std::optional<Bitmap> image =
      capture.windowListImage(platform::kWindowListIncludingWindow, windowNumber,
                              platform::kWindowImageBoundsIgnoreFraming | platform::kWindowImageBestResolution);
  if (!image) throw Fail("failed", "창을 찍지 못했다 — app.launch 로 띄운 뒤 다시 찍어라");
  return std::move(*image);
}

Bitmap flatten(const Bitmap& image, int width, int height) {
  std::optional<Bitmap> out = platform::current().imaging.flatten(image, width, height);
  if (!out) throw Fail("failed", "그림을 줄이지 못했다");
  return std::move(*out);
}

std::vector<uint8_t> jpeg(const Bitmap& image) {
  std::optional<std::vector<uint8_t>> bytes =
      platform::current().imaging.encodeJpeg(image, int(std::lround(JPEG_QUALITY * 100)));
  if (!bytes) throw Fail("failed", "JPEG 을 만들지 못했다");
  return std::move(*bytes);
}

std::optional<uint32_t> windowID(const Element& element) {
  platform::Platform& p = platform::current();
  // Zero is no window the server ever numbers.
  const platform::ax::Result<uint32_t> own = p.ax.windowNumber(element);
  if (own.ok() && own.value != 0) return own.value;

  const std::optional<pid_t> pid = AXAttr::pid(element);
  if (!pid) return std::nullopt;
  const std::optional<platform::ax::Rect> frame = AXAttr::frame(element);
  if (!frame) return std::nullopt;
  // Not only on-screen windows: a window on another desktop has a number too.
  for (const platform::WindowInfo& w : p.windows.windowList(platform::kWindowListExcludeDesktopElements, 0)) {
    if (w.ownerPid == pid && near(w.x, frame->origin.x) && near(w.y, frame->origin.y) &&
        near(w.width, frame->size.width) && near(w.height, frame->size.height)) {
      return w.number;
    }
  }
  return std::nullopt;
}

platform::ax::Point point(const Element& window, const Json& request, std::string_view xKey, std::string_view yKey) {
  const std::optional<double> x = num(request, xKey), y = num(request, yKey);
  if (!x || !y) {
    throw Fail("bad_request", "ref 나 그림의 자리(" + std::string(xKey) + " · " + std::string(yKey) + ")가 필요하다");
  }
  // An infinite picture size passed every test below and put any point at the window's corner.
  const std::optional<double> shotW = num(request, "shotW"), shotH = num(request, "shotH");
  if (!shotW || !shotH || !std::isfinite(*shotW) || !std::isfinite(*shotH) || *shotW <= 0 || *shotH <= 0) {
    throw Fail("bad_request", "그 창의 app.shot 을 먼저 찍어라 — 자리는 그 그림의 좌표다");
  }
  // Written so that a coordinate that is no number lies outside too.
  if (!(*x >= 0 && *x < *shotW && *y >= 0 && *y < *shotH)) {
    throw Fail("bad_request", "자리가 그림 밖이다 — 그림은 " + whole(*shotW) + "×" + whole(*shotH) + " 이다");
  }
  const std::optional<platform::ax::Rect> frame = AXAttr::frame(window);
  if (!frame || !(frame->size.width > 0) || !(frame->size.height > 0) || !std::isfinite(frame->size.width) ||
      !std::isfinite(frame->size.height)) {
    throw Fail("not_found", "창의 자리를 모른다 — app.shot 을 다시 찍어라");
  }
  if (!(std::fabs(frame->size.width / frame->size.height - *shotW / *shotH) <= SAME_ASPECT)) {
    throw Fail("stale_shot", "그림을 찍은 뒤 창 크기가 바뀌었다 — app.shot 을 다시 찍고 그 좌표로 해라");
  }
  return {frame->origin.x + *x * frame->size.width / *shotW, frame->origin.y + *y * frame->size.height / *shotH};
}

namespace {

bool pressable(std::string_view role) {
  return Reader::in(PRESSABLE, role);
}

// The texts an unlabelled control shows through its first children.
std::string childLabels(const AXAttr::Value* children) {
  static constexpr std::string_view CHILD_NAMES[] = {"AXRole", "AXSubrole", "AXTitle", "AXDescription",
                                                     "AXValue"};
  const platform::ax::Array* list = children ? children->get<platform::ax::Array>() : nullptr;
  if (!list) return "";
  std::vector<std::string> texts;
  for (size_t i = 0; i < list->size() && i < CHILD_LABELS; ++i) {
    const Element* child = (*list)[i].get<Element>();
    if (!child) continue;
    const AXAttr::Values c = AXAttr::many(*child, CHILD_NAMES);
    const std::string role = AXAttr::textOf(c[AXAttr::position(CHILD_NAMES, "AXRole")]);
    const AXAttr::Value* value = c[AXAttr::position(CHILD_NAMES, "AXValue")];
    const AXAttr::Value* title = c[AXAttr::position(CHILD_NAMES, "AXTitle")];
    std::string text;
    if (role == "AXStaticText" || role == "AXCell" || role == "AXTextField") {
      // A password field inside a row or button shows its title, never what was typed into it.
      const bool hidden = Reader::secret(c, AXAttr::position(CHILD_NAMES, "AXRole"),
                                         AXAttr::position(CHILD_NAMES, "AXSubrole"));
      if (!hidden && value) {
        text = cleaned(value);
      } else if (title) {
        text = cleaned(title);
      }
    } else if (role == "AXImage") {
      text = cleaned(c[AXAttr::position(CHILD_NAMES, "AXDescription")]);
    }
    if (!text.empty()) texts.push_back(std::move(text));
  }
  return join(texts, " · ");
}

}  // namespace

Json at(const Target& target, platform::ax::Point point) {
  Json nothing(Json::value_t::object);
  nothing["label"] = "";
  std::optional<Targets::App> app;
  try {
    app = Targets::app(target);
  } catch (const Fail&) {
    return nothing;
  }
  const platform::ax::Result<Element> hit =
      platform::current().ax.elementAtPosition(app->element, float(point.x), float(point.y));
  if (!hit.ok()) return nothing;

  Element chosen = hit.value;
  Element looked = hit.value;
  for (int i = 0; i < CLIMB; ++i) {
    if (pressable(AXAttr::string(looked, "AXRole").value_or(""))) {
      chosen = looked;
      break;
    }
    if (i + 1 == CLIMB) break;
    const std::optional<Element> parent = AXAttr::element(looked, "AXParent");
    if (!parent) break;
    looked = *parent;
  }

  static constexpr std::string_view NAMES[] = {"AXRole",  "AXSubrole",          "AXTitle",   "AXDescription",
                                               "AXValue", "AXPlaceholderValue", "AXChildren"};
  const AXAttr::Values values = AXAttr::many(chosen, NAMES);
  const std::string role = AXAttr::textOf(values[AXAttr::position(NAMES, "AXRole")]);
  const std::string subrole = AXAttr::textOf(values[AXAttr::position(NAMES, "AXSubrole")]);
  const bool isPressable = pressable(role);
  const bool textual = Reader::in(Reader::TEXTUAL, role);
  std::string label = cleaned(values[AXAttr::position(NAMES, "AXTitle")]);
  if (label.empty()) label = cleaned(values[AXAttr::position(NAMES, "AXDescription")]);
  if (label.empty() && (role == "AXStaticText" || role == "AXRow" || role == "AXCell")) {
    label = cleaned(values[AXAttr::position(NAMES, "AXValue")]);
  }
  if (label.empty() && textual) label = cleaned(values[AXAttr::position(NAMES, "AXPlaceholderValue")]);
  if (label.empty() && isPressable && !textual)
    label = childLabels(values[AXAttr::position(NAMES, "AXChildren")]);
  if (label.empty()) label = std::string(Reader::windowButton(subrole).value_or(""));

  Json result(Json::value_t::object);
  result["label"] = oneLine(label, 80);
  const std::string word = roleName(role, subrole);
  if (word != "누를 것" || isPressable) result["role"] = word;
  if (!label.empty() || isPressable) result["ref"] = Reader::refs(target).id(chosen);
  if (AXAttr::boolValue(chosen, "AXEnabled") == false) result["enabled"] = false;
  return result;
}

}  // namespace tavrin::Shot
