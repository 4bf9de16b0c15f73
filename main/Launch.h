// Starting the target application, or opening a document or URL with it, without taking the
// front from the user: the front goes back to where the user was unless the user acted meanwhile.
#pragma once

#include <optional>
#include <string>

#include "main/Target.h"
#include "platform/Json.h"

namespace tavrin::Launch {

// The longest wait for the launch to complete.
inline constexpr double DEADLINE = 12.0;
// One pass of the wait: a run-loop slice, then a look at the front and the input.
inline constexpr double PASS = 0.01;
// How long the front is still watched after the completion, and after the last give-back, for
// applications that bring themselves forward late.
inline constexpr double SETTLE = 1.0;
inline constexpr double SETTLE_AFTER_GIVE_BACK = 0.2;
// Command or Control held: the user is in the middle of a shortcut.
inline constexpr uint64_t SHORTCUT_MODIFIERS = 0x140000;

// {"launched": the open call reported an application, "focusRestored": the last give-back
// succeeded}. Throws Fail "not_found", "launch_failed" and "timeout".
platform::Json open(const Target& target, const std::optional<std::string>& open);

// The URL text of what "open" names: the text itself when it is a URL with a scheme, else a
// file URL of the text taken as a path (relative to the current folder).
std::string documentURL(const std::string& text);

}  // namespace tavrin::Launch
