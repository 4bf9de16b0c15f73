// Putting back the user's screen after a foreground step.
#pragma once

#include "platform/Json.h"

namespace tavrin::Restore {

// Puts back what the last foreground step changed, unless `stay`; returns a report.
platform::Json restore(bool stay);

}  // namespace tavrin::Restore
