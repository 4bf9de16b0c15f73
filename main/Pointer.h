// The pointer display the host shows while the program acts on the screen, and the geometry of
// what the user can really see of an element.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/Activity.h"
#include "main/KeyCombination.h"
#include "main/Target.h"
#include "platform/Accessibility.h"
#include "platform/Json.h"
#include "platform/WindowServer.h"

namespace tavrin::Pointer {

struct State {
  bool enabled = false;                      // pointer events are on for this request
  int64_t id = 0;                            // the request's numeric "id", 0 when it has none
  int64_t sequence = 0;                      // the latest will line's number; the first is 1
  std::optional<platform::Json> last;        // the latest will payload; present once one was written
  std::optional<platform::Json> foreground;  // the snapshot under which foreground input is allowed
  std::optional<uint32_t> scopedWindow;      // the window the current input is scoped to
  bool appWide = false;                      // the current input addresses the whole application
};

State& state();

// Pointer events are on for this request.
inline bool enabled() {
  return state().enabled;
}

// The host shows its pointer for this request: events are on, and the request neither holds a
// screen grant nor runs a foreground step.
bool displayApplies();

// The integer value of a JSON number, fractions cut toward zero, true as 1 and false as 0; 0 for
// a number beyond 64 bits and for anything that is not a number.
int64_t integerValue(const platform::Json& value);

// How long the host has to answer each will line, the slice standard input is polled in, and how
// often one input is announced before its window counts as never settling.
inline constexpr double ANSWER_WAIT = 22.0;
inline constexpr double POLL_SLICE = 0.020;
inline constexpr int ATTEMPTS = 6;

// Ancestors examined above an element for scroll views that clip it.
inline constexpr int MAX_ANCESTORS = 24;

// Begin hook: takes the request's pointer display settings.
void begin(const platform::Json& request);
// End hook: ends an announced pointer display with one "end" line.
void end();
// Writes one pointer event line of `phase` with `payload` while pointer events are on.
void emit(std::string_view phase, const platform::Json& payload);

// Whether the program may act while `pid` is the frontmost application: from the activity
// monitor's history once it has one, else from the host's input snapshot. Never with pointer
// events off.
bool allowsForeground(pid_t pid);

// The element a key press really goes to: for "key" on a table, outline, list or browser its one
// selected row, child or cell (nothing for none or several); otherwise `element` itself.
std::optional<platform::ax::Element> targetElement(const std::optional<platform::ax::Element>& element,
                                                   std::string_view action);

// Where an input lands: the text caret for typing and key presses when there is a bare one that
// shows, else the middle of the visible part; nothing when the target is in another window or
// does not show.
struct Location {
  std::optional<platform::ax::Point> point;
  bool caret = false;
};
Location location(const std::optional<platform::ax::Element>& element, const platform::ax::Element& window,
                  std::string_view action);

// A landing point for the current state of the screen; may fail.
using Resolve = std::function<Location()>;

// The handshake: announces the input with a will line and waits for the host's pointer, then
// checks that nothing changed meanwhile, announcing again while the window or point moves. Gives
// where the input must land. Without the display it only resolves.
std::optional<platform::ax::Point> awaitPosition(pid_t pid, const platform::ax::Element& window,
                                                 std::string_view action, bool continuing, bool appWide,
                                                 const Resolve& resolve);
// Whether the host must confirm the user's changes first: the display applies, the target is in
// front and foreground input on it is not allowed.
bool needsForegroundCheck(const Target& target);
// Scrolls `element` into view when the display applies.
void reveal(const Target& target, const platform::ax::Element& window,
            const std::optional<platform::ax::Element>& element);

// Announces an input on an element of `window` (nothing: the application's focused element) and
// waits for the host. Without the pointer display only its checks run: the scope, the
// application, the activity guard and the sharing lease.
void before(const Target& target, const platform::ax::Element& window,
            const std::optional<platform::ax::Element>& element, std::string_view action, bool continuing);
// Announces an input at `point` in `window` of `pid` and waits for the host; answers where the
// input must land now, the point moved with the window, or nothing when the point or a frame is
// missing. Fails "window_changed" when the window changed size.
std::optional<platform::ax::Point> before(pid_t pid, const platform::ax::Element& window,
                                          const std::optional<platform::ax::Point>& point, std::string_view action,
                                          bool caret);
// The announced input is being sent: it counts as attempted.
void executing(const std::optional<KeySpec>& key);
// The input was sent: it counts as delivered.
void did(bool verifying);
// The operation checks the input's effect.
void verifying();

// Whether `point` lies in `rect`, its right and bottom edges left out as the platform's test does.
bool contains(const platform::ax::Rect& rect, const platform::ax::Point& point);

// The valid-rectangle test of visibleFrame: every number finite, width and height above 0.
bool valid(const platform::ax::Rect& rect);

// The part of `element`'s frame inside `window`'s frame and inside the frames of the scroll areas
// and clip views among its nearest ancestors below the window, in global screen points; nothing
// when a frame is missing or not valid, or nothing of the element shows. Never fails.
std::optional<platform::ax::Rect> visibleFrame(const platform::ax::Element& element,
                                               const platform::ax::Element& window);

// The user's input snapshot from the HID system state: {"down": a left, right or middle button is
// held, "keys": key downs, "clicks": left, right and other mouse downs added up, "scrolls": wheel
// events}. The counts only grow, so equal counts mean the user did nothing of that kind between two
// snapshots. Never fails.
platform::Json hands();

// The snapshot of hands() as values.
struct Hands {
  uint64_t clicks = 0;
  bool down = false;
  uint32_t keys = 0;
  uint32_t scrolls = 0;
};
Hands handsNow();

// Seconds between two scene lines of the pointer-watch mode.
inline constexpr double WATCH_INTERVAL = 0.08;
// Layers a listed window may stand at; the host's own windows count only at NORMAL_LAYER.
inline constexpr int32_t MAX_LAYER = 999;
inline constexpr int32_t NORMAL_LAYER = 0;

// The pointer-watch mode, called as watch(): instead of serving requests, streams the scene to the
// host's pointer display until the host writes a line or closes standard input, then ends the
// process with status 0. Never returns.
struct Watcher {
  // What one scene line tells, as read.
  struct Scene {
    std::vector<platform::WindowInfo> list;  // the on-screen window list, front to back
    pid_t front = 0;
    bool locked = false;
    bool reduced = false;
    Hands input;
    bool hasActivity = false;  // the monitor has a history; `activity` holds it
    std::vector<Activity::Entry> activity;
  };

  [[noreturn]] void operator()() const;
  // Writes one scene line: the on-screen windows the pointer may meet, front to back, the
  // frontmost process (0 for none), the lock state, the reduced-motion setting, the input snapshot
  // and, once the activity monitor has a history, its entries. `parent` is the host's process.
  // Never fails.
  static void scene(pid_t parent);
  // The window objects {"id", "pid", "layer", "x", "y", "w", "h"} of the entries of `list` the
  // pointer may meet, in the list's order.
  static platform::Json windows(const std::vector<platform::WindowInfo>& list, pid_t parent);
  // Whether the pointer may meet window `w`, so that windows() keeps it.
  static bool meets(const platform::WindowInfo& w, pid_t parent);
  // The scene line of `scene` as a JSON object.
  static platform::Json object(const Scene& scene, pid_t parent);
  // Writes into `line` (its room kept) exactly what encode(object(scene, parent)) gives.
  static void write(std::string& line, const Scene& scene, pid_t parent);
};
inline constexpr Watcher watch{};

}  // namespace tavrin::Pointer
