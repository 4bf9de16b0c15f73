// Recovery of background clicks whose effect could not be confirmed.
#pragma once

namespace tavrin::ClickRecovery {

// Begin hook: forgets what no longer applies to the new request.
void invalidate();

}  // namespace tavrin::ClickRecovery
