// The simulated desktop's answer to script events: each running application with a dictionary
// answers from it, bound to its accessibility tree, so that a listing sees what a script changed
// and a script sees what the user changed. Events are written into the journal.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Runtime.h"
#include "platform/Scripting.h"
#include "platform/sim/Scene.h"
#include "platform/sim/Scheduler.h"
#include "platform/sim/World.h"

namespace platform::sim {

// What one step of a script runner costs under the virtual clock.
inline constexpr double kScriptStepSeconds = 0.001;
// A time-out of no ticks waits this long, as the platform's default does.
inline constexpr double kDefaultEventTimeout = 120;
// What an application keeps for scripts: one property's value at most kValueBudget bytes, and all
// it holds (World::App::held) at most kAppBudget. A write or make past either is refused with
// kMemFull, as an application out of memory answers, and changes nothing.
inline constexpr size_t kValueBudget = size_t(1) << 20;
inline constexpr size_t kAppBudget = size_t(64) << 20;

class SimScriptEvents final : public script::Events {
 public:
  SimScriptEvents(const Scene& scene, World& world, Runtime& runtime, Scheduler& scheduler);
  // `inner` as the desktop serves it: the calls the scene names failing, each component call
  // observed for the timeline's triggers, each procedure installed journalled.
  std::unique_ptr<script::Scripting> serve(std::unique_ptr<script::Scripting> inner,
                                           const std::vector<std::string>& failures);
  int16_t send(const script::Event& event, script::Reply* reply, int32_t mode, int32_t timeoutTicks) override;
  std::optional<script::Descriptor> coerce(const script::Descriptor& address, script::Code to) override;
  void step() override;
  std::optional<script::Event> duplicate(const script::Event& event) override;

  // The serial number of a process, as coercions hand it out.
  static uint64_t serialOf(pid_t pid) { return uint64_t(1) << 32 | uint32_t(pid); }

 private:
  std::optional<pid_t> pidOf(const script::Descriptor& address);
  World& world_;
  Runtime& runtime_;
  Scheduler& scheduler_;
  std::map<pid_t, SceneDictionary> dictionaries_;
  bool coercionFails_ = false;
  bool duplicationFails_ = false;
};

}  // namespace platform::sim
