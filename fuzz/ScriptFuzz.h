// One input of the script fuzzer: any bytes as source compile or fail with a number and a
// message, and a compiled script runs to its end or its stop without crash; its result has a
// text form. Shared by the fuzz target and the replay of its corpus.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/unit/ScriptDoubles.h"

namespace scriptfuzz {

inline void exercise(std::string_view bytes) {
  namespace script = platform::script;
  scripttest::Session session;
  scripttest::Recorder& recorder = session.recorder;
  // Endless loops end at the active procedure; answers alternate so that both branches run.
  recorder.stopAfter = 2000;
  recorder.answer = [&recorder](const script::Event&) {
    return recorder.events.size() % 2 ? script::Value(true) : script::Value(int64_t(2));
  };
  const auto s = session.instance->make(std::string(bytes));
  if (!s) return;
  script::ScriptError error;
  if (!s->compile(&error)) {
    if (error.number == 0 || !error.message || error.message->empty()) std::abort();
    return;
  }
  if (s->execute(&error)) {
    (void)s->resultText();
  } else if (error.number == 0) {
    std::abort();
  }
  if (session.platform.sent != 0) std::abort();  // nothing leaves but through the send procedure
}

}  // namespace scriptfuzz
