// The event source of the input operations and their one key primitive.
#include "main/Actions.h"
#include "main/Background.h"
#include "main/Guard.h"
#include "platform/Platform.h"

namespace tavrin::Actions {

namespace input = platform::input;

const input::Source* source() {
  State& s = state();
  if (!s.sourceMade) {
    s.sourceMade = true;
    s.source = platform::current().events.source(input::SourceState::kHidSystem);
  }
  return s.source ? &*s.source : nullptr;
}

void press(const KeySpec& key) {
  // The background path presses modifiers as keys of their own and runs the precondition itself.
  if (Background::state().context) {
    Background::press(key);
    return;
  }
  if (state().keyPrecondition) state().keyPrecondition();
  Guard::check();
  platform::Platform& p = platform::current();
  std::optional<input::Event> down = p.events.keyEvent(source(), key.code, true);
  std::optional<input::Event> up = p.events.keyEvent(source(), key.code, false);
  if (!down || !up) return;
  down->flags = key.flags;
  up->flags = key.flags;
  Guard::post(down);
  p.runtime.sleep(KEY_HOLD);
  Guard::post(up);
}

}  // namespace tavrin::Actions
