// The user's own mouse and keyboard activity, watched so that input never fights the user.
#pragma once

#include <sys/types.h>

#include "platform/Accessibility.h"

namespace tavrin::Activity {

// Begin hook: starts the activity monitor on the first request; later calls do nothing.
void start();
// Begin hook: brings the activity sample up to date.
void refresh();

// The user was shown this window of process `pid` (read or pictured) as of the start of the
// current request: input there waits for no activity from before.
void note(pid_t pid, const platform::ax::Element& window);

}  // namespace tavrin::Activity
