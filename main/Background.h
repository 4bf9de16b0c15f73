// The background path: input delivered to a window of an application that is not (or need not be)
// in front, by events posted to its process alone, without moving the real pointer, raising the
// application or touching the user's keyboard focus. Also the small questions about the session
// and about one window that several components ask, and the guard before every background event.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "main/KeyCombination.h"
#include "main/Target.h"
#include "platform/Accessibility.h"
#include "platform/Input.h"
#include "platform/Json.h"

namespace tavrin::Background {

// Fixed delays of the background path, in seconds, and how long the host shows where it acts.
namespace Timing {
inline constexpr double activation = 0.100;
inline constexpr double move = 0.012;
inline constexpr double down = 0.030;
inline constexpr double click = 0.060;
inline constexpr int borderMs = 1500;
}  // namespace Timing

// The window background input addresses in the current request.
struct Context {
  Target target;
  pid_t pid = 0;
  platform::ax::Element app;
  platform::ax::Element win;
  uint32_t id = 0;             // the window number
  platform::ax::Rect frame;    // at preparation, or as relocate() last recorded it
  std::string via;             // "bg-mouse", "bg-keys" or "bg-wheel"
  platform::Json input;        // the user's input snapshot at preparation
  std::set<uint32_t> windows;  // the target's on-screen layer-0 windows at preparation
  bool appWide = false;        // the whole application counts for the activity guard
};

// A release kept for a button or key the target was sent a press of.
struct Release {
  std::string key;  // "left", "right" or "key:" and the key code
  pid_t pid = 0;
  platform::input::Event event;
};

struct State {
  std::optional<Context> context;  // present: this request delivers on the background path
  bool sent = false;               // some background event was posted in the current request
  bool disabled = false;           // secret or secure input never goes this way
  platform::Json requestID;        // the request's "id"; null writes no event lines
  // Outlive requests until undone.
  std::set<pid_t> fakeActive;    // told they are active while they are not
  std::set<pid_t> privateFocus;  // sent the private focus event
  std::vector<Release> releases;  // oldest first
  int64_t eventNumber = 0;        // window-targeted mouse events so far; only grows
  std::optional<platform::input::Source> source;  // made on first use
  std::optional<bool> windowLocation;             // whether the setter exists, looked up once
};

State& state();

// Whether a background event was posted in the current request.
inline bool sent() {
  return state().sent;
}

// Whether the system has the setter of an event's window-relative location, looked up once.
bool hasWindowLocation();

// Resets the request's background state; called by Screen::begin.
void begin(const platform::Json& request);

// The gate: true when the input may go on the background path, with the context set; false when
// the caller must take the screen path (ControlPolicy's reason says why, unless a foreground step
// runs). Fails when the input must not be sent at all.
bool prepare(const Target& target, const platform::ax::Element& win, std::string_view via, bool focus,
             bool activate);
// Makes the context's application behave as the active one while the real front stays in front.
void activation();
// Releases what is held, takes back activation and drops the context; called by Screen::end and
// wherever the background path is abandoned.
void end();
// Takes back activation from processes (and the private focus from `privatePids`, from all when
// absent); answers the pids sent a deactivation, in the order sent.
std::vector<pid_t> reset(const std::vector<pid_t>& pids, const std::optional<std::set<pid_t>>& privatePids);

// Marks `event` as the program's own (source pid, event mark, uptime in nanoseconds).
void stamp(platform::input::Event& event);
// Guarded, stamped post of `event` to the context's process, keeping releases of presses.
void post(const std::optional<platform::input::Event>& event);
// Posts every kept release, newest first, without the guard, and forgets them.
void releaseHeld();
// A mouse event of `type` aimed at the context's window at `point` (global points).
platform::input::Event mouseEvent(uint32_t type, int64_t count, platform::ax::Point point);
// A click or double click at `point`; `indicate` announces it and marks it delivered.
void mouse(platform::ax::Point point, bool right, bool doubleClick, bool indicate);
// One key chord to the context's window.
void press(const KeySpec& combination);
// The element must be the target application's focused element.
void field(const platform::ax::Element& element);
// One scroll-wheel turn of `lines` at `point`.
void wheel(platform::ax::Point point, bool vertical, int32_t lines);

// Writes one background event line ("start", "active", "end"), unless the request has no id or
// the process serves a single request.
void progress(std::string_view phase);
// Finish hook: releases, takes back activation and reports the target's windows, open menus,
// route and frame; drops the context.
void finish(platform::Json& reply);

// Depth, elements, menu windows, climbing, focus chain and items a menu search may spend.
inline constexpr int MENU_DEPTH = 8;
inline constexpr size_t MENU_ELEMENTS = 160;
inline constexpr size_t MENU_WINDOWS = 8;
inline constexpr int MENU_CLIMB = 8;
inline constexpr int MENU_FOCUS_CHAIN = 24;
inline constexpr size_t MENU_ITEMS = 40;

// The open menus of an application as {"title", "items"}, found from its menu windows, the menus
// the caller already met, the application element and the focus chain, each once.
platform::Json menus(const platform::ax::Element& app, const std::vector<platform::ax::Element>& knownMenus);

// The screen is locked or the session is not on the console; also without any login session.
bool locked();

// The window `number` is in the on-screen window list (desktop elements left out).
bool onScreen(uint32_t number);

// The window exists, its application runs and is not hidden, it is not minimised, yet it is not on
// screen while the window server still knows it as `pid`'s: it lies on another desktop.
bool onOtherDesktop(pid_t pid, const platform::ax::Element& window, uint32_t number);

// The numbers of `pid`'s on-screen windows at layer 0.
std::set<uint32_t> windowIDs(pid_t pid);

// The frontmost application's process, after letting pending workspace news arrive; absent when
// no application is in front.
std::optional<pid_t> frontmost();

// The guard before every background event: stops when the user stopped sharing or touched the
// target, switched to it, or when the addressed window moved, closed, was renumbered or left the
// current desktop, or the screen locked.
void check();
// Stops background input on a window that left the current desktop; before anything was delivered
// it turns to the screen path.
void requireCurrentDesktop(pid_t pid, const platform::ax::Element& win, uint32_t number);
// Records a new frame of the addressed window.
void relocate(const platform::ax::Element& win, const platform::ax::Rect& frame);

}  // namespace tavrin::Background
