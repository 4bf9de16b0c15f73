// What a gate in front of a scripting component keeps: the component's own send and active
// procedures, saved while the gate's stand in their place, and the time-out an event may take
// before the gate's deadline. Shared by the command's gate and the query's.
#pragma once

#include <cstdint>

#include "platform/Scripting.h"

namespace tavrin {

struct Procedures {
  platform::script::SendProc send = nullptr;
  void* sendContext = nullptr;
  platform::script::ActiveProc active = nullptr;
  void* activeContext = nullptr;

  // Reads the component's current procedures; false when either read fails or no send procedure
  // comes back.
  bool save(platform::script::Component& component);
  // Puts `send` and `active` in place, both with `refcon`; when either is refused, puts the saved
  // ones back and returns false.
  bool install(platform::script::Component& component, platform::script::SendProc send,
               platform::script::ActiveProc active, void* refcon) const;
  // Puts the saved procedures back.
  void restore(platform::script::Component& component) const;

  // The saved send procedure with its own reference constant; -50 when none was saved.
  int16_t forward(const platform::script::Event& event, platform::script::Reply* reply, int32_t mode,
                  int16_t priority, int32_t timeoutTicks, void* idle, void* filter) const;
  // The saved active procedure with its own reference constant; 0 when none was saved.
  int16_t runActive() const;
};

// The whole number of ticks (1/60 s) from now to `deadline`, at least 1.
int32_t ticksLeft(double deadline);
// The caller's time-out where it is above 0 and not above `remaining`, else `remaining`: an event
// never waits past the deadline.
int32_t cappedTimeout(int32_t timeoutTicks, int32_t remaining);

}  // namespace tavrin
