#include "main/ClickRecovery.h"

namespace tavrin::ClickRecovery {

// No click has been recorded yet, so there is nothing to forget.
void invalidate() {}

}  // namespace tavrin::ClickRecovery
