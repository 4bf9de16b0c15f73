#include "main/Guard.h"

#include "main/Sharing.h"

namespace tavrin::Guard {

void check() {
  Sharing::check();
}

}  // namespace tavrin::Guard
