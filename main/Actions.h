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

// OpenSSL's digest context, declared where OpenSSL declares it.
struct evp_md_ctx_st;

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

// The elements among the members of an array read by position; empty when there is none or it
// holds anything else.
std::vector<platform::ax::Element> elementList(const platform::ax::Value* value);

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

// Command-A, which both typing routes press to select a field's text before they replace it.
extern const KeySpec SELECT_ALL;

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

// Clicks.

// The pause after the foreground step of a menu item click and of a point click; in mouse(), the
// pauses after the move, between button down and up, and after each up.
inline constexpr double CLICK_SETTLE = 0.15;
inline constexpr double MOUSE_MOVE = 0.03;
inline constexpr double MOUSE_HOLD = 0.02;
inline constexpr double MOUSE_AFTER = 0.06;

// Clicks `element` of `window` by the least intrusive route that works: a background click first
// only when it worked on this control lately, then an accessibility action, then a click posted
// to the application's process, and last a real click on the screen. The reply: "via", "label",
// "role", "ref" and the change report, with "selection" for a row selected by its attribute.
platform::Json click(const Target& target, const platform::ax::Element& window, const platform::ax::Element& element,
                     bool twice, bool right);

// Clicks at a screen point of `window`: in the background when the application can take it,
// else on the screen unless another application's window covers the point. `line` is the screen
// text the point came from, if any.
platform::Json clickAt(const Target& target, const platform::ax::Element& window, platform::ax::Point point,
                       bool twice, bool right, const std::optional<std::string>& line);

// A real click (or double click) on the shared screen, only inside a foreground step. The
// pointer goes back where it was, unless the user's own mouse ended the click.
void mouse(platform::ax::Point point, bool right, bool twice);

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

// Typing text.

// Waits of the paste route: after focusing the field, after select-all; the landing poll, how long
// it looks, the settling after it, and the flat wait when the field cannot be watched.
inline constexpr double FOCUS_WAIT = 0.08;
inline constexpr double SELECT_WAIT = 0.06;
inline constexpr double LAND_POLL = 0.06;
inline constexpr double LAND_WAIT = 3.0;
inline constexpr double LAND_SETTLE = 0.12;
inline constexpr double BLIND_WAIT = 1.0;
// How long each typed character's key is held, and the pause after it.
inline constexpr double CHAR_HOLD = 0.008;
inline constexpr double CHAR_GAP = 0.012;
// Ancestors looked at for a web area above a field.
inline constexpr size_t WEB_ANCESTORS = 40;
// The marks on the typed pasteboard item that ask clipboard tools neither to show nor to keep it.
inline constexpr std::string_view CONCEALED = "org.nspasteboard.ConcealedType";
inline constexpr std::string_view TRANSIENT = "org.nspasteboard.TransientType";

// Op "type": a secret goes to secretInto, other text to typeInto; then "focusSig" of the focused
// element when it is a text input.
platform::Json type(const Target& target, const platform::ax::Element& window,
                    const std::optional<platform::ax::Element>& element, const std::string& text, bool secret);

// The text routes in order: a slider's number, a single-line field's value, the selected text of a
// field outside web content, and last the paste in a foreground step. Throws Fail "not_settable"
// for a slider that refuses the number, "result_pending" when a write may have reached the field
// before a fallback, and the failures of the announcement, the foreground step and the keys.
platform::Json typeInto(const Target& target, const platform::ax::Element& window,
                        const std::optional<platform::ax::Element>& element, const std::string& text);

struct Pasted {
  bool restored = true;         // the user's clipboard is back, or another writer has it now
  std::optional<bool> landed;   // absent when the field could not be watched
};

// Pastes `text` with Command-V through the general pasteboard, borrowing it from the user: the
// typed text is its one item, marked CONCEALED and TRANSIENT, and on every way out the user's items
// go back unless another writer took the pasteboard meanwhile. Watches `into` for the text to land.
// Throws the failures of the guard and of the press, and Fail "failed" when the typed item cannot
// be written; a failure whose write-back failed carries "clipboard": "partial".
Pasted paste(const std::string& text, const std::optional<platform::ax::Element>& into, bool replacing);

// Types `text` one character at a time at the HID event tap: key code 0 carrying the character,
// held CHAR_HOLD, then CHAR_GAP. Each character first passes the guard ("aborted" ends it); one
// whose events cannot be made is skipped.
void typeChars(std::string_view text);

// The application's focused element when its role is one of the text inputs; absent when it is
// not or the application cannot be resolved. Never fails.
std::optional<platform::ax::Element> focusedField(const Target& target);

// Whether one of the element's first WEB_ANCESTORS ancestors is a web area.
bool inWeb(const platform::ax::Element& element);

// Typing secrets.

// Waits of the key route: after select-all, after Delete, and before the read-back.
inline constexpr double SECRET_SELECT_WAIT = 0.04;
inline constexpr double SECRET_DELETE_WAIT = 0.04;
inline constexpr double SECRET_SETTLE = 0.08;

// Puts a secret into `element`, or the focused text input, by its value or key by key on the
// screen, and tells only whether the field now holds that many characters. Nothing of the secret,
// not its length, reaches the reply. Throws Fail "no_field" without a field, "result_pending", and
// the failures of the activity guard, the foreground step and the keys.
platform::Json secretInto(const Target& target, const platform::ax::Element& window,
                          const std::optional<platform::ax::Element>& element, const std::string& secret);
// Where the pointer is, read from a fresh event; absent when no event can be made.
std::optional<platform::ax::Point> pointer();

// Scrolling.

// Levels tried for a scroll area from an element up (it and its ancestors), and the most elements
// the walk of a window visits when none of them is one.
inline constexpr size_t AREA_LEVELS = 12;
inline constexpr size_t AREA_WALK = 601;
// Wheel lines for a page, and for a jump to the top or bottom.
inline constexpr int32_t WHEEL_PAGE_LINES = 12;
inline constexpr int32_t WHEEL_END_LINES = 2000;
// The most pages one request scrolls: each costs an activity check and an accessibility call on
// the request thread, and twelve lines a page must stay within 32 bits.
inline constexpr int64_t MAX_PAGES = 1000;

// The scroll area to work on: the element or the nearest of its ancestors that is one (AREA_LEVELS
// in all), else the largest one with a frame among the first AREA_WALK elements of the window,
// depth first, the first found winning ties; absent when there is none.
std::optional<platform::ax::Element> scrollArea(const std::optional<platform::ax::Element>& element,
                                                const platform::ax::Element& window);

// Scrolls the area of `element` (or the window's largest) towards `direction` ("up", "down",
// "left", "right", "top", "bottom") by `count` pages (1 to MAX_PAGES): the bar set to its end,
// the area's page actions, a step of its bar, then the wheel. Reports "via", "moved" and, for a
// bar at an end, "at". Fails "not_found" without an area, or without a place for the wheel.
platform::Json scroll(const Target& target, const platform::ax::Element& window,
                      const std::optional<platform::ax::Element>& element, std::string_view direction, int64_t count);

// Drag.

// Even steps from the start to the end of a drag.
inline constexpr int DRAG_STEPS = 16;

// Presses the left button at `from`, drags to `to` in DRAG_STEPS steps and releases it there, on
// the shared screen in a foreground step; "covered" before anything is posted when another
// application's window lies over `from`. Answers "via": "mouse" with the change report.
platform::Json drag(const Target& target, const platform::ax::Element& window, platform::ax::Point from,
                    platform::ax::Point to);

// Key presses (a field given by ref has FOCUS_WAIT to take the focus before its key).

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
