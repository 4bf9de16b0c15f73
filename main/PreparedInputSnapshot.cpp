// What a request is about to act on, captured so that the same request sent later can be refused
// when its targets changed in between.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Encode.h"
#include "main/Ocr.h"
#include "main/PreparedInput.h"
#include "main/Reader.h"
#include "main/Request.h"
#include "main/Shot.h"
#include "main/Targets.h"
#include "main/Text.h"
#include "platform/Platform.h"

namespace tavrin::PreparedInput {

namespace ax = platform::ax;
using platform::Json;

namespace {

// The identity attributes, then what the walk follows, in one batched read.
constexpr std::string_view IDENTITY[] = {"AXRole",  "AXSubrole", "AXIdentifier", "AXTitle", "AXDescription",
                                         "AXValue", "AXEnabled", "AXSelected",   "AXURL",   "AXChildren"};
constexpr size_t IDENTITY_NAMES = 9;
constexpr size_t IDENTITY_ROLE = AXAttr::position(IDENTITY, "AXRole");
constexpr size_t IDENTITY_CHILDREN = AXAttr::position(IDENTITY, "AXChildren");

// Text of one identity attribute. Truth values and addresses count too: a control that was
// disabled or deselected, or a link that now leads elsewhere, is no longer the one the request
// was refused on.
std::string identityText(const ax::Value* value) {
  if (!value) return "";
  if (const bool* b = value->get<bool>()) return *b ? "true" : "false";
  if (const ax::Url* url = value->get<ax::Url>()) return url->text;
  return AXAttr::text(*value).value_or("");
}

std::string identityOf(const AXAttr::Values& values) {
  Json object(Json::value_t::object);
  for (size_t i = 0; i < IDENTITY_NAMES; ++i) object[IDENTITY[i]] = identityText(values[i]);
  return encode(object);
}

std::string sizeText(const ax::Size& size) {
  return numberText(size.width) + "," + numberText(size.height);
}

// The patch from the picture that `capture` gives of the window's number.
std::vector<uint8_t> patchIn(const ax::Element& window, ax::Point point,
                             const std::function<const platform::Bitmap&(uint32_t)>& capture) {
  const std::optional<uint32_t> number = Shot::windowID(window);
  if (!number) throw failure();
  const std::optional<ax::Rect> frame = AXAttr::frame(window);
  if (!frame || !(frame->size.width > 0) || !(frame->size.height > 0)) throw failure();
  const platform::Bitmap& picture = capture(*number);

  const double sx = picture.width / frame->size.width, sy = picture.height / frame->size.height;
  const double half = PATCH_SIDE / 2.0;
  const double left = (point.x - frame->origin.x - half) * sx, top = (point.y - frame->origin.y - half) * sy;
  const double right = left + PATCH_SIDE * sx, bottom = top + PATCH_SIDE * sy;
  // The square within the picture, widened to whole pixels as a crop of a picture is.
  const double x0 = std::floor(std::max(left, 0.0)), y0 = std::floor(std::max(top, 0.0));
  const double x1 = std::ceil(std::min(right, double(picture.width)));
  const double y1 = std::ceil(std::min(bottom, double(picture.height)));
  if (!(x1 > x0) || !(y1 > y0)) throw failure();
  const int cx = int(x0), cy = int(y0), cw = int(x1 - x0), ch = int(y1 - y0);
  platform::Bitmap crop(cw, ch);
  for (int row = 0; row < ch; ++row) {
    std::copy_n(picture.at(cx, cy + row), size_t(cw) * 4, crop.at(0, row));
  }

  std::unique_ptr<platform::Painting> painting = platform::current().drawing.start(PATCH_SIDE, PATCH_SIDE);
  if (!painting) throw failure();
  painting->image(crop, {{0, 0}, {double(PATCH_SIDE), double(PATCH_SIDE)}});
  const std::optional<platform::Bitmap> drawn = painting->picture();
  if (!drawn || drawn->width != PATCH_SIDE || drawn->height != PATCH_SIDE) throw failure();
  // The platform's pictures are blue, green, red, alpha; the patch keeps red first.
  std::vector<uint8_t> bytes(PATCH_BYTES);
  for (size_t i = 0; i < PATCH_BYTES; i += 4) {
    bytes[i] = drawn->pixels[i + 2];
    bytes[i + 1] = drawn->pixels[i + 1];
    bytes[i + 2] = drawn->pixels[i];
    bytes[i + 3] = drawn->pixels[i + 3];
  }
  return bytes;
}

class Snapshot {
 public:
  Snapshot(const Target& target, const Targets::App& app) : target_(target), app_(app) {}

  State take(const Json& request);

 private:
  std::string identity(const ax::Element& element) { return identityOf(AXAttr::many(element, IDENTITY)); }

  void walk(const ax::Element& element, size_t& counter) {
    if (counter >= WALK_LIMIT) return;
    ++counter;
    const AXAttr::Values values = AXAttr::many(element, IDENTITY);
    parts_.push_back(identityOf(values));
    const std::string role = identityText(values[IDENTITY_ROLE]);
    for (const ax::Element& child :
         Actions::shown(element, role, Actions::elementList(values[IDENTITY_CHILDREN]))) {
      walk(child, counter);
    }
  }

