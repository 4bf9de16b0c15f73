// The window server: the window list, the displays and the login session's state.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct WindowInfo {
  // Each field is absent when the window server does not report it.
  std::optional<uint32_t> number;
  std::optional<pid_t> ownerPid;
  std::optional<int32_t> layer;
  std::optional<double> x, y, width, height;  // bounds in global points, top-left origin
  std::optional<double> alpha;
  std::optional<std::string> ownerName;
  std::optional<std::string> name;
  bool onScreen = false;
};

// Options of the window list, as the platform numbers them.
enum WindowListOption : uint32_t {
  kWindowListAll = 0,
  kWindowListOnScreenOnly = 1,
  kWindowListOnScreenAboveWindow = 2,
  kWindowListOnScreenBelowWindow = 4,
  kWindowListIncludingWindow = 8,
  kWindowListExcludeDesktopElements = 16,
};

struct DisplayInfo {
  uint32_t id = 0;
  double x = 0, y = 0, width = 0, height = 0;  // bounds in global points, top-left origin
  double scale = 1;                            // pixels per point
};

struct SessionInfo {
  std::optional<bool> screenIsLocked;
  std::optional<bool> onConsole;
};

class WindowServer {
 public:
  virtual ~WindowServer() = default;
  // Windows front to back, filtered by `options` relative to window `relativeTo` (0: none).
  virtual std::vector<WindowInfo> windowList(uint32_t options, uint32_t relativeTo) = 0;
  // The active displays, the main one first; its origin is the global origin.
  virtual std::vector<DisplayInfo> displays() = 0;
  // The current session's dictionary; nothing when there is no session.
  virtual std::optional<SessionInfo> session() = 0;
};

}  // namespace platform
