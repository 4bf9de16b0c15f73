// Pictures of other applications' windows: the screen-recording permission, capture through the
// capture framework or the older window-list call, the reduction and JPEG of the op "shot", the
// window number every component asks for, and the way back from a point of a picture to the
// screen and the element under it.
//
// Main thread only; the capture framework's completions run elsewhere and touch only a Waiter.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/Fail.h"
#include "main/Target.h"
#include "platform/Accessibility.h"
#include "platform/Bitmap.h"
#include "platform/Capture.h"
#include "platform/Json.h"
#include "platform/Platform.h"
#include "platform/PlatformError.h"

namespace tavrin::Shot {

// The longest side of a shot picture, in pixels.
inline constexpr int MAX_SIDE = 1568;
// The op's "width" when the request has none, and the least it accepts.
inline constexpr int DEFAULT_WIDTH = 1280;
inline constexpr int MIN_WIDTH = 200;
// JPEG quality of every picture the program hands out.
inline constexpr double JPEG_QUALITY = 0.82;

inline constexpr std::string_view NO_ACCESS =
    "화면 기록 권한이 없다 — 사용자에게 시스템 설정 › 개인정보 보호 및 보안 › 화면 및 시스템 오디오 녹음에서 "
    "Tavrin 를 켜 달라고 해라(켠 뒤 다시 찍으면 된다). 글은 app.read 로 읽을 수 있다";

// Roles the element under a picture point climbs to. Unlike the listing's, text inputs count and
// tabs and images do not.
inline constexpr std::string_view PRESSABLE[] = {
    "AXButton", "AXMenuButton", "AXLink", "AXCheckBox", "AXRadioButton", "AXPopUpButton", "AXComboBox",
    "AXMenuItem", "AXRow", "AXCell", "AXDisclosureTriangle", "AXTextField", "AXTextArea",
};

struct State {
  bool prompted = false;  // the system's permission prompt was shown; once per process
  bool booted = false;    // the program no longer takes part in activation
};

// Never reset in a real process; tests start clean with `state() = {}`.
State& state();
// Once per process: the program stops taking part in activation, so capture never raises it.
void boot();

// A pixel count from a size: rounded half away from zero, at least 1 (also for no number), and
// never beyond what an int holds.
int pixels(double value);

// Passes with the screen-recording permission; otherwise shows the system's prompt once per
// process and throws Fail "no_screen_access".
void require();

// The op's width limit from the request's "width": its integer part, at least MIN_WIDTH;
// DEFAULT_WIDTH when absent or not a number. Values beyond the integer range count as the
// nearest end of it.
int maxWidth(const platform::Json& request);

// The picture size of a shot of a w × h picture under `maxWidth`: never enlarged, longest side at
// most MAX_SIDE, width at most maxWidth, each side at least 1. w and h must be at least 1.
struct Size {
  int width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
Size fit(int w, int h, int maxWidth);

// The op "shot": {"jpeg": base64, "width", "height"}. Throws Fail "no_screen_access",
// "not_running", "minimized", "hidden", "not_found", the capture's failures, and "failed".
platform::Json shot(const Target& target, const platform::ax::Element& window, int maxWidth);

// The full-resolution picture of a window as the platform delivers it, by the path this system
// version has. No permission check.
platform::Bitmap capture(uint32_t windowNumber);
platform::Bitmap captureKit(uint32_t windowNumber);
platform::Bitmap captureLegacy(uint32_t windowNumber);

// `image` redrawn at exactly width × height pixels on white. Throws Fail "failed".
platform::Bitmap flatten(const platform::Bitmap& image, int width, int height);

// The JPEG of `image` at JPEG_QUALITY. Throws Fail "failed".
std::vector<uint8_t> jpeg(const platform::Bitmap& image);

// The window-server number of an accessibility window: the platform's own answer, else the first
// window of the element's process in the window list (on screen or not) whose bounds lie within
// 2 points of the element's frame on each side. Absent when neither finds one; never fails.
std::optional<uint32_t> windowID(const platform::ax::Element& element);

// The screen point of picture coordinates under `xKey` and `yKey`, sent with the picture's
// "shotW" and "shotH". Throws Fail "bad_request" for missing or outside coordinates and a missing
// picture size, "not_found" for a window without a frame, "stale_shot" when the window's aspect
// ratio changed since the picture.
platform::ax::Point point(const platform::ax::Element& window, const platform::Json& request, std::string_view xKey,
                          std::string_view yKey);

// What lies under a screen point of the target's application: {"label"} with "role", "ref" and
// "enabled" where they apply. Never fails: nothing found gives the empty label alone.
platform::Json at(const Target& target, platform::ax::Point point);

// One value the platform hands over later on another thread. The completion keeps its own share,
// so one that comes after the wait gave up fills a waiter nobody reads.
template <class T>
class Waiter {
 public:
  Waiter() : runtime_(platform::current().runtime), lock_(runtime_.mutex("Shot.Waiter")) {}

  // Any thread.
  void finish(std::optional<T> value, std::optional<platform::PlatformError> error) {
    {
      std::lock_guard guard(*lock_);
      value_ = std::move(value);
      error_ = std::move(error);
      finished_ = true;
    }
    // A pass of the main loop that waits returns at once.
    runtime_.mainLoop().perform([] {});
  }

  // On the main thread: runs the run loop in short slices until the value comes, so the
  // program's timers and taps keep running. Throws Fail "timeout", "no_screen_access" for the
  // user's refusal, "failed" for any other error or for neither a value nor an error.
  T wait(double timeout, std::string_view what) {
    const double deadline = runtime_.uptime() + timeout;
    while (!finished()) {
      if (runtime_.uptime() >= deadline) throw Fail("timeout", std::string(what) + " — 시간이 지났다");
      runtime_.currentLoop().runOnce({.seconds = SLICE, .returnAfterSourceHandled = true});
    }
    std::lock_guard guard(*lock_);
    if (error_) {
      if (error_->domain == platform::kCaptureErrorDomain && error_->code == platform::kCaptureUserDeclined) {
        throw Fail("no_screen_access", std::string(NO_ACCESS));
      }
      throw Fail("failed", std::string(what) + " — " + error_->description);
    }
    if (value_) return std::move(*value_);
    throw Fail("failed", std::string(what));
  }

 private:
  static constexpr double SLICE = 0.05;

  bool finished() {
    std::lock_guard guard(*lock_);
    return finished_;
  }

  platform::Runtime& runtime_;
  std::unique_ptr<platform::Mutex> lock_;
  std::optional<T> value_;
  std::optional<platform::PlatformError> error_;
  bool finished_ = false;
};

}  // namespace tavrin::Shot
