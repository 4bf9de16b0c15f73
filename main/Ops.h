// The op table: every op the program answers, in the order in which a request's "op" is compared
// with them, with the steps common to many ops (naming the target application, the accessibility
// permission). The bodies live in their components; handle() runs whichever table it is given,
// so tests can bring ops of their own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/Target.h"
#include "platform/Json.h"

namespace tavrin {

// The protocol version, in the ready line and the reply of "ping".
inline constexpr int VERSION = 1;

struct Op {
  std::string_view name;
  bool needsTarget = false;  // the request must name its application ("bundle"); checked first
  bool needsAccess = false;  // the accessibility permission; checked after the target
  // The op's work: its result dictionary, or a thrown Fail. `target` is set exactly when the row
  // needs one.
  std::function<platform::Json(const platform::Json& request, const std::optional<Target>& target)> run;
};

class Dispatcher {
 public:
  explicit Dispatcher(std::vector<Op> table) : table_(std::move(table)) {}

  // Runs the first row named `op` (exact, case-sensitive); an op no row names fails with
  // "bad_request".
  platform::Json dispatch(const platform::Json& request, const std::string& op) const;
  // This table with `row` compared last.
  Dispatcher with(Op row) const {
    std::vector<Op> table = table_;
    table.push_back(std::move(row));
    return Dispatcher(std::move(table));
  }

 private:
  std::vector<Op> table_;
};

// The program's own table.
const Dispatcher& ops();

// ops().dispatch: runs the request's op and returns its result dictionary, or throws a Fail.
platform::Json dispatch(const platform::Json& request, const std::string& op);

}  // namespace tavrin
