// One key combination pressed in another application, on the background path when it can take it,
// else in a foreground step, with what an Enter did to its field.
#include <algorithm>

#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Background.h"
#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/Pointer.h"
#include "main/Reader.h"
#include "main/Selection.h"
#include "main/Targets.h"
#include "main/Text.h"
#include "platform/Platform.h"

namespace tavrin::Actions {

using platform::Json;
using platform::ax::Element;

namespace {

// The precondition belongs to this op's presses alone: it goes however the op ends.
struct PreconditionScope {
  ~PreconditionScope() { state().keyPrecondition = nullptr; }
};

bool isEnter(const KeySpec& key) {
  return key.code == KeySpec::RETURN || key.code == KeySpec::KEYPAD_ENTER;
}

// Cut, copy and paste go through the pasteboard the user shares, so they stay on the screen.
bool isClipboardShortcut(const KeySpec& key) {
  return (key.code == 7 || key.code == 8 || key.code == 9) && (key.flags & KeySpec::COMMAND);
}

// The application's focused element when it takes text; absent when there is none or the
// application cannot be reached.
std::optional<Element> focusedTextField(const Target& target) {
  std::optional<Targets::App> app;
  try {
    app = Targets::app(target);
  } catch (const Fail&) {
    return std::nullopt;
  }
  const std::optional<Element> focused = AXAttr::element(app->element, "AXFocusedUIElement");
  if (!focused) return std::nullopt;
  const std::optional<std::string> role = AXAttr::string(*focused, "AXRole");
  if (!role || std::ranges::find(Reader::TEXTUAL, *role) == std::end(Reader::TEXTUAL)) return std::nullopt;
  return focused;
}

std::string valueOf(const Element& field) {
  return AXAttr::string(field, "AXValue").value_or("");
}

}  // namespace

Json key(const Target& target, const Element& window, const std::optional<Element>& element, const KeySpec& combination,
         const std::optional<std::vector<std::string>>& expect, const std::optional<Json>& selection) {
  ControlPolicy::identify(target, element, "key:" + combination.name);
  PreconditionScope scope;
  if (selection) {
    Selection::check(target, window, *selection, false);
    state().keyPrecondition = [target, window, expected = *selection] {
      Selection::check(target, window, expected, true);
    };
  } else {
    state().keyPrecondition = nullptr;
  }
  const Snap before = snap(target, window, true);
  if (Pointer::needsForegroundCheck(target)) Pointer::before(target, window, element, "key", false);

  std::string via = "bg-keys";
  if (isClipboardShortcut(combination)) {
    ControlPolicy::state().reason = "shared_clipboard";
    front(target, window, "keys", "");
    via = "keys";
  } else if (!Background::prepare(target, window, "bg-keys", true, true)) {
    front(target, window, "keys", "");
    via = "keys";
  }

  std::optional<Element> field;
  if (element) {
    AXAttr::set(*element, "AXFocused", true);
    platform::current().runtime.sleep(FOCUS_WAIT);
    if (via == "bg-keys") Background::field(*element);
    field = element;
  } else if (isEnter(combination)) {
    field = focusedTextField(target);
  }

  std::optional<std::string> sig;
  if (isEnter(combination)) {
    if (field) {
      // A field without any signature part reads as absent, as the empty expectation stands for it.
      if (std::string s = fieldSig(*field); !s.empty()) sig = std::move(s);
    }
    if (expect && std::find(expect->begin(), expect->end(), sig.value_or("")) == expect->end()) {
      throw Fail("not_commit_field", "엔터가 갈 칸이 묻고 받은 칸이 아니다(" + sig.value_or("글 칸 아님") +
                                         ") — 치지 않았다. app.read 로 지금 포커스를 보고 다시 해라");
    }
  }
  const bool withField = isEnter(combination) && field;
  const std::string beforeText = withField ? valueOf(*field) : "";
  const std::string beforeClean = clean(beforeText);

  press(combination);
  Pointer::verifying();

  Json result = {{"via", via}};
  if (withField) {
    result["ref"] = Reader::refs(target).id(*field);
    if (sig) result["sig"] = *sig;
    if (!AXAttr::alive(*field) && AXAttr::alive(window)) result["closed"] = true;
    const std::string afterText = valueOf(*field);
    if (breaks(afterText) > breaks(beforeText) && squeeze(afterText) == squeeze(beforeText)) {
      result["newline"] = true;
    } else if (!beforeClean.empty()) {
      result["cleared"] = clean(afterText).find(beforeClean) == std::string::npos;
    }
  }
  const Snap after = snapAfter(target, window, before, true);
  const Json report = changes(before, after);
  for (const auto& [name, value] : report.items()) result[name] = value;
  return result;
}

}  // namespace tavrin::Actions
