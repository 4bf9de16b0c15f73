#include "main/Pointer.h"

namespace tavrin::Pointer {

// Nothing is ever announced yet, so there are no settings to take and nothing to end.
void begin(const platform::Json& request) {}
void end() {}

}  // namespace tavrin::Pointer
