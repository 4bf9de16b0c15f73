// The operations that end in an input: the element facts that reading needs (its one-line label
// and its middle), which application is in front, and the snapshots of the target application
// taken around an input.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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

namespace tavrin::Actions {

// The frontmost application's first normal-layer on-screen window.
struct FrontWindow {
  pid_t pid = 0;
  std::string app;     // its localized name, else its bundle identifier, else empty
  std::string bundle;  // empty without one
  uint32_t id = 0;     // 0 without a window or number
  std::string title;   // empty without one
  friend bool operator==(const FrontWindow&, const FrontWindow&) = default;
};

// The state of the target application before or after an input, as the change report, click
// recovery and prepared input compare it. Default-constructed, it is the empty snapshot of an
// application that could not be resolved.
struct Snap {
  std::vector<std::string> windows;  // AXTitle of each window, empty when missing
  std::vector<platform::ax::Element> elems;  // the same windows, same order
  std::set<std::string> minimized;   // titles of minimized windows
  std::string focus;                 // role word and label of the focused element
  int64_t sig = 0;                   // content hash; only compared within this process
  std::string focusSig;              // field signature of a focused text input
  std::string menus;                 // {"menus": menuItems} as one JSON line, for comparison
  pid_t pid = 0;
  std::optional<FrontWindow> front;
  platform::Json menuItems = platform::Json::array();  // open menus, {"title", "items"} each
};

// Most nodes one content walk visits, the start element included.
inline constexpr size_t SNAP_NODES = 400;
// Most levels of a field signature: the field and eleven ancestors.
inline constexpr size_t FIELD_LEVELS = 12;

// The state of the target application, the content walk covering `element` (as a rule the op's
// window) when `content` is true. Timed as the trace stage "snapshot". Never fails: an application
// that cannot be resolved gives the empty snapshot.
Snap snap(const Target& target, const platform::ax::Element& element, bool content = true);
// The body of snap(), without its trace stage.
Snap snapState(const Target& target, const platform::ax::Element& element, bool content);

// How long the after-snapshot waits for the application to react, how often it looks, and the
// pause before the one more look when every window vanished.
inline constexpr double AFTER_WAIT = 5.0;
inline constexpr double AFTER_POLL = 0.25;

// The snapshot to compare with `before`: one more look after AFTER_POLL when every window
// vanished; with `content`, looks again every AFTER_POLL for up to AFTER_WAIT until something
// changed or another application's window came forward, and not at all when nothing was
// delivered or the screen is locked. Never fails.
Snap snapAfter(const Target& target, const platform::ax::Element& element, const Snap& before, bool content);

// The change report of two snapshots: "changed", "after" (the change lines, only when changed),
// "menus" (after's open menus), "observedApp" and "focusSig". Reads nothing but the two.
platform::Json changes(const Snap& before, const Snap& after);

// The field signature of `field`: role, subrole and identifier of it and its ancestors up to the
// window, innermost first, joined by " < ", then its placeholder between " «" and "»".
std::string fieldSig(const platform::ax::Element& field);

// What a table or outline shows: its AXVisibleRows when that is a non-empty element list;
// `children` for every other element.
std::vector<platform::ax::Element> shown(const platform::ax::Element& element, std::string_view role,
                                         const std::vector<platform::ax::Element>& children);

// The content hash of a snapshot and the selection signature: seeded with a random seed made once
// per process, fed text items that cannot run into each other, so equal digests mean equal items
// within one process run. Digests never leave the process.
class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  void add(std::string_view item);
  int64_t digest();

 private:
  struct evp_md_ctx_st* context_;
};

struct State {
  // Run by a key press, on either path, just before its first key event; the key operation sets it
  // for its own presses. Empty: none.
  std::function<void()> keyPrecondition;
  // The source of every event the input operations make, made on first use; absent (events without
  // a source) when it could not be made.
  std::optional<platform::input::Source> source;
  bool sourceMade = false;
};

State& state();

// How long a key is held on the screen path.
inline constexpr double KEY_HOLD = 0.015;

// The event source of the input operations, made once from the HID system state; null when it
// cannot be made.
const platform::input::Source* source();

// Presses one key combination: the whole press goes to Background::press when the request has a
// background context; otherwise, after the key precondition and the guard, a key down and, KEY_HOLD
// later, a key up at the HID event tap, both carrying the modifiers as flags. Nothing is posted,
// and nothing fails, when the events cannot be made.
void press(const KeySpec& key);

