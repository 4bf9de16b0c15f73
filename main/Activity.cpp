#include "main/Activity.h"

namespace tavrin::Activity {

// The monitor arrives with input delivery; until then there is nothing to start or sample.
void start() {}
void refresh() {}

}  // namespace tavrin::Activity
