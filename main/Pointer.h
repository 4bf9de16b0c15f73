// The pointer display the host shows while the program acts on the screen.
#pragma once

#include "platform/Json.h"

namespace tavrin::Pointer {

// Begin hook: takes the request's pointer display settings.
void begin(const platform::Json& request);
// End hook: ends an announced pointer display.
void end();

}  // namespace tavrin::Pointer
