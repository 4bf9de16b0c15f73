// The user-facing checks of the device: proving presence for a keychain read and the plain
// device-owner check. Answers arrive on the agent's own thread, never on the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tavrin::keys {

class Agent {
 public:
  virtual ~Agent() = default;

  // Asks the user to prove presence, showing `reason`; `done` runs exactly once on the agent's
  // thread with 0, -128 (cancelled) or -25293 (failed).
  virtual void askPresence(const std::string& reason, std::function<void(int32_t)> done) = 0;

  // Whether this device has any device-owner authentication to evaluate.
  virtual bool canCheckOwner() = 0;

  // Evaluates the device-owner check showing `reason`; `done` runs exactly once on the agent's
  // thread with the outcome (a cancel is false).
  virtual void checkOwner(const std::string& reason, std::function<void(bool)> done) = 0;
};

}  // namespace tavrin::keys
