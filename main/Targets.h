// The running instances of a target application, the application element the program talks to,
// the windows it lists (also those that moved to another desktop and that the accessibility
// interface no longer reports) and the one window an op works on.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/Target.h"
#include "platform/Accessibility.h"
#include "platform/Json.h"
#include "platform/Workspace.h"

namespace tavrin::Targets {

using Element = platform::ax::Element;

// How long a call on a target's application element waits for a hanging application.
inline constexpr float MESSAGING_TIMEOUT = 3.0f;
// knownWindows forgets processes that no longer run once it holds more than this many.
inline constexpr size_t KNOWN_PROCESSES = 64;
// The one child of the window the system adds while one of an application's windows is shared.
inline constexpr std::string_view SHARING_BUTTON = "WindowSharingSessionButton";

struct State {
  // Process id to whether its application element offered a settable AXManualAccessibility when
  // first seen; only grows.
  std::map<pid_t, bool> chromium;
  // Process id to its windows by window number, as of the last windows() call on it.
  std::map<pid_t, std::map<uint32_t, Element>> knownWindows;
};

// Main thread only. Tests start clean with `state() = {}`.
State& state();

// A running instance of the target and its application element.
struct App {
  platform::RunningApp running;
  Element element;
};

// Every running application, after letting pending workspace news arrive; terminated ones left out.
std::vector<platform::RunningApp> listed();

// The running instances of the target's bundle (exact identifier), terminated ones left out.
std::vector<platform::RunningApp> running(const Target& target);

// The application of a process; absent for pids below 1 and processes that are no application.
std::optional<platform::RunningApp> byPid(pid_t pid);

// The active instance of the target, else its first, with its application element, whose calls
// wait at most MESSAGING_TIMEOUT; prepared with prepare(). Throws Fail "not_running".
App app(const Target& target);

// Switches on the accessibility tree of a Chromium-based process: the first time a process is seen
// records whether AXManualAccessibility is settable on `element`, and where it is, writes true
// on every call. `target` is not used.
void prepare(const Target& target, const Element& element);

// Whether the target's running instance is Chromium-based; false when it does not run.
bool isChromium(const Target& target);

// The application's windows without sharing indicators, then its remembered windows that now lie
// on another desktop; remembers the numbered ones for the next call.
std::vector<Element> windows(const Element& application);

// A window the system adds while a window is shared: exactly one child, titled SHARING_BUTTON.
bool isSharingIndicator(const Element& window);

// The element itself when it is a window, else its AXWindow, else its AXTopLevelUIElement.
std::optional<Element> windowOf(const Element& element);

// The op's window: the request's "window" text (exact title ignoring case, else the first title
// containing it), else the focused, main or first unminimised window, else the first window;
// absent without windows. Throws Fail "not_running" and "not_found", and "sharing_stopped" from
// the sharing lease.
std::optional<Element> pickMaybe(const Target& target, const platform::Json& request);

// pickMaybe(), with no window at all failing "no_window".
Element pick(const Target& target, const platform::Json& request);

// Where the target's bundle lies: the bundle of its first running instance, else where the
// workspace has it installed; absent when neither knows.
std::optional<std::string> location(const Target& target);

// The app-intents file below the resources folder whose actions count as shortcuts.
inline constexpr std::string_view SHORTCUTS_FILE = "Metadata.appintents/extract.actionsdata";
// Larger app-intents files are not read: the answer is then false.
inline constexpr size_t SHORTCUTS_LIMIT = 8 << 20;

// What the bundle on disk says about scripting: {"scriptingDictionary", "shortcuts"}, or {} when
// the bundle cannot be found or opened or has no resources folder. Never fails.
platform::Json capabilities(const Target& target);

// Op "find": whether the target runs, its processes, its windows, the permission, the
// capabilities, and with `activity` the load and the memory pressure. Throws Fail "not_running"
// when the application quits while it is looked at.
platform::Json find(const Target& target, bool activity);

}  // namespace tavrin::Targets