  void window(const ax::Element& window) {
    if (std::find(state_.windows.begin(), state_.windows.end(), window) != state_.windows.end()) return;
    if (!AXAttr::alive(window)) throw failure();
    state_.windows.push_back(window);
    parts_.push_back(identity(window));
    parts_.push_back(std::to_string(Shot::windowID(window).value_or(0)));
    parts_.push_back(std::to_string(Actions::snap(target_, window, true).sig));
  }

  void element(const ax::Element& element) {
    if (!AXAttr::alive(element)) throw failure();
    state_.elements.push_back(element);
    size_t counter = 0;
    walk(element, counter);
    const std::optional<ax::Element> owner = Targets::windowOf(element);
    if (owner && AXAttr::string(*owner, "AXRole") == "AXWindow") window(*owner);
  }

  // The window's size as a signature part; the window must still have a frame.
  void windowSize(const ax::Element& window) {
    const std::optional<ax::Rect> frame = AXAttr::frame(window);
    if (!frame) throw failure();
    parts_.push_back(sizeText(frame->size));
  }

  void screenText(const std::string& ref) {
    const std::string id = lower(bareRef(ref));
    const auto& tables = Ocr::state().refs;
    const auto table = tables.find(target_.key());
    if (table == tables.end()) throw failure();
    const auto found = table->second.find(id);
    if (found == table->second.end() || !AXAttr::frame(found->second->win)) throw failure();
    const Ocr::Ref& named = *found->second;
    parts_.push_back(named.text);
    current_ = named.win;
    window(named.win);
    windowSize(named.win);
  }

  const Target& target_;
  const Targets::App& app_;
  State state_;
  std::vector<std::string> parts_;
  std::optional<ax::Element> current_;
  std::map<uint32_t, platform::Bitmap> pictures_;
};

State Snapshot::take(const Json& request) {
  struct Triple {
    std::string_view ref, x, y;
  };
  static constexpr Triple ONE[] = {{"ref", "x", "y"}};
  static constexpr Triple DRAG[] = {{"ref", "x", "y"}, {"toRef", "toX", "toY"}};
  const std::string op = str(request, "op").value_or("");
  const std::span<const Triple> triples = op == "drag" ? std::span<const Triple>(DRAG) : std::span<const Triple>(ONE);

  for (const Triple& t : triples) {
    const std::optional<std::string> ref = str(request, t.ref);
    if (ref && !ref->empty()) {
      if (Ocr::isRef(*ref)) {
        screenText(*ref);
        continue;
      }
      const ax::Element named = Reader::element(target_, *ref);
      element(named);
      current_ = Targets::windowOf(named);
      const std::string role = AXAttr::string(named, "AXRole").value_or("");
      if (role == "AXMenuItem" || role == "AXMenuBarItem") {
        // A menu lies outside the window the request names; the input goes to the window in use.
        Json anyWindow = request;
        anyWindow.erase("window");
        current_ = Targets::pickMaybe(target_, anyWindow);
      }
      continue;
    }
    if (!current_) {
      current_ = Targets::pickMaybe(target_, request);
      if (!current_) continue;
    }
    if (!num(request, t.x)) {
      const std::optional<std::string> label = str(request, "label");
      if (label && !label->empty()) {
        element(Reader::byLabel(target_, *current_, *label));
      } else {
        window(*current_);
      }
      continue;
    }
    const ax::Point point = Shot::point(*current_, request, t.x, t.y);
    window(*current_);
    windowSize(*current_);
    state_.pixels.push_back(patchIn(*current_, point, [this](uint32_t number) -> const platform::Bitmap& {
      // Two points of one window come from one picture of it.
      auto known = pictures_.find(number);
      if (known == pictures_.end()) known = pictures_.emplace(number, Shot::capture(number)).first;
      return known->second;
    }));
  }

  if (current_ && AXAttr::string(*current_, "AXRole") == "AXWindow") window(*current_);

  if (op == "type" || op == "key") {
    if (const std::optional<ax::Element> focused = AXAttr::element(app_.element, "AXFocusedUIElement")) {
      element(*focused);
      const std::optional<ax::Value> range = AXAttr::get(*focused, "AXSelectedTextRange");
      if (const ax::Range* r = range ? range->get<ax::Range>() : nullptr) {
        std::string part = std::to_string(r->location);
        parts_.push_back(part.append(":").append(std::to_string(r->length)));
      }
    } else {
      parts_.emplace_back("no-focused-element");
    }
  }

  state_.pid = app_.running.pid;
  state_.signature = digest(join(parts_, "\n"));
  return std::move(state_);
}

}  // namespace

State snapshot(const Json& request) {
  const Target target = Target::init(request);
  const Targets::App app = Targets::app(target);
  return Snapshot(target, app).take(request);
}

std::vector<uint8_t> patch(const ax::Element& window, ax::Point point) {
  platform::Bitmap picture;
  return patchIn(window, point, [&](uint32_t number) -> const platform::Bitmap& {
    picture = Shot::capture(number);
    return picture;
  });
}

}  // namespace tavrin::PreparedInput
