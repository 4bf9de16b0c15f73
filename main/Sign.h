// Who signed a running application, and the password field of a window: the two facts the typing
// of a saved login rests on.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "main/Target.h"
#include "platform/Accessibility.h"
#include "platform/Json.h"

namespace tavrin::Sign {

using Element = platform::ax::Element;

// Elements the field search examines at the most.
inline constexpr int FIELD_BUDGET = 4000;
// Elements deeper than this below the window are never examined.
inline constexpr int FIELD_DEPTH = 24;
inline constexpr std::string_view SECURE = "AXSecureTextField";

struct Facts {
  std::optional<std::string> team;  // absent for ad hoc and unsigned code
  std::optional<std::string> name;  // the first certificate's subject summary
  bool valid = false;
};

// The code-signing facts of a running process. Never fails: what cannot be read is absent.
Facts of(pid_t pid);

// The first element below `window` (breadth first, the window included) whose subrole is SECURE.
std::optional<Element> secureField(const Element& window);

// What a secure typing may go ahead with: the field to type into and the reply's signer keys.
struct Secure {
  Element field;
  platform::Json keys;  // {"team", "signer"}
};

// The checks before a saved login is typed: the signature of the target's active instance is
// valid and, when the request's "team" is not empty, of that team; the field is `element` or the
// window's first secure field, and it is a secure field. A field owned by another process than
// the checked one must pass the same checks on its own process. Throws Fail "not_running",
// "signer" and "no_field", always before any input.
Secure check(const Target& target, const Element& window, const std::optional<Element>& element,
             const platform::Json& request);

// Op "signer": the first running instance's facts as {"team", "signer", "valid", "name"}. Throws
// Fail "not_running".
platform::Json signer(const Target& target);

}  // namespace tavrin::Sign
