// Hits: from the element under a point to the control a person means, and its description.
#include <algorithm>
#include <cmath>

#include "main/Reader.h"
#include "main/Targets.h"
#include "main/Text.h"
#include "main/Watch.h"
#include "platform/Platform.h"

namespace tavrin::Watch {

namespace {

constexpr std::string_view MENU_ATTRIBUTES[] = {"AXMenuItemCmdChar", "AXMenuItemCmdModifiers",
                                                "AXMenuItemCmdVirtualKey"};
constexpr std::string_view ROW_ATTRIBUTES[] = {"AXRole", "AXSubrole", "AXTitle", "AXValue", "AXChildren"};

std::string roleOf(const Element& element) {
  return AXAttr::string(element, "AXRole").value_or("");
}

std::optional<Element> parentOf(const Element& element) {
  return AXAttr::element(element, "AXParent");
}

std::optional<Element> elementAt(const Element& wide, Point point) {
  platform::ax::Result<Element> hit = platform::current().ax.elementAtPosition(wide, float(point.x), float(point.y));
  if (!hit.ok()) return std::nullopt;
  return hit.value;
}

struct RowWalk {
  std::vector<std::string> texts;
  size_t joined = 0;  // characters of the texts together
  int count = 0;

  void visit(const Element& element) {
    if (count >= ROW_VISITS) return;
    ++count;
    constexpr size_t ROLE = AXAttr::position(ROW_ATTRIBUTES, "AXRole");
    constexpr size_t SUBROLE = AXAttr::position(ROW_ATTRIBUTES, "AXSubrole");
    constexpr size_t VALUE = AXAttr::position(ROW_ATTRIBUTES, "AXValue");
    constexpr size_t TITLE = AXAttr::position(ROW_ATTRIBUTES, "AXTitle");
    const AXAttr::Values values = AXAttr::many(element, ROW_ATTRIBUTES);
    const std::string role = AXAttr::textOf(values[ROLE]);
    if (Reader::in(Reader::SKIP, role)) return;
    std::string text;
    if (Reader::secret(values, ROLE, SUBROLE)) {
      text = SECRET_TEXT;
    } else if (role == "AXStaticText") {
      text = cleaned(values[VALUE]);
      if (text.empty()) text = cleaned(values[TITLE]);
    } else if (Reader::in(Reader::TEXTUAL, role)) {
      text = cleaned(values[VALUE]);
    } else if (role == "AXButton" || role == "AXLink") {
      text = cleaned(values[TITLE]);
    }
    if (!text.empty() && (texts.empty() || texts.back() != text) && joined < ROW_CHARS) {
      texts.push_back(oneLine(text, ROW_TEXT));
      joined += characters(texts.back());
    }
    if (const AXAttr::Value* children = values[AXAttr::position(ROW_ATTRIBUTES, "AXChildren")]) {
      if (const platform::ax::Array* list = children->get<platform::ax::Array>()) {
        for (const AXAttr::Value& child : *list) {
          if (const Element* e = child.get<Element>()) visit(*e);
        }
      }
    }
  }
};

}  // namespace

std::string Hit::label() const {
  std::string text = roleName(role, sub);
  if (!name.empty()) text += " 「" + oneLine(name, NAME_CHARS) + "」";
  return text;
}

double q3(double value) {
  return std::round(value * 1000) / 1000;
}

bool mine(const Element& element) {
  const pid_t pid = state().pid.load();
  return pid > 0 && AXAttr::pid(element) == pid;
}

std::optional<Element> rawHit(Point point, float timeout) {
  platform::Platform& p = platform::current();
  const Element wide = p.ax.systemWideElement();
  p.ax.setMessagingTimeout(wide, timeout);
  return elementAt(wide, point);
}

std::optional<Hit> hitAt(Point point) {
  State& s = state();
  if (!s.hitWide) {
    platform::Platform& p = platform::current();
    s.hitWide = p.ax.systemWideElement();
    p.ax.setMessagingTimeout(*s.hitWide, HIT_TIMEOUT);
  }
  const std::optional<Element> element = elementAt(*s.hitWide, point);
  if (!element || !mine(*element)) return std::nullopt;
  return describe(*element);
}

std::optional<Element> rowAbove(const Element& element) {
  std::optional<Element> cur = parentOf(element);
  for (int level = 0; level < 3 && cur; ++level) {
    if (roleOf(*cur) == "AXRow") return cur;
    cur = parentOf(*cur);
  }
  return std::nullopt;
}

Hit describe(const Element& start) {
  std::optional<Element> cur = start;
  std::optional<Element> remembered;
  std::optional<Element> result;
  for (int examined = 0; examined < DESCRIBE_DEPTH && cur && !result; ++examined) {
    const std::string role = roleOf(*cur);
    if (role == "AXTextField" || role == "AXTextArea") {
      if (rowAbove(*cur) && AXAttr::boolValue(*cur, "AXFocused") != true) {
        cur = parentOf(*cur);
        continue;
      }
      if (!AXAttr::settable(*cur, "AXValue")) {
        cur = parentOf(*cur);
        continue;
      }
    }
    if (Reader::in(STOP, role)) {
      result = cur;
      break;
    }
    const std::optional<Element> parent = parentOf(*cur);
    if (role == "AXCell" && parent && roleOf(*parent) == "AXRow") {
      result = parent;
      break;
    }
    if (!remembered && role == "AXImage" && !clean(AXAttr::string(*cur, "AXDescription")).empty()) remembered = cur;
    cur = parent;
  }
  if (!result) result = remembered ? remembered : start;
  return hitOf(*result);
}

Hit hitOf(const Element& element) {
  Hit hit;
  hit.el = element;
  constexpr size_t SUBROLE = AXAttr::position(VISITED, "AXSubrole");
  constexpr size_t VALUE = AXAttr::position(VISITED, "AXValue");
  const AXAttr::Values values = AXAttr::many(element, VISITED);
  hit.subroleFailed = values.failed(SUBROLE);
  hit.role = AXAttr::textOf(values[AXAttr::position(VISITED, "AXRole")]);
  hit.sub = AXAttr::textOf(values[SUBROLE]);
  std::string name = cleaned(values[AXAttr::position(VISITED, "AXTitle")]);
  if (name.empty()) name = cleaned(values[AXAttr::position(VISITED, "AXDescription")]);
  if (name.empty() && Reader::in(Reader::TEXTUAL, hit.role)) {
    name = cleaned(values[AXAttr::position(VISITED, "AXPlaceholderValue")]);
  }
  if (name.empty()) {
    if (std::optional<std::string_view> button = Reader::windowButton(hit.sub)) name = *button;
  }
  if (name.empty()) {
    if (const AXAttr::Value* title = values[AXAttr::position(VISITED, "AXTitleUIElement")]) {
      if (const Element* e = title->get<Element>()) name = Reader::titleOf(*e);
    }
  }
  if (hit.role == "AXRow") name = rowText(element);
  if (name.empty() && hit.role == "AXStaticText") name = cleaned(values[VALUE]);
  hit.name = std::move(name);
  const std::optional<Element> window = Targets::windowOf(element);
  if (window) hit.window = AXAttr::string(*window, "AXTitle").value_or("");
  hit.box = box(element, window);
  const AXAttr::Value* enabled = values[AXAttr::position(VISITED, "AXEnabled")];
  const bool disabled = enabled && AXAttr::truth(*enabled) == false;
  hit.editable = Reader::in(Reader::TEXTUAL, hit.role) && !disabled && AXAttr::settable(element, "AXValue");
  hit.pid = AXAttr::pid(element).value_or(0);
  if (hit.role == "AXMenuItem") menuOf(hit);
  return hit;
}

std::optional<std::vector<double>> box(const Element& element, const std::optional<Element>& window) {
  if (!window) return std::nullopt;
  const std::optional<Rect> w = AXAttr::frame(*window);
  if (!w || !(w->size.width > 0) || !(w->size.height > 0)) return std::nullopt;
  const std::optional<Rect> e = AXAttr::frame(element);
  if (!e || !(e->size.width > 0) || !(e->size.height > 0)) return std::nullopt;
  const double x0 = std::max(w->origin.x, e->origin.x);
  const double y0 = std::max(w->origin.y, e->origin.y);
  const double x1 = std::min(w->origin.x + w->size.width, e->origin.x + e->size.width);
  const double y1 = std::min(w->origin.y + w->size.height, e->origin.y + e->size.height);
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return std::vector<double>{q3((x0 - w->origin.x) / w->size.width), q3((y0 - w->origin.y) / w->size.height),
                             q3((x1 - x0) / w->size.width), q3((y1 - y0) / w->size.height)};
}

void menuOf(Hit& hit) {
  std::vector<std::string> path{hit.name};
  std::string owner = "context";
  std::optional<std::string> ownerLabel;
  std::optional<Element> cur = parentOf(hit.el);
  for (int level = 0; level < MENU_DEPTH && cur; ++level) {
    const std::string role = roleOf(*cur);
    if (role == "AXMenuBarItem") {
      path.insert(path.begin(), clean(AXAttr::string(*cur, "AXTitle")));
      owner = "bar";
      break;
    }
    if (role == "AXMenuItem") {
      path.insert(path.begin(), clean(AXAttr::string(*cur, "AXTitle")));
    } else if (role == "AXPopUpButton" || role == "AXComboBox") {
      owner = "popup";
      ownerLabel = hitOf(*cur).label();
      break;
    } else if (role == "AXMenuButton" || role == "AXButton") {
      owner = "button";
      ownerLabel = hitOf(*cur).label();
      break;
    }
    cur = parentOf(*cur);
  }
  std::erase_if(path, [](const std::string& p) { return p.empty(); });
  hit.path = std::move(path);
  hit.owner = owner;
  hit.ownerLabel = ownerLabel;
  const AXAttr::Values keys = AXAttr::many(hit.el, MENU_ATTRIBUTES);
  hit.shortcut = shortcutName(MenuKey{keys[AXAttr::position(MENU_ATTRIBUTES, "AXMenuItemCmdChar")],
                                      keys[AXAttr::position(MENU_ATTRIBUTES, "AXMenuItemCmdModifiers")],
                                      keys[AXAttr::position(MENU_ATTRIBUTES, "AXMenuItemCmdVirtualKey")]});
}

std::string rowText(const Element& row) {
  RowWalk walk;
  for (const Element& child : AXAttr::elements(row, "AXChildren")) walk.visit(child);
  return join(walk.texts, ROW_JOIN);
}

std::optional<Hit> focusedHit() {
  State& s = state();
  if (!s.app) return std::nullopt;
  const std::optional<Element> focus = AXAttr::element(*s.app, "AXFocusedUIElement");
  if (!focus) return std::nullopt;
  return hitOf(*focus);
}

}  // namespace tavrin::Watch
