// The user's own mouse and keyboard activity, watched so that input never fights the user.
#pragma once

namespace tavrin::Activity {

// Begin hook: starts the activity monitor on the first request; later calls do nothing.
void start();
// Begin hook: brings the activity sample up to date.
void refresh();

}  // namespace tavrin::Activity
