#include "main/ClickRecovery.h"

namespace tavrin::ClickRecovery {

// No click has been recorded yet, so there is nothing to forget.
void invalidate() {}
// For the same reason there is no click to mark as seen.
void observed(const Target& target, const platform::ax::Element& window) {}

}  // namespace tavrin::ClickRecovery
