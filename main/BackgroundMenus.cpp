// The open menus of an application, found within fixed budgets from several starting points, so
// that a click that opened a menu bar menu, a pop-up's menu or a context menu can be followed.
#include <unordered_set>

#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Background.h"
#include "main/InputTrace.h"
#include "platform/Platform.h"

namespace tavrin::Background {

namespace ax = platform::ax;
using platform::Json;

namespace {

class OpenMenus {
 public:
  Json found = Json::array();

  void walk(const ax::Element& element, int depth) {
    if (depth > MENU_DEPTH || visited_.size() >= MENU_ELEMENTS || visited_.contains(element)) return;
    visited_.insert(element);
    const std::string role = AXAttr::string(element, "AXRole").value_or("");
    if (const std::optional<ax::Element> shown = AXAttr::element(element, "AXShownMenuUIElement")) {
      walk(*shown, depth + 1);
    }
    if (role == "AXMenu") {
      if (AXAttr::boolValue(element, "AXVisible") == false) return;
      const std::optional<ax::Rect> frame = AXAttr::rawFrame(element);
      if (!frame || !(frame->size.width > 0) || !(frame->size.height > 0)) return;
      std::vector<ax::Element> items = AXAttr::elements(element, "AXChildren");
      if (items.size() > MENU_ITEMS) items.resize(MENU_ITEMS);
      Json labels = Json::array();
      for (const ax::Element& item : items) labels.push_back(Actions::label(item));
      found.push_back({{"title", Actions::label(element)}, {"items", std::move(labels)}});
      for (const ax::Element& item : items) walk(item, depth + 1);
    } else if (role == "AXApplication" || role == "AXMenuBar") {
      for (const ax::Element& child : AXAttr::elements(element, "AXChildren")) walk(child, depth + 1);
    } else if (role == "AXMenuItem" || role == "AXMenuBarItem") {
      for (const ax::Element& child : AXAttr::elements(element, "AXChildren")) {
        if (AXAttr::string(child, "AXRole") == "AXMenu") walk(child, depth + 1);
      }
    }
  }

 private:
  std::unordered_set<ax::Element, ax::ElementHash> visited_;
};

// Context menus and other menus live in windows above layer 0; the menu is found above the element
// in the middle of such a window.
void menuWindows(OpenMenus& search, const ax::Element& app, pid_t pid) {
  platform::Platform& p = platform::current();
  size_t taken = 0;
  for (const platform::WindowInfo& w : p.windows.windowList(
           platform::kWindowListOnScreenOnly | platform::kWindowListExcludeDesktopElements, 0)) {
    if (taken >= MENU_WINDOWS) break;
    if (w.ownerPid != pid || w.layer == 0) continue;
    ++taken;
    if (!w.x || !w.y || !w.width || !w.height) continue;
    const auto hit = p.ax.elementAtPosition(app, float(*w.x + *w.width / 2), float(*w.y + *w.height / 2));
    if (!hit.ok()) continue;
    std::optional<ax::Element> current = hit.value;
    for (int looked = 0; current && looked < MENU_CLIMB; ++looked) {
      if (AXAttr::string(*current, "AXRole") == "AXMenu") {
        search.walk(*current, 0);
        break;
      }
      current = AXAttr::element(*current, "AXParent");
    }
  }
}

}  // namespace

Json menus(const ax::Element& app, const std::vector<ax::Element>& knownMenus) {
  return InputTrace::measure("menus", [&] {
    OpenMenus search;
    if (const std::optional<pid_t> pid = AXAttr::pid(app)) menuWindows(search, app, *pid);
    for (const ax::Element& menu : knownMenus) search.walk(menu, 0);
    search.walk(app, 0);
    std::optional<ax::Element> focus = AXAttr::element(app, "AXFocusedUIElement");
    for (int taken = 0; focus && *focus != app && taken < MENU_FOCUS_CHAIN; ++taken) {
      search.walk(*focus, 0);
      focus = AXAttr::element(*focus, "AXParent");
    }
    return std::move(search.found);
  });
}

}  // namespace tavrin::Background
