// The program's own process: its id and its parent's, its environment, the system it runs on and
// its exit.
#pragma once

#include <sys/types.h>

#include <compare>
#include <optional>
#include <string>

namespace platform {

// The operating system's version as the process information reports it, compared part by part.
struct OsVersion {
  int majorVersion = 0, minorVersion = 0, patchVersion = 0;
  friend auto operator<=>(const OsVersion&, const OsVersion&) = default;
};

class Process {
 public:
  virtual ~Process() = default;
  virtual pid_t pid() = 0;
  // The process that started this one: the host application.
  virtual pid_t parentPid() = 0;
  virtual std::optional<std::string> env(const std::string& name) = 0;
  virtual OsVersion osVersion() = 0;
  // Takes the program out of activation for good: no Dock icon, never the active application, as
  // the capture framework needs of a process that uses it without a window of its own.
  virtual void prohibitActivation() = 0;
  // Ends the process at once with `status` after flushing the standard streams, so threads that
  // still run cannot trip over static destruction.
  [[noreturn]] virtual void exit(int status) = 0;
};

}  // namespace platform