// Longest label, in user-perceived characters, before it is cut.
inline constexpr size_t LABEL_LIMIT = 80;

// The first of AXTitle, AXDescription and AXValue (one batched read) that is not blank, as one
// line of at most LABEL_LIMIT characters; empty when all three are blank or missing. The value of
// a secure text field is never taken.
std::string label(const platform::ax::Element& element);

// The middle of the element's frame; absent without a frame, when its width or height is not
// above 0, or when the middle lies beyond the range of numbers.
std::optional<platform::ax::Point> center(const platform::ax::Element& element);

// Whether something of another application than `pid` lies at `point`, by the system-wide hit
// test: the host's own elements (this program's parent process) never cover, and neither does a
// point where nothing, or nothing readable, lies.
bool covered(platform::ax::Point point, pid_t pid);

// The frontmost application's process, after one zero-second pass of the main run loop lets
// pending workspace news arrive: the workspace's frontmost application unless it has terminated,
// else the system-wide element's AXFocusedApplication (0 when its pid cannot be read). Never fails.
std::optional<pid_t> frontPid();

// frontPid(), else the owner of the first on-screen window (desktop elements left out) at layer 0
// that belongs to another process than this program. Never fails.
std::optional<pid_t> frontmost();

// The characters (grapheme clusters) that break a line: line feed, carriage return, the two as one
// character, the line separator and the paragraph separator.
inline constexpr std::array<std::string_view, 5> BREAKS = {"\n", "\r", "\r\n", "\u2028", "\u2029"};

// Typed text or a field's value as they are compared: clean(text) with every carriage return taken
// out; absent is the empty text.
std::string norm(std::optional<std::string_view> text);

// How many characters of `text` are in BREAKS: a carriage return and line feed together count once.
std::size_t breaks(std::string_view text);

// `text` without any scalar of the white-space-and-newline set (spaces, tabs, line and paragraph
// separators, every newline).
std::string squeeze(std::string_view text);
// Bringing an application forward.

// Each wait for the application to become frontmost, the wait for its window to be presented,
// their poll, and how long a presented window's frame must stay still.
inline constexpr double FRONT_WAIT = 0.6;
inline constexpr double PRESENT_WAIT = 3.0;
inline constexpr double FRONT_POLL = 0.04;
inline constexpr double PRESENT_STILL = 0.2;
// The system tool run as the last means of activation, with an argument list.
inline constexpr std::string_view OPEN_TOOL = "/usr/bin/open";


// Opens the foreground step (Screen::enter with `need` and `resume`), un-hides the application,
// un-minimizes or raises the window, makes the application frontmost by ever stronger means and
// waits until the window is presented; "screen_not_ready" when it is not within PRESENT_WAIT.
void front(const Target& target, const std::optional<platform::ax::Element>& window, std::string_view need,
           std::string_view resume);

// The frontmost application and its first window at layer 0; absent without a frontmost
// application that the workspace lists.
std::optional<FrontWindow> frontWindow();

// Whether `pid` became frontmost within `timeout` seconds (polled every FRONT_POLL, once more at
// the end).
bool waitFront(pid_t pid, double timeout);

// Whether, within `timeout` seconds, `pid` is frontmost and `window` (when given) alive, on screen
// and with a frame unchanged for PRESENT_STILL. Guarded, each pass first runs Guard::check.
bool waitPresented(pid_t pid, const std::optional<platform::ax::Element>& window, double timeout, bool guarded);

// Activates the application, with the options the system needs to give it the front.
bool activate(pid_t pid);

// Key presses.

// How long a field given by ref has to take the focus before its key.
inline constexpr double FOCUS_WAIT = 0.080;

// Op "key": presses `combination` in the target, on the background path ("bg-keys") when it takes it, else
// in a foreground step ("keys"); cut, copy and paste always on the screen ("shared_clipboard").
// `element` is focused first. An Enter toward a field whose signature is not in `expect` fails
// "not_commit_field" before anything is pressed; with `selection` ({"ref", "signature"}) the row
// must still be selected, and at the press hold the focus, else "selection_changed". The result
// has "via", for an Enter into a field "ref", "sig", "closed", "newline" or "cleared", and the
// change report.
platform::Json key(const Target& target, const platform::ax::Element& window,
                   const std::optional<platform::ax::Element>& element, const KeySpec& combination,
                   const std::optional<std::vector<std::string>>& expect, const std::optional<platform::Json>& selection);

}  // namespace tavrin::Actions
