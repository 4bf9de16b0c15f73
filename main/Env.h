// The environment probe: whether borrowing the screen now would be awkward or seen by others (the
// front window fills a display, some application shows a screen-sharing indicator), and which
// application is in front. Keeps nothing between requests.
#pragma once

#include <string_view>

#include "platform/Json.h"

namespace tavrin::Env {

// Titles of the windows that screen-sharing applications show while they share, matched anywhere
// in a title, case-insensitively.
inline constexpr std::string_view SHARE =
    "is sharing (your|a|this) (screen|window|tab)|sharing control bar|share (toolbar|statusbar)|zoom share|"
    "you('re| are) (screen )?sharing|화면을? ?공유\\s?(하고 있|하는 중|중)";

// Whether SHARE finds a match in `title`.
bool sharingTitle(std::string_view title);

// The reply of op "env": {"fullscreen", "sharing", "front"}. Never fails.
platform::Json read();

}  // namespace tavrin::Env
