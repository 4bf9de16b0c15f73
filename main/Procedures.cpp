#include "main/Procedures.h"

#include <algorithm>
#include <cmath>

#include "platform/Platform.h"

namespace tavrin {

namespace script = platform::script;

bool Procedures::save(script::Component& component) {
  if (component.sendProcedure(&send, &sendContext) != script::kNoErr || !send) return false;
  return component.activeProcedure(&active, &activeContext) == script::kNoErr;
}

bool Procedures::install(script::Component& component, script::SendProc gateSend, script::ActiveProc gateActive,
                         void* refcon) const {
  if (component.setSendProcedure(gateSend, refcon) == script::kNoErr &&
      component.setActiveProcedure(gateActive, refcon) == script::kNoErr) {
    return true;
  }
  restore(component);
  return false;
}

void Procedures::restore(script::Component& component) const {
  if (send) component.setSendProcedure(send, sendContext);
  if (active) component.setActiveProcedure(active, activeContext);
}

int16_t Procedures::forward(const script::Event& event, script::Reply* reply, int32_t mode, int16_t priority,
                            int32_t timeoutTicks, void* idle, void* filter) const {
  if (!send) return script::kParamErr;
  return send(event, reply, mode, priority, timeoutTicks, idle, filter, sendContext);
}

int16_t Procedures::runActive() const {
  return active ? active(activeContext) : script::kNoErr;
}

int32_t ticksLeft(double deadline) {
  const double left = (deadline - platform::current().runtime.uptime()) * 60;
  // A hair of slack, so that a deadline exactly n ticks away is not read as n - 1.
  return int32_t(std::clamp(std::floor(left + 1e-6), 1.0, double(INT32_MAX)));
}

int32_t cappedTimeout(int32_t timeoutTicks, int32_t remaining) {
  return timeoutTicks > 0 && timeoutTicks <= remaining ? timeoutTicks : remaining;
}

}  // namespace tavrin
