// The application a request addresses, named by its bundle identifier.
#pragma once

#include <string>

#include "platform/Json.h"

namespace tavrin {

struct Target {
  std::string bundle;  // exactly as the request gave it

  // From the request's "bundle"; throws Fail "bad_request" when it is missing or empty.
  static Target init(const platform::Json& request);

  // The bundle identifier lower-cased: the key of every per-application table.
  std::string key() const;
};

}  // namespace tavrin
