// The pointer display the host shows while the program acts on the screen, and the geometry of
// what the user can really see of an element.
#pragma once

#include <optional>

#include "platform/Accessibility.h"
#include "platform/Json.h"

namespace tavrin::Pointer {

// Ancestors examined above an element for scroll views that clip it.
inline constexpr int MAX_ANCESTORS = 24;

// Begin hook: takes the request's pointer display settings.
void begin(const platform::Json& request);
// End hook: ends an announced pointer display.
void end();

// The valid-rectangle test of visibleFrame: every number finite, width and height above 0.
bool valid(const platform::ax::Rect& rect);

// The part of `element`'s frame inside `window`'s frame and inside the frames of the scroll areas
// and clip views among its nearest ancestors below the window, in global screen points; nothing
// when a frame is missing or not valid, or nothing of the element shows. Never fails.
std::optional<platform::ax::Rect> visibleFrame(const platform::ax::Element& element,
                                               const platform::ax::Element& window);

// The input snapshot of the whole system, from the HID system state at the moment of the call:
// {"down": a mouse button 0, 1 or 2 is held, "keys": key-downs, "clicks": mouse-downs of every
// button, "scrolls": wheel events}. The counts only grow. Never fails.
platform::Json hands();

}  // namespace tavrin::Pointer
