// An error object of the platform's frameworks: a domain, a code within it and a description for
// people, as asynchronous completions and recognition hand them back.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct PlatformError {
  std::string domain;
  int64_t code = 0;
  std::string description;  // the localized description
};

}  // namespace platform
