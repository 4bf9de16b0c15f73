#include "main/Choice.h"

#include <string>

#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Activity.h"
#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/Ocr.h"
#include "main/Reader.h"
#include "main/Request.h"
#include "main/Sharing.h"
#include "main/Shot.h"
#include "main/Targets.h"
#include "main/Text.h"

namespace tavrin {

using platform::Json;
using platform::ax::Element;

Aim aim(const Target& target, const Json& request) {
  const std::optional<std::string> ref = str(request, "ref");
  if (!ref || ref->empty()) return Aim{Targets::pick(target, request), std::nullopt};
  const Element element = Reader::element(target, *ref);
  const std::string role = AXAttr::string(element, "AXRole").value_or("");
  if (role == "AXMenuItem" || role == "AXMenuBarItem") {
    // A menu belongs to the application, whichever window the request names.
    Json anyWindow = request;
    anyWindow.erase("window");
    const std::optional<Element> window = Targets::pickMaybe(target, anyWindow);
    return Aim{window ? *window : Targets::app(target).element, element};
  }
  const std::optional<Element> window = Targets::windowOf(element);
  if (!window) return Aim{Targets::pick(target, request), element};
  Sharing::observe(*window);
  // Trimmed as the window is chosen by title, so that blanks around a right title refuse nothing.
  const std::string wanted(trimSpaces(str(request, "window").value_or("")));
  if (!wanted.empty()) {
    const std::string title = AXAttr::string(*window, "AXTitle").value_or("");
    if (caseless(title).find(caseless(wanted)) == std::string::npos) {
      throw Fail("ambiguous",
                 "[" + *ref + "] 은 「" + title + "」 창의 것이다 — 창(window)을 빼거나 그 창을 읽은 표를 줘라");
    }
  }
  return Aim{*window, element};
}

Spot spot(const Target& target, const Json& request, std::string_view refKey, std::string_view xKey,
          std::string_view yKey, const std::optional<Element>& fallback) {
  const std::optional<std::string> ref = str(request, refKey);
  if (ref && !ref->empty()) {
    if (Ocr::isRef(*ref)) {
      Ocr::Found found = Ocr::point(target, *ref);
      return Spot{found.window, found.point};
    }
    const Element element = Reader::element(target, *ref);
    const std::optional<platform::ax::Point> point = Actions::center(element);
    if (!point) throw Fail("not_clickable", "[" + *ref + "] 의 자리를 모른다(크기가 없는 요소다) — 다른 표를 골라라");
    std::optional<Element> window = Targets::windowOf(element);
    if (!window) window = fallback;
    return Spot{window ? *window : Targets::pick(target, request), *point};
  }
  const Element window = fallback ? *fallback : Targets::pick(target, request);
  return Spot{window, Shot::point(window, request, xKey, yKey)};
}

Json with(const std::optional<Element>& window, Json result) {
  if (!window) return result;
  result["window"] = AXAttr::string(*window, "AXTitle").value_or("");
  const pid_t pid = AXAttr::pid(*window).value_or(0);
  result["pid"] = pid;
  if (const std::optional<uint32_t> number = Shot::windowID(*window)) result["windowId"] = *number;
  const std::string op = str(ControlPolicy::state().request, "op").value_or("");
  if (op == "read" || op == "shot") Activity::note(pid, *window);
  return result;
}

}  // namespace tavrin
