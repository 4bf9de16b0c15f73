// Clicks on an element or at a point, tried from the least to the most intrusive route, and the
// one real click on the shared screen.
#include <algorithm>

#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Background.h"
#include "main/ClickRecovery.h"
#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/Guard.h"
#include "main/Pointer.h"
#include "main/Reader.h"
#include "main/Screen.h"
#include "main/Selection.h"
#include "main/Sharing.h"
#include "main/Shot.h"
#include "main/Targets.h"
#include "main/Text.h"
#include "platform/Platform.h"

namespace tavrin::Actions {

namespace ax = platform::ax;
namespace input = platform::input;
using platform::Json;

namespace {

// The method memory keys routes by these names, so a double or right click never inherits what
// worked for a plain one.
std::string operation(bool twice, bool right, bool point) {
  std::string name = twice ? "double-click" : right ? "right-click" : "click";
  if (point) name += "-point";
  return name;
}

bool has(const std::vector<std::string>& actions, std::string_view name) {
  return std::find(actions.begin(), actions.end(), name) != actions.end();
}

ax::Point middle(const ax::Rect& rect) {
  return {rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2};
}

// The keys of the change report replace those the reply already holds.
void merge(Json& result, const Json& report) {
  for (const auto& [key, value] : report.items()) result[key] = value;
}

bool resumesMouse() {
  return Screen::state().resume == "mouse";
}

// Background clicks pass the pointer announcements on to the host.
bool background(const Target& target, const ax::Element& window, ax::Point point, bool right, bool twice) {
  if (!Background::prepare(target, window, "bg-mouse", true, true)) return false;
  Background::mouse(point, right, twice, true);
  return true;
}

}  // namespace

Json click(const Target& target, const ax::Element& window, const ax::Element& element, bool twice,
           bool right) {
  platform::Platform& p = platform::current();
  ControlPolicy::identify(target, element, operation(twice, right, false));
  const std::string role = AXAttr::string(element, "AXRole").value_or("");
  if (Reader::ambiguousControl(element)) {
    throw Fail("ambiguous_target",
               "이 버튼은 접근성 이름으로 구분할 수 없어 누르지 않았다 — app.read(ocr:true)의 화면 글자 표 "
               "[oN] 또는 app.shot 에서 확인한 좌표로 눌러라. 다른 이름 없는 버튼을 차례로 눌러 보지 마라");
  }
  // A menu item only answers while its application holds the global focus.
  if (role == "AXMenuItem") {
    const bool isWindow = AXAttr::string(window, "AXRole") == "AXWindow";
    front(target, isWindow ? std::optional<ax::Element>(window) : std::nullopt, "menu", "");
    p.runtime.sleep(CLICK_SETTLE);
    Guard::check();
  }
  if (AXAttr::boolValue(element, "AXEnabled") == false) {
    throw Fail("disabled",
               "「" + label(element) + "」 은 지금 쓸 수 없다(사용 불가) — app.read 로 지금 모습을 확인해라");
  }
  const std::vector<std::string> actions = AXAttr::actions(element);
  const bool rowLike = role == "AXRow" || role == "AXCell";
  const bool selectFirst = !twice && !right && !resumesMouse() && rowLike && !has(actions, "AXPress");
  ax::Element row = element;
  if (role == "AXCell") {
    if (const std::optional<ax::Element> parent = AXAttr::element(element, "AXParent")) row = *parent;
  }
  std::string selectionBefore;
  std::optional<bool> wasSelected;
  if (rowLike) {
    selectionBefore = Selection::signature(row);
    wasSelected = AXAttr::boolValue(row, "AXSelected");
  }
  // A plain selection is confirmed by the row itself; the content walk would only cost time.
  Snap before = snap(target, window, !selectFirst);
  const std::optional<ax::Point> centre = center(element);
  const std::optional<ClickRecovery::Route> reviewed =
      ClickRecovery::review(target, window, centre, twice, right, before);
  const bool screenRetry = reviewed == ClickRecovery::Route::screen;

  std::string via;
  bool pointerRoute = false;
  if (reviewed) {
    if (screenRetry) front(target, window, "mouse", "mouse");
    ClickRecovery::consume(target);
  } else {
    ClickRecovery::consume(target);
    if (!resumesMouse() && ControlPolicy::state().preferred == "bg-mouse") {
      Pointer::reveal(target, window, element);
      if (Pointer::needsForegroundCheck(target)) Pointer::before(target, window, element, "click", false);
      const std::optional<ax::Rect> visible = Pointer::visibleFrame(element, window);
      if (visible && background(target, window, middle(*visible), right, twice)) via = "bg-mouse";
    }
    if (via.empty()) {
      const bool showsMenu = has(actions, "AXShowMenu");
      if (!resumesMouse() && ((!twice && !right) || (right && showsMenu))) {
        Pointer::before(target, window, element, "click", false);
        if (rowLike && Selection::signature(row) != selectionBefore) throw Selection::failure();
        Guard::check();
        Sharing::check();
        Pointer::executing(std::nullopt);
      }
      if (!resumesMouse()) {
        if (right) {
          if (showsMenu && AXAttr::perform(element, "AXShowMenu")) via = "ax-menu";
        } else if (!twice) {
          if (has(actions, "AXPress") && AXAttr::perform(element, "AXPress")) {
            via = "ax-press";
          } else {
            ControlPolicy::requireUndelivered();
            if (rowLike) {
              if (AXAttr::set(row, "AXSelected", ax::Value(true))) via = "ax-select";
            } else if (role == "AXTextField" || role == "AXTextArea") {
              if (AXAttr::set(element, "AXFocused", ax::Value(true))) via = "ax-focus";
            }
          }
        }
      }
    }
    if (!via.empty()) Pointer::did(true);
  }

  if (via.empty()) {
    pointerRoute = true;
    ControlPolicy::requireUndelivered();
    if (selectFirst) before = snap(target, window, true);
    Pointer::reveal(target, window, element);
    if (Pointer::needsForegroundCheck(target)) Pointer::before(target, window, element, "click", false);
    std::optional<ax::Point> point;
    if (const std::optional<ax::Rect> visible = Pointer::visibleFrame(element, window)) {
      point = middle(*visible);
    } else {
      point = center(element);
    }
    if (!point) throw Fail("not_clickable", "누를 자리를 모른다(크기가 없는 요소다) — 다른 표를 골라라");
    if (!screenRetry && background(target, window, *point, right, twice)) {
      via = "bg-mouse";
    } else {
      front(target, window, "mouse", "mouse");
      mouse(*point, right, twice);
      via = "mouse";
    }
  }

  if (via == "ax-select") {
    Selection::confirm(row, selectionBefore);
  } else {
    Pointer::verifying();
  }
  Reader::Refs& refs = Reader::refs(target);
  Json result = {{"via", via},
                 {"label", label(element)},
                 {"role", roleName(role, AXAttr::string(element, "AXSubrole").value_or(""))},
                 {"ref", refs.id(element)}};
  const Snap after = snapAfter(target, window, before, pointerRoute || !selectFirst);
  merge(result, changes(before, after));
  ClickRecovery::record(target, window, center(element), twice, right, after, result);
  if (via == "ax-select") {
    result["selection"] = {{"ref", refs.id(row)}, {"signature", selectionBefore}};
    if (wasSelected != true) result["changed"] = true;
  }
  return result;
}

Json clickAt(const Target& target, const ax::Element& window, ax::Point point, bool twice, bool right,
             const std::optional<std::string>& line) {
  platform::Platform& p = platform::current();
  ControlPolicy::identify(target, std::nullopt, operation(twice, right, true));
  const Json hit = Shot::at(target, point);
  const std::string hitLabel = hit.value("label", "");
  // A line of screen text has no accessibility state to ask.
  if (!line && hit.contains("enabled") && hit["enabled"] == false) {
    throw Fail("disabled", "그 자리의 「" + hitLabel +
                               "」 은 지금 쓸 수 없다(사용 불가) — app.read 로 지금 모습을 확인해라");
  }
  const Snap before = snap(target, window, true);
  const std::optional<ClickRecovery::Route> reviewed =
      ClickRecovery::review(target, window, point, twice, right, before);
  std::string via;
  if (reviewed != ClickRecovery::Route::screen) {
    if (Pointer::needsForegroundCheck(target)) {
      const pid_t pid = Targets::app(target).running.pid;
      if (const std::optional<ax::Point> moved = Pointer::before(pid, window, point, "click", false)) {
        point = *moved;
      }
    }
    ClickRecovery::consume(target);
    if (background(target, window, point, right, twice)) via = "bg-mouse";
  }
  if (via.empty()) {
    front(target, window, "mouse", "");
    ClickRecovery::consume(target);
    p.runtime.sleep(CLICK_SETTLE);
    const pid_t pid = Targets::app(target).running.pid;
    if (covered(point, pid)) {
      throw Fail("covered", "그 자리를 다른 앱의 창이 덮고 있어 누르지 않았다 — app.shot 으로 다시 봐라");
    }
    mouse(point, right, twice);
    via = "mouse";
  }
  Pointer::verifying();
  Json result = {{"via", via}, {"label", line ? *line : hitLabel}};
  if (line) {
    result["role"] = "줄";
  } else {
    for (const char* key : {"role", "ref"}) {
      if (hit.contains(key)) result[key] = hit[key];
    }
  }
  const Snap after = snapAfter(target, window, before, true);
  merge(result, changes(before, after));
  ClickRecovery::record(target, window, point, twice, right, after, result);
  return result;
}

void mouse(ax::Point point, bool right, bool twice) {
  platform::Platform& p = platform::current();
  const input::Source* from = source();
  std::optional<ax::Point> saved;
  if (const std::optional<input::Event> here = p.events.emptyEvent(from)) saved = here->location;
  const uint32_t button = right ? input::kRightButton : input::kLeftButton;
  try {
    Guard::check();
    Guard::post(p.events.mouseEvent(from, input::kMouseMoved, point, button));
    p.runtime.sleep(MOUSE_MOVE);
    for (int64_t n = 1; n <= (twice ? 2 : 1); ++n) {
      Guard::check();
      std::optional<input::Event> down =
          p.events.mouseEvent(from, right ? input::kRightMouseDown : input::kLeftMouseDown, point, button);
      std::optional<input::Event> up =
          p.events.mouseEvent(from, right ? input::kRightMouseUp : input::kLeftMouseUp, point, button);
      if (down) down->setInteger(input::kMouseClickState, n);
      if (up) up->setInteger(input::kMouseClickState, n);
      Guard::post(down);
      p.runtime.sleep(MOUSE_HOLD);
      Guard::post(up);
      p.runtime.sleep(MOUSE_AFTER);
    }
  } catch (const Fail& f) {
    // The user's own mouse ended the click: the pointer is theirs now.
    const auto what = f.extra.find("what");
    const bool theirs = what != f.extra.end() && *what == "mouse";
    if (saved && !theirs) p.events.warp(*saved);
    throw;
  }
  if (saved) p.events.warp(*saved);
}

}  // namespace tavrin::Actions
