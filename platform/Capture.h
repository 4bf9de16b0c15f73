// Pictures of windows: the screen-capture framework with its shareable content, content filters
// and single screenshots answered asynchronously, and the older window-list image call that a
// system may or may not still have.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Bitmap.h"
#include "platform/PlatformError.h"

namespace platform {

// The capture framework's error domain, and its code for a user who declined capture.
inline constexpr std::string_view kCaptureErrorDomain = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";
inline constexpr int64_t kCaptureUserDeclined = -3801;
// No window, display or application to capture any more.
inline constexpr int64_t kCaptureNoSource = -3815;

struct SharedWindow {
  uint32_t id = 0;  // the window server's number
  std::optional<pid_t> ownerPid;
  std::optional<std::string> title;
  ax::Rect frame;  // global points, top-left origin
  bool onScreen = false;
  int32_t layer = 0;
};

struct SharedApplication {
  pid_t pid = 0;
  std::string bundleId;  // empty for processes without a bundle
  std::string name;
};

struct SharedDisplay {
  uint32_t id = 0;
  ax::Rect frame;  // global points, top-left origin
};

// What may be captured now, as one answer of the framework.
struct ShareableContent {
  std::vector<SharedWindow> windows;
  std::vector<SharedApplication> applications;
  std::vector<SharedDisplay> displays;
};

// A filter that shows one window alone, whatever desktop it is on.
struct WindowFilter {
  uint32_t window = 0;
  ax::Rect contentRect;        // points; the window's size at the origin
  double pointPixelScale = 1;  // pixels per point of the display that holds the window
};

struct ScreenshotConfiguration {
  int width = 0, height = 0;  // pixels of the picture
  bool showsCursor = true;
  bool ignoreShadowsSingleWindow = false;
};

// Options of the window-list image call, as the platform numbers them.
enum WindowImageOption : uint32_t {
  kWindowImageDefault = 0,
  kWindowImageBoundsIgnoreFraming = 1,
  kWindowImageBestResolution = 8,
};

class ScreenCapture {
 public:
  using ContentDone = std::function<void(std::optional<ShareableContent>, std::optional<PlatformError>)>;
  using ImageDone = std::function<void(std::optional<Bitmap>, std::optional<PlatformError>)>;

  virtual ~ScreenCapture() = default;
  // Asks for what may be captured: every window, or only those on screen, with or without the
  // desktop's own. Returns at once; `done` runs later on another thread, at most once, with the
  // content, with an error, or with neither; a system that does not answer never calls it.
  virtual void shareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly, ContentDone done) = 0;
  // The filter for `window` alone, independent of its desktop; answers at once.
  virtual WindowFilter desktopIndependentWindow(const SharedWindow& window) = 0;
  // One picture through `filter` at the configuration's size. Returns at once; `done` runs as for
  // shareableContent.
  virtual void captureImage(const WindowFilter& filter, const ScreenshotConfiguration& configuration,
                            ImageDone done) = 0;
  // Whether the older window-list image call is found among the loaded libraries now.
  virtual bool hasWindowListImage() = 0;
  // The older call, over the bounds of the windows it picks: `listOptions` relative to `window`
  // (kWindowListIncludingWindow: that window alone). A picture, possibly empty; nothing when it
  // makes none. Only meaningful while hasWindowListImage() holds.
  virtual std::optional<Bitmap> windowListImage(uint32_t listOptions, uint32_t window, uint32_t imageOptions) = 0;
};

}  // namespace platform
