// Watch mode: follows a user's demonstration in one application and records it as watch records,
// one JSON object per line on standard output, with pictures in a folder.
//
// Every handler runs on the main thread, one at a time, through serial(); the tap thread, the
// probe queue and the standard-input thread hand their work to the main queue. What those threads
// read of the state (the tap, the target's pid, the poll element, the front flag, the frame stream)
// is an atomic or is copied under the state's small lock.
//
// The key names at the end are pure, with tables built before first use: safe from any thread. The
// window reader's menu listing uses shortcutName too.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/AXAttr.h"
#include "main/Target.h"
#include "platform/Folder.h"
#include "platform/Input.h"
#include "platform/Json.h"
#include "platform/Runtime.h"
#include "platform/Workspace.h"

namespace tavrin {
class FrameStream;
}

namespace tavrin::Watch {

using Element = platform::ax::Element;
using Rect = platform::ax::Rect;
using Point = platform::ax::Point;

// ---- Lifecycle and wiring ----

// The picture width when the start object has none, and the least one.
inline constexpr int64_t DEFAULT_WIDTH = 640;
inline constexpr int64_t MIN_WIDTH = 200;
// Seconds between attach attempts while the target is not attached.
inline constexpr double ATTACH_EVERY = 0.5;
// First fire and period of the focus poll, seconds.
inline constexpr double FOCUS_EVERY = 0.25;
// Messaging time-outs: the application element, the poll element, the hit tests.
inline constexpr float APP_TIMEOUT = 1.0f;
inline constexpr float POLL_TIMEOUT = 0.2f;
inline constexpr float HIT_TIMEOUT = 0.5f;
// How long the finish waits for text recognition, and how it sleeps meanwhile.
inline constexpr double OCR_WAIT = 4.0;
inline constexpr double OCR_NAP = 0.05;
// Seconds after a step that its after record is written when no frame stream settles it.
inline constexpr double SETTLE_FALLBACK = 0.6;
// Within this many seconds before a step, a change kept as early becomes the step's change.
inline constexpr double EARLY_WINDOW = 3.0;

inline constexpr std::string_view BAD_START = "--watch 에 {\"bundle\":…} 를 줘라";
inline constexpr std::string_view NO_ACCESS = "손쉬운 사용 권한이 없다";

// The notifications attach registers on the application element, in this order.
inline constexpr std::string_view NOTIFICATIONS[] = {"AXFocusedUIElementChanged", "AXValueChanged",
                                                     "AXMenuItemSelected", "AXWindowCreated",
                                                     "AXFocusedWindowChanged"};

// The event types of the tap: presses and releases, other press, key down, wheel, moves, drags.
inline constexpr uint64_t TAP_MASK = platform::input::maskOf(
    {platform::input::kLeftMouseDown, platform::input::kLeftMouseUp, platform::input::kRightMouseDown,
     platform::input::kRightMouseUp, platform::input::kOtherMouseDown, platform::input::kKeyDown,
     platform::input::kScrollWheel, platform::input::kMouseMoved, platform::input::kLeftMouseDragged});

// The start object's "width" as the picture width: its integer part, at least MIN_WIDTH (every
// value below 201 gives 200); DEFAULT_WIDTH when absent, not a number, not finite or beyond the
// 64-bit integer range.
int64_t widthOf(const platform::Json& start);

// ---- Hits ----

// The roles at which describe() stops climbing.
inline constexpr std::string_view STOP[] = {
    "AXButton",      "AXMenuButton",  "AXCheckBox",  "AXRadioButton",        "AXPopUpButton", "AXComboBox",
    "AXLink",        "AXMenuItem",    "AXMenuBarItem", "AXDisclosureTriangle", "AXTab",       "AXTextField",
    "AXTextArea",    "AXSlider",      "AXIncrementor", "AXRow",
};
// Elements describe() examines at the most: the start and its ancestors.
inline constexpr int DESCRIBE_DEPTH = 8;
// Ancestors menuOf() climbs at the most.
inline constexpr int MENU_DEPTH = 10;
// rowText(): elements visited at the most, the joined length past which nothing is added, and the
// length of one text.
inline constexpr int ROW_VISITS = 61;
inline constexpr size_t ROW_CHARS = 600;
inline constexpr size_t ROW_TEXT = 300;
// What a row shows in place of a password field's value.
inline constexpr std::string_view SECRET_TEXT = "(비밀번호 칸 · 값 가림)";
inline constexpr std::string_view ROW_JOIN = " · ";
// Longest name in a label or a step's "name".
inline constexpr size_t NAME_CHARS = 60;

// The element a step acted on, described.
struct Hit {
  Element el;
  std::string role;
  std::string sub;
  std::string name;
  std::string window;
  std::optional<std::vector<double>> box;
  std::optional<std::vector<std::string>> path;
  std::optional<std::string> owner;
  std::optional<std::string> ownerLabel;
  std::optional<std::string> shortcut;
  pid_t pid = 0;
  bool editable = false;
  // The subrole could not be read (a time-out, a refused call): not the same as having none, so a
  // password field that did not answer is never taken for an ordinary one.
  bool subroleFailed = false;

