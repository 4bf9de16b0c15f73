// The foreground guard and the event mark: while a foreground step borrows the shared screen, an
// event tap on the thread "tavrin-guard" watches the user's mouse and keyboard, and the step ends
// at the user's first own input. The program's own posts carry the mark and never count.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/Input.h"
#include "platform/Runtime.h"

namespace tavrin::Guard {

// Written into the source user-data field of every event the program posts, so that the activity
// monitor and the guard never take the program's own input for the user's. Only has to be the same
// everywhere and unlikely in other programs' events: "tavrin" in ASCII.
inline constexpr int64_t MARK = 0x74617672696e;

// The guarded event types: moves, buttons, drags, the wheel, keys and modifier changes.
inline constexpr uint64_t MASK = platform::input::maskOf(
    {platform::input::kMouseMoved, platform::input::kLeftMouseDown, platform::input::kLeftMouseUp,
     platform::input::kRightMouseDown, platform::input::kRightMouseUp, platform::input::kOtherMouseDown,
     platform::input::kOtherMouseUp, platform::input::kLeftMouseDragged, platform::input::kRightMouseDragged,
     platform::input::kOtherMouseDragged, platform::input::kScrollWheel, platform::input::kKeyDown,
     platform::input::kKeyUp, platform::input::kFlagsChanged});

// Pointer movement below this many points in total is jitter, not the user's hand.
inline constexpr double DRIFT = 4.0;
// Input this close after the program's own post is taken to be that post.
inline constexpr double OWN_POST = 0.05;

// The user's input the guard saw: when (uptime) and what ("mouse", "keys", or "input" when only
// the system's idle time told).
struct Touch {
  double at = 0;
  std::string_view what;
};

inline constexpr double NONE = std::numeric_limits<double>::quiet_NaN();

struct State {
  // Written on the request thread, read on the guard thread without the lock.
  std::atomic<bool> active{false};
  std::atomic<double> graceUntil{NONE};  // NaN: no grace
  // Request thread only.
  std::optional<double> started;
  std::optional<double> lastPost;  // never cleared
  bool tapped = false;
  // Guards touched, drift and lastAt; made on first arming, before the guard thread exists.
  std::unique_ptr<platform::Mutex> lock;
  std::optional<Touch> touched;
  double drift = 0;
  std::optional<platform::ax::Point> lastAt;
  // Made once per process by open().
  std::unique_ptr<platform::input::Tap> tap;
  platform::RunLoop* loop = nullptr;
  std::unique_ptr<platform::Thread> thread;
};

State& state();
// A fresh process's guard, for tests.
void reset();

// Makes the guard thread and its tap once per process: a session tap at the head, active first and
// listen-only when refused; when both are refused the guard polls and never tries again.
void open();
// Arms the guard for a foreground step whose first `grace` seconds do not count.
void start(double grace);
// Disarms the guard when it is armed.
void stop();
// The tap's callback on the guard thread: turns a tap the system turned off back on while armed,
// and hands every unmarked event to saw(). Lets every event through unchanged.
bool tapCallback(uint32_t type, const platform::input::Event& event);
// Records a user input seen by the tap: the first one wins; moves count once they add up to DRIFT.
void saw(uint32_t type, const platform::input::Event& event);
// The user's input since arming, or nothing; without a tap, from the system's idle time.
std::optional<Touch> human();
// The per-step check of the screen path: the sharing lease, then "aborted" with "what" once the
// armed guard saw the user's own input.
void check();
// Posts one screen-path event at the HID event tap with the mark; a press, key down or wheel turn
// makes the delivery state "sent". Nothing for an event that could not be made.
void post(const std::optional<platform::input::Event>& event);

}  // namespace tavrin::Guard
