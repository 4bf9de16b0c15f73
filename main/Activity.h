// The user's own mouse and keyboard activity, watched so that input never fights the user and
// never lands on a window that changed after the assistant last read it.
//
// A listen-only session tap on a thread of its own records each key press, button press and wheel
// turn of the user (never the program's own marked posts) as a numbered entry, attributed to a
// process and, where the last window sample tells, a window. The guard (check) refuses input on a
// target the user touched since its last read, or whose input has not rested.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Input.h"
#include "platform/Json.h"
#include "platform/Runtime.h"
#include "platform/WindowServer.h"

namespace tavrin::Activity {

namespace ax = platform::ax;

// Entries kept, newest last.
inline constexpr size_t MAX_ENTRIES = 64;
// How long the user's input on a target must have rested, and how long the tap must have listened
// before its history is trusted.
inline constexpr double REST_SECONDS = 2.0;
// How old the window sample may be for an event to be attributed through it.
inline constexpr double SAMPLE_SECONDS = 0.2;
// Remembered window positions past which the dead ones are dropped.
inline constexpr size_t POSITIONS_PRUNE = 129;

enum class Kind { kKey, kScroll, kClick };

struct Entry {
  int64_t serial = 0;
  double at = 0;  // uptime
  pid_t pid = 0;  // 0 when it could not be told
  std::optional<uint32_t> window;
  Kind kind = Kind::kClick;
  bool shortcut = false;  // a key down with Command or Control held
  ax::Point point;
};

struct SampledWindow {
  pid_t pid = 0;
  uint32_t number = 0;
  ax::Rect bounds;
};

// A window as its last read found it: where it stood and its title-bar strip.
struct ObservedWindow {
  ax::Element element;
  ax::Rect frame;
  ax::Rect titlebar;
};

struct State {
  // Guards available, listeningSince, serial, entries, windows, front, focused and sampled, which
  // the tap thread shares with the request thread. Made by start(), before the tap thread exists.
  std::unique_ptr<platform::Mutex> lock;
  bool started = false;  // request thread only
  bool available = false;
  double listeningSince = 0;
  int64_t serial = 0;
  std::deque<Entry> entries;
  std::vector<SampledWindow> windows;  // front to back
  pid_t front = 0;
  std::optional<uint32_t> focused;
  std::optional<double> sampled;  // uptime of the last sample; none: no event is attributed through it
  // Request thread only.
  std::map<std::string, int64_t> observed;  // "pid:window" (0 for none) to the newest serial seen
  std::map<uint32_t, ObservedWindow> positions;
  std::map<uint32_t, int64_t> moved;  // the title-bar drag that moved the window since its read
  std::unique_ptr<platform::Thread> thread;
};

State& state();

// Begin hook: starts the monitor on the first request; later calls do nothing.
void start();
// Begin hook: samples the on-screen windows, the frontmost process and its focused window.
void refresh();
// The same sample from the on-screen window list `list` and the frontmost process `front` (0 for
// none) just read, for a caller that needs them itself.
void refresh(const std::vector<platform::WindowInfo>& list, pid_t front);

// Records one event the tap saw. Runs on the tap thread; public for tests and benchmarks.
void record(uint32_t type, const platform::input::Event& event);

// The user was shown this window of process `pid` (read or pictured) as of the start of the
// current request: input there waits for no activity from before.
void note(pid_t pid, const ax::Element& window);

// The activity guard: fails "user_activity" when the user's newest input on the target is newer
// than its last read, or has not rested. Inside a foreground step the foreground guard decides.
void check(pid_t pid, std::optional<uint32_t> window, bool appWide);

// The user's input on the target has rested.
bool rested(pid_t pid, std::optional<uint32_t> window, bool appWide);

// The user holds a mouse button on the target.
bool holding(pid_t pid, std::optional<uint32_t> window, bool appWide);

// The tap listens and has listened for REST_SECONDS since it started or came back.
bool hasHistory();

// The entries, oldest first: {"serial", "pid", "kind", "window" when known}.
platform::Json events();
// The same entries as values, into `into` (cleared first, its room kept).
void entries(std::vector<Entry>& into);
// The name of an entry's kind in events(): "key", "scroll" or "click".
std::string_view kindName(Kind kind);

// Some entry newer than `since` was a Command or Control key combination.
bool switched(int64_t since);

// Seconds from uptime `then` to now, counted in whole nanoseconds as the clock keeps them, so that
// an age of exactly 0.2 s or 600 s reads as exactly that and not a rounding below it.
double age(double then);

// The serial of the newest entry, read under the lock.
int64_t serial();

}  // namespace tavrin::Activity
