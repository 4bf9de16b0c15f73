#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
Platform* installed = nullptr;
}

Platform& current() {
  if (!installed) {
    std::fprintf(stderr, "platform: no backend is installed\n");
    std::abort();
  }
  return *installed;
}

void pause(double seconds) {
  current().runtime.sleep(seconds);
}

Install::Install(Platform& p) : previous_(installed) {
  installed = &p;
}

Install::~Install() {
  installed = previous_;
}

}  // namespace platform