  std::string label() const;
  bool textual() const { return editable; }
  bool secret() const { return sub == "AXSecureTextField"; }
};

// The described element of the target under a global point; absent over other applications.
std::optional<Hit> hitAt(Point point);
// The element of any application under the point, asked with `timeout`; absent on any error.
std::optional<Element> rawHit(Point point, float timeout);
// The element belongs to the target's process.
bool mine(const Element& element);
// The element the user means, described: from `start` up to a stop role, a row, or a described image.
Hit describe(const Element& start);
// The element itself, described.
Hit hitOf(const Element& element);
// The focused element of the attached target, described.
std::optional<Hit> focusedHit();
// The nearest table row among the element's parent, grandparent and great-grandparent.
std::optional<Element> rowAbove(const Element& element);
// The texts inside a table row, depth first, joined by ROW_JOIN; password fields masked.
std::string rowText(const Element& row);
// The element's frame clipped to its window's, as fractions of the window rounded to 3 decimals.
std::optional<std::vector<double>> box(const Element& element, const std::optional<Element>& window);
// Fills the menu path, owner, owner's label and shortcut of a menu item's hit.
void menuOf(Hit& hit);
// A fraction rounded half away from zero to 3 decimals.
double q3(double value);

// ---- State ----

// A screen change of the user's input that no step could take yet.
struct Early {
  Rect rect;
  double last = 0;
};
// One entry of a window list: the window and its title.
struct Listed {
  Element el;
  std::string title;
};
// Screen changes nobody caused, gathered until they rest.
struct Episode {
  double start = 0;
  Rect area;
  double last = 0;
  std::vector<Listed> windows;
};
// A mouse press the mouse handling follows until its release.
struct Down {
  std::optional<Hit> hit;
  Point at;
  double time = 0;
  int button = 0;
  int clicks = 0;
};
// The text field being edited.
struct Editing {
  Hit hit;
};

// Every static of watch mode. One per process; tests start clean with reset().
struct State {
  std::optional<Target> t;
  std::optional<std::string> dir;         // the picture folder as given
  std::unique_ptr<platform::Folder> folder;  // that folder, opened once; null: no pictures
  int64_t width = DEFAULT_WIDTH;
  double t0 = 0;
  std::atomic<pid_t> pid{0};
  std::optional<Element> app;
  std::optional<Element> pollApp;  // under lock
  std::optional<Element> polled;   // under lock
  std::shared_ptr<platform::ax::Observer> observer;
  std::atomic<bool> front{false};
  std::optional<pid_t> me;
  bool screen = false;
  std::unique_ptr<platform::input::Tap> tapOwner;
  std::atomic<platform::input::Tap*> tap{nullptr};
  std::shared_ptr<FrameStream> flow;  // under lock
  std::unique_ptr<platform::Mutex> lock;  // guards pollApp, polled and flow; held only for a copy
  platform::RunLoop* probe = nullptr;     // the loop of the thread "tavrin-watch-probe"
  std::shared_ptr<platform::Timer> focusTimer;
  std::shared_ptr<platform::Timer> attachTimer;
  std::vector<std::unique_ptr<platform::Thread>> threads;
  std::optional<Element> hitWide;  // the system-wide element of the hit tests
  bool busy = false;
  std::deque<std::function<void()>> backlog;
  std::optional<bool> debug;
  double lastInput = -1e300;
  int64_t n = 0;
  std::optional<int64_t> settling;
  std::map<int64_t, double> stepAt;
  std::optional<Early> early;
  std::map<int64_t, Rect> stepChange;
  std::optional<double> pendingReturn;  // the key handling's Return still undecided
  std::optional<std::pair<Hit, double>> popup;
  std::optional<Down> down;
  std::optional<Editing> editing;
  std::optional<Episode> episode;
  std::vector<Listed> windows;
  std::map<int64_t, Point> stepHand;
  std::set<int64_t> midSaved;
  std::unique_ptr<platform::Mutex> ocrLock;
  int ocrRunning = 0;  // under ocrLock
  std::vector<platform::Json> ocrOut;  // under ocrLock
};

// Main thread, apart from the atomics and what the locks guard.
State& state();
// Back to a fresh process's state. Tests only: no thread of watch mode may still run.
void reset();

// ---- Lifecycle ----

// The watch mode with the start object text; never returns.
[[noreturn]] void run(std::string_view text);
// Runs `body` now, or after the handler that is running. Main thread only.
void serial(std::function<void()> body);
// Writes one watch record.
void emit(const platform::Json& record);
// Milliseconds since t0, the fraction dropped.
int64_t ms();
// Whole milliseconds from `from` to `to` (uptime seconds), the fraction dropped.
int64_t millisBetween(double from, double to);
// A debug line, built only when debug lines are on.
void log(const std::function<std::string()>& message);
bool debugging();
// Opens the event tap on its own thread.
void openTap();
// The tap's callback: turns a disabled tap back on, skips the program's own events, hands the
// rest to input(); every event goes on unchanged.
bool watchTap(uint32_t type, const platform::input::Event& event);
// The observer's callback: the notification goes to notified() through serial().
void watchAX(const Element& element, std::string_view notification);
void attach();
void detach();
void activated(const std::optional<platform::RunningApp>& app);
[[noreturn]] void finish();
// Leaves the process with `status`, flushed, no static destructor run.
[[noreturn]] void leave(int status);
// The host's process, read once.
pid_t me();
// Copies of what other threads read.
std::optional<Element> pollAppNow();
std::shared_ptr<FrameStream> flowNow();

// ---- Steps and after records ----

// Writes the step record of `fields` aimed at `hit`; returns its number.
int64_t step(platform::Json fields, const std::optional<Hit>& hit);
// The after record of step n, at once.
void settle(int64_t n);
// Writes a patch record when it holds a fact besides "ev" and "n".
void patch(platform::Json record);

// The target's windows without minimized and tiny ones; absent when the list cannot be read.
std::optional<std::vector<Listed>> windowList();
// The target's front window.
std::optional<Element> frontWindow();
struct Diff {
  std::vector<std::string> opened, closed;
};
// The titles of the windows that appeared and went away between two lists.
Diff windowDiff(const std::vector<Listed>& before, const std::vector<Listed>& now);
// Windows smaller than this on both sides are left out of window lists.
inline constexpr double TINY_WIDTH = 120, TINY_HEIGHT = 40;

// ---- Operations of the parts still to come: empty until they arrive ----

void input(uint32_t type, const platform::input::Event& event);  // empty until key, mouse and wheel steps
void notified(const Element& element, std::string_view notification);  // empty until editing and menus
void pollFocus();        // empty until editing
void startFlow();        // no frame stream yet: every system settles as one older than 12.3
void focused(const Element& element);  // empty until editing
void flush(bool useKey, bool keep);    // empty until editing
void commitWheel();      // empty until wheel steps
void commitSlide();      // empty until editing
void resolveReturn();    // empty until key steps
void closeEpisode();     // empty until hover and app steps
void drainOCR();         // empty until step pictures
void waitSettle(int64_t n);  // empty until the frame stream: only called while one runs

// ---- Key names ----

// The bits of a menu item's AXMenuItemCmdModifiers, as the platform sets them: command is held
// unless NO_COMMAND says otherwise.
inline constexpr int64_t MENU_SHIFT = 1;
inline constexpr int64_t MENU_OPTION = 2;
inline constexpr int64_t MENU_CONTROL = 4;
inline constexpr int64_t MENU_NO_COMMAND = 8;

// Key code to the first name NAMED gives it, aliases left out; the keypad's Enter reads "return".
extern const std::map<uint16_t, std::string_view> KEYNAMES;

// Key code to its one-character text: CHARS turned around.
extern const std::map<uint16_t, std::string_view> CHARNAMES;

// The key combination of a menu item from its batched read of "AXMenuItemCmdChar",
// "AXMenuItemCmdVirtualKey" and "AXMenuItemCmdModifiers", such as command+shift+s; absent when
// the item has no key that can be named. Missing or oddly typed values never throw.
std::optional<std::string> shortcutName(const AXAttr::Values& attributes);

// The symbol form of a key combination drawn on pictures: command+shift+z gives ⌘⇧Z. Words without
// a symbol are upper-cased; a last word of several characters is set off by "+" (⌘+F5).
std::string glyphs(std::string_view combination);

}  // namespace tavrin::Watch
