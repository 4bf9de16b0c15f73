// A test's control channel into a running simulated desktop (TAVRIN_SIM_CONTROL names the
// descriptor): one JSON command per line, each answered with one JSON line. Commands are carried
// out only while the program waits for the host, so a test that waits for each answer knows
// exactly where between two requests its change landed.
//
//   {"set": {...}}, {"quit": 501}, ...     a world change, written as a timeline item writes it
//   {"silent": 30}                         the host writes nothing for 30 s: waits for it may end
//   {"query": "calls", "kind": "perform", "element": "id", "name": "AXPress"}
//                                          calls served (element and name optional)
//   {"query": "journal"}                   the journal so far
//   {"query": "streams"}                   the capture streams running now
//   {"query": "events", "pid": 501}        the events the process received, and whether it is
//                                          told it is active
//   {"query": "pasteboard"}                the pasteboard's items, change count and history
//
// Answers: {"ok": true, ...} or {"ok": false, "error": "..."}.
#pragma once

#include <string>

#include "platform/sim/Scene.h"
#include "platform/sim/Scheduler.h"
#include "platform/sim/SimInput.h"
#include "platform/sim/SimStreams.h"
#include "platform/sim/World.h"

namespace platform::sim {

class ControlChannel final : public Scheduler::Control {
 public:
  // `scene` gives the ids and pids that commands may name.
  ControlChannel(int fd, World& world, SimInput& input, SimStreams& streams, Scheduler& scheduler,
                 const Scene& scene);
  int fd() const override { return closed_ ? -1 : fd_; }
  void serve() override;

 private:
  Json answer(const std::string& line);
  // With the world's lock held.
  Json events(const Json& command);
  // The running capture streams, in the order they were made.
  Json running();
  void reply(const Json& answer);

  const int fd_;
  World& world_;
  SimInput& input_;
  SimStreams& streams_;
  Scheduler& scheduler_;
  const Scene& scene_;
  std::string buffer_;
  bool closed_ = false;
};

}  // namespace platform::sim
