// The one error type of the program: whatever goes wrong while serving a request is thrown as a
// Fail and turned into the reply's error by the request handler.
#pragma once

#include "platform/Json.h"

#include <string>
#include <utility>

namespace tavrin {

// Deliberately not a std::exception: a handler that catches std::exception to report a library
// failure can never swallow a Fail and lose its code.
struct Fail {
  std::string code;                                 // stable, machine-readable name of the failure
  std::string message;                              // for the person reading the reply
  platform::Json extra = platform::Json::object();  // further fields of the reply; kept an object

  // Spelled out because clang before 16 cannot create aggregates from parentheses.
  Fail(std::string code, std::string message, platform::Json extra = platform::Json::object())
      : code(std::move(code)), message(std::move(message)), extra(std::move(extra)) {}
};

}  // namespace tavrin
