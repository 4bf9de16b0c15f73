#include "main/Selection.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Guard.h"
#include "main/Pointer.h"
#include "main/Reader.h"
#include "main/Sharing.h"
#include "main/Targets.h"
#include "platform/Platform.h"

namespace tavrin::Selection {

namespace ax = platform::ax;

namespace {

constexpr std::string_view HASHED[] = {"AXRole", "AXIdentifier", "AXTitle", "AXDescription", "AXValue"};

// The focus and its ancestors compared with the row, the focus included.
constexpr int FOCUS_LEVELS = 12;

struct Walk {
  // The content hash's own: one seed per process for both.
  Actions::Hasher hasher;
  std::size_t visited = 0;

  void visit(const ax::Element& element) {
    ++visited;
    const AXAttr::Values values = AXAttr::many(element, HASHED);
    for (size_t i = 0; i < std::size(HASHED); ++i) hasher.add(AXAttr::textOf(values[i]));
  }
  bool full() const { return visited == MAX_ELEMENTS; }
  // The first CHILDREN children of `element`.
  std::vector<ax::Element> children(const ax::Element& element) const {
    std::vector<ax::Element> all = AXAttr::elements(element, "AXChildren");
    if (all.size() > CHILDREN) all.resize(CHILDREN);
    return all;
  }
};

double now() {
  return platform::current().runtime.uptime();
}

bool holdsFocus(const Target& target, const ax::Element& element, const ax::Element& window) {
  const Targets::App app = Targets::app(target);
  const std::optional<ax::Element> focused = AXAttr::element(app.element, "AXFocusedUIElement");
  // A key pressed now goes to the focused element, or to a container's one selected item.
  std::optional<ax::Element> at = Pointer::targetElement(focused, "key");
  for (int level = 0; at && level < FOCUS_LEVELS; ++level) {
    if (*at == element) return true;
    if (*at == window) return false;
    at = AXAttr::element(*at, "AXParent");
  }
  return false;
}

}  // namespace

std::string signature(const ax::Element& element) {
  Walk walk;
  walk.visit(element);
  for (const ax::Element& child : walk.children(element)) {
    if (walk.full()) break;
    walk.visit(child);
    if (walk.full()) break;
    for (const ax::Element& grandchild : walk.children(child)) {
      if (walk.full()) break;
      walk.visit(grandchild);
    }
  }
  return std::to_string(walk.hasher.digest());
}

Fail failure() {
  return Fail("selection_changed",
              "선택한 항목이나 키 입력 대상이 바뀌어 다음 입력은 실행하지 않았다 — app.read로 현재 선택과 창을 다시 확인해라");
}

void confirm(const ax::Element& element, const std::string& expected) {
  Pointer::verifying();
  const double deadline = now() + CONFIRM_FOR;
  do {
    Guard::check();
    Sharing::check();
    if (!AXAttr::alive(element) || signature(element) != expected) throw failure();
    if (AXAttr::boolValue(element, "AXSelected") == true) return;
    platform::current().runtime.sleep(CONFIRM_EVERY);
  } while (now() < deadline);
  throw Fail("selection_unconfirmed", "선택 상태가 확인되지 않아 다음 동작을 중단했다 — app.read로 다시 확인해라",
             {{"uncertain", true}});
}

void check(const Target& target, const ax::Element& window, const platform::Json& selection, bool focused) {
  const platform::Json* ref = selection.is_object() && selection.contains("ref") ? &selection["ref"] : nullptr;
  const platform::Json* expected =
      selection.is_object() && selection.contains("signature") ? &selection["signature"] : nullptr;
  if (!ref || !ref->is_string() || !expected || !expected->is_string()) throw failure();
  const std::optional<ax::Element> element = Reader::refs(target).find(ref->get<std::string>());
  if (!element || !AXAttr::alive(*element)) throw failure();
  if (Targets::windowOf(*element) != window) throw failure();
  if (AXAttr::boolValue(*element, "AXSelected") != true) throw failure();
  if (signature(*element) != expected->get<std::string>()) throw failure();
  if (!Pointer::visibleFrame(*element, window)) throw failure();
  if (focused && !holdsFocus(target, *element, window)) throw failure();
}

}  // namespace tavrin::Selection
