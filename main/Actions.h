// The operations that end in an input. For now only the two element facts that reading needs
// (its one-line label and its middle) and which application is in front.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Accessibility.h"

namespace tavrin::Actions {

// The state of the target application before or after an input. So far only what click recovery
// compares: the process and the content hash.
struct Snap {
  pid_t pid = 0;
  int64_t sig = 0;
};

struct State {
  // Run by a background key press before its keys go out; the key operation sets it. Empty: none.
  std::function<void()> keyPrecondition;
};

State& state();

// Longest label, in user-perceived characters, before it is cut.
inline constexpr size_t LABEL_LIMIT = 80;

// The first of AXTitle, AXDescription and AXValue (one batched read) that is not blank, as one
// line of at most LABEL_LIMIT characters; empty when all three are blank or missing. The value of
// a secure text field is never taken.
std::string label(const platform::ax::Element& element);

// The middle of the element's frame; absent without a frame, when its width or height is not
// above 0, or when the middle lies beyond the range of numbers.
std::optional<platform::ax::Point> center(const platform::ax::Element& element);

// The frontmost application's process, after one zero-second pass of the main run loop lets
// pending workspace news arrive: the workspace's frontmost application unless it has terminated,
// else the system-wide element's AXFocusedApplication (0 when its pid cannot be read). Never fails.
std::optional<pid_t> frontPid();

// frontPid(), else the owner of the first on-screen window (desktop elements left out) at layer 0
// that belongs to another process than this program. Never fails.
std::optional<pid_t> frontmost();

// The characters (grapheme clusters) that break a line: line feed, carriage return, the two as one
// character, the line separator and the paragraph separator.
inline constexpr std::array<std::string_view, 5> BREAKS = {"\n", "\r", "\r\n", "\u2028", "\u2029"};

// Typed text or a field's value as they are compared: clean(text) with every carriage return taken
// out; absent is the empty text.
std::string norm(std::optional<std::string_view> text);

// How many characters of `text` are in BREAKS: a carriage return and line feed together count once.
std::size_t breaks(std::string_view text);

// `text` without any scalar of the white-space-and-newline set (spaces, tabs, line and paragraph
// separators, every newline).
std::string squeeze(std::string_view text);

}  // namespace tavrin::Actions
