#include "main/Restore.h"

namespace tavrin::Restore {

// No foreground step has recorded anything to put back yet.
platform::Json restore(bool stay) { return platform::Json::object(); }

}  // namespace tavrin::Restore
