// Recovery of background clicks whose effect could not be confirmed.
#pragma once

#include "main/Target.h"
#include "platform/Accessibility.h"

namespace tavrin::ClickRecovery {

// Begin hook: forgets what no longer applies to the new request.
void invalidate();

// The assistant has now seen `window` of the target as it is: an unconfirmed click there need not
// be reviewed any more.
void observed(const Target& target, const platform::ax::Element& window);

}  // namespace tavrin::ClickRecovery
