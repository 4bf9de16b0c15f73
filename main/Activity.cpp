#include "main/Activity.h"

namespace tavrin::Activity {

// The monitor arrives with input delivery; until then there is nothing to start or sample.
void start() {}
void refresh() {}
// Nothing watches activity yet, so there is none to clear for the window.
void note(pid_t pid, const platform::ax::Element& window) {}

}  // namespace tavrin::Activity
