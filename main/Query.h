// Op "query": a read-only query in the target application's scripting dictionary. The text passes
// the command's checks; it then runs on a fresh language instance whose every outgoing event
// passes a gate that lets through only reads of the target application's own process, within a
// time and an event budget, so that nothing in the application can change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "main/Fail.h"
#include "main/Procedures.h"
#include "main/Target.h"
#include "main/Targets.h"
#include "platform/Json.h"
#include "platform/Scripting.h"

namespace tavrin::Query {

// Seconds a query may take from its gate's creation.
inline constexpr double BUDGET = 15;
// Events a query may send.
inline constexpr int64_t MAX_EVENTS = 2048;

// The state of one query, reached by both procedures only through their reference constant.
class Gate {
 public:
  explicit Gate(Targets::App app);

  // 0 to go on, else the code that stops the query.
  int16_t check();
  // Stores the refusal unless one is stored already; always -1743.
  int16_t deny(std::string code, std::string message);

  Targets::App app;
  double deadline;
  Procedures saved;  // the component's own procedures and their reference constants
  std::optional<Fail> failure;
  int64_t events = 0;
  bool compiling = true;
};

// The component's send procedure while a query runs.
int16_t send(const platform::script::Event& event, platform::script::Reply* reply, int32_t mode, int16_t priority,
             int32_t timeoutTicks, void* idle, void* filter, void* refcon);
// The component's active procedure while a query runs.
int16_t active(void* refcon);

// {"via": "query", "readOnly": true, "result", "delivery": "not_sent"}. Throws the failures of
// Commands::prepare and of the gate, "unsupported_method", "query_failed" and "not_running".
platform::Json run(const Target& target, std::string_view command);

}  // namespace tavrin::Query
