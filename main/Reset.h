// For tests that run many requests in one process: every component's process-wide state back to
// how a fresh process has it. A component that keeps state across requests joins here.
#pragma once

namespace tavrin {

void resetComponents();

}  // namespace tavrin
