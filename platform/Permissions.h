// Privacy permissions the user grants in the system's settings.
#pragma once

namespace platform {

class Permissions {
 public:
  virtual ~Permissions() = default;
  // Whether the screen may be recorded; never shows a prompt.
  virtual bool screenCapturePreflight() = 0;
  // The same answer, and asks the system to show its prompt when not granted.
  virtual bool requestScreenCapture() = 0;
};

}  // namespace platform
