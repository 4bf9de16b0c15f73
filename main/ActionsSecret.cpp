// Typing a secret: by the field's value or key by key, never through the clipboard, and told back
// only as whether the field now holds as many characters as the secret has.
#include <unicode/utf8.h>

#include <algorithm>

#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Activity.h"
#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/Screen.h"
#include "main/Shot.h"
#include "main/Targets.h"
#include "main/Text.h"
#include "platform/Platform.h"
#include "platform/Utf8.h"

namespace tavrin::Actions {

namespace ax = platform::ax;

namespace {

const KeySpec DELETE{51, 0, "delete"};

// What fields show in place of each character of a secret.
bool mask(UChar32 c) {
  return c == 0x2022 || c == 0x25CF || c == '*' || c == 0x2219 || (c >= 0xE000 && c <= 0xF8FF);
}

bool allMasks(std::string_view text) {
  for (int32_t at = 0, length = int32_t(text.size()); at < length;) {
    UChar32 c;
    U8_NEXT(text.data(), at, length, c);
    if (!mask(c)) return false;
  }
  return true;
}

// The field's character count matches the secret's, counted either way the platform counts.
bool sameCount(const ax::Element& field, const std::string& secret) {
  const std::optional<ax::Value> value = AXAttr::get(field, "AXNumberOfCharacters");
  const std::optional<double> count = value ? AXAttr::number(*value) : std::nullopt;
  return count && (*count == double(platform::utf16Length(secret)) || *count == double(characters(secret)));
}

// Whether the field took the secret, from what it reads back; absent when a secure field shows
// nothing and counts nothing. The read-back is wiped before this returns.
std::optional<bool> check(const ax::Element& field, const std::string& secret) {
  std::string shown = AXAttr::string(field, "AXValue").value_or("");
  const bool took = (!shown.empty() && characters(shown) == characters(secret) && allMasks(shown)) ||
                    shown == secret || sameCount(field, secret);
  const bool blank = shown.empty();
  std::fill(shown.begin(), shown.end(), '\0');
  shown.clear();
  if (took) return true;
  if (blank && AXAttr::string(field, "AXSubrole") == "AXSecureTextField") {
    const std::optional<ax::Value> count = AXAttr::get(field, "AXNumberOfCharacters");
    if (!count || !AXAttr::number(*count)) return std::nullopt;
  }
  return false;
}

}  // namespace

platform::Json secretInto(const Target& target, const ax::Element& window,
                          const std::optional<ax::Element>& element, const std::string& secret) {
  const std::optional<ax::Element> field = element ? element : focusedField(target);
  if (!field) {
    throw Fail("no_field",
               "비밀을 넣을 칸을 못 찾았다 — 그 칸을 app.click 으로 누른 뒤 ref 를 주고 다시 하라");
  }
  ControlPolicy::identify(target, field, "secret");
  Activity::check(Targets::app(target).running.pid, Shot::windowID(window), false);
  ControlPolicy::state().attempted = true;

  if (Screen::state().resume != "keys" && secret.find('\n') == std::string::npos &&
      AXAttr::settable(*field, "AXValue")) {
    AXAttr::set(*field, "AXFocused", true);
    if (AXAttr::set(*field, "AXValue", secret)) {
      ControlPolicy::delivered();
      platform::Json result = {{"via", "ax-value"}, {"secret", true}};
      if (const std::optional<bool> verified = check(*field, secret)) result["verified"] = *verified;
      return result;
    }
  }

  ControlPolicy::requireUndelivered();
  front(target, window, "keys", "keys");
  platform::Runtime& runtime = platform::current().runtime;
  AXAttr::set(*field, "AXFocused", true);
  runtime.sleep(FOCUS_WAIT);
  press(SELECT_ALL);
  runtime.sleep(SECRET_SELECT_WAIT);
  press(DELETE);
  runtime.sleep(SECRET_DELETE_WAIT);
  typeChars(secret);
  runtime.sleep(SECRET_SETTLE);
  return {{"via", "keys"}, {"verified", sameCount(*field, secret)}, {"secret", true}};
}

}  // namespace tavrin::Actions
