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
#include "main/Frames.h"
#include "main/Target.h"
#include "main/Text.h"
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
// Times before anything and after everything: the state's "never yet" and "not yet".
inline constexpr double DISTANT_PAST = -1e300;
inline constexpr double DISTANT_FUTURE = 1e300;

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
// The pointer as the tap saw it last.
struct Pointer {
  Point at;
  double time = DISTANT_PAST;
};
// The wheel gesture in progress.
struct Wheel {
  std::optional<Hit> hit;
  std::string dir;
  double time = 0;
  double amount = 0;
  Point at;
  std::optional<Frames::Frame> pre;
};
// An app step and when its episode closed.
struct AppStep {
  int64_t n = 0;
  double at = 0;
};
// A mouse press the mouse handling follows until its release.
struct Down {
  std::optional<Hit> hit;
  Point at;
  double time = 0;
  int button = 0;
  int64_t clicks = 0;
  std::optional<Frames::Frame> pre;  // the frame at the press
};
// The latest click or point step, for the second click of a double click.
struct LastClick {
  int64_t n = 0;
  Element el;
  Point at;
  double time = 0;
};
// The last menu item title handled, to drop the second report of one choice.
struct Chosen {
  std::string title;
  double time = 0;
};
// The latest key step made with command or control held, until a menu choice joins it.
struct Shortcut {
  int64_t n = 0;
  std::string key;
  double time = 0;
};
// The latest key step: its combination, the time of its latest press and the presses it counts.
struct KeyStep {
  int64_t n = 0;
  std::string key;
  double time = 0;
  int64_t times = 1;
};
// The latest menu step, for a key step of the same shortcut right after it.
struct MenuStep {
  int64_t n = 0;
  std::optional<std::string> key;
  double time = 0;
};
// The focused field's value when Return, Tab or keypad Enter went down. It serves only the field
// it was read from: focus may have moved before the key is handled.
struct PreKey {
  double at = 0;
  std::string value;
  Element el;
};
// A Return in a text field whose meaning (a line break or a submit) is not decided yet.
struct PendingReturn {
  Hit hit;
  std::string pre;
  std::string name;
  double time = 0;
};
// The text field being edited.
struct Editing {
  Hit hit;
  std::string start;
  std::string last;
  bool tracked = false;
  bool keyed = false;
  int64_t count = -1;
  bool diverged = false;
  std::optional<std::vector<uint8_t>> pre;  // the field's picture when the edit began
};
// A slider or incrementor change waiting to rest.
struct Slide {
  Hit hit;
  std::string value;
  double time = 0;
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
  double lastInput = DISTANT_PAST;
  int64_t n = 0;
  std::optional<int64_t> settling;
  std::map<int64_t, double> stepAt;
  std::optional<Early> early;
  std::map<int64_t, Rect> stepChange;
  std::optional<PendingReturn> pendingReturn;
  std::optional<KeyStep> lastKey;
  std::optional<MenuStep> lastMenu;
  std::optional<PreKey> preKey;
  std::optional<Slide> slide;
  std::optional<std::pair<Hit, double>> popup;
  std::optional<Shortcut> lastShortcut;
  std::optional<Down> down;
  std::optional<LastClick> lastClick;
  std::optional<Chosen> chosen;
  std::optional<Editing> editing;
  std::optional<Episode> episode;
  std::vector<Listed> windows;
  std::map<int64_t, Point> stepHand;
  std::set<int64_t> midSaved;
  // Screen changes and episodes.
  double flowStart = DISTANT_FUTURE;
  double lastChange = DISTANT_PAST;
  std::map<int64_t, std::vector<double>> cellHits;
  std::map<int64_t, double> noisy;
  // The tap's pointer and left-drag path, under hand; held only for a copy.
  std::unique_ptr<platform::Mutex> hand;
  Pointer pointer;
  std::vector<Point> dragPath;
  double wheelAt = DISTANT_PAST;  // tap thread only
  bool afterReturn = false;       // tap thread only: the latest key down was a plain Return
  std::optional<Wheel> wheel;
  std::vector<AppStep> appSteps;
  platform::RunLoop* ocrQueue = nullptr;  // the loop of the thread "tavrin-watch-ocr"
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
// The clock of every watch time: seconds of uptime.
double now();
// The system has display frame streams (macOS 12.3 and later).
bool streamsExist();
// Whole milliseconds from `from` to `to` (uptime seconds), the fraction dropped.
int64_t millisBetween(double from, double to);
// Seconds from `from` to `to` in whole microseconds, so that sums of clock steps compare exactly
// with the thresholds (six ticks of 0.1 s are 0.6 s, not a hair less).
double span(double from, double to);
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
// Replaces the frame stream under the lock; the one it held.
std::shared_ptr<FrameStream> swapFlow(std::shared_ptr<FrameStream> flow);
// A thread with a run loop of its own for the life of the process; its loop.
platform::RunLoop* loopThread(std::string name);
// The recognition queue, made on first use; the lock of its counter and its finished patches.
platform::RunLoop& ocrQueue();
platform::Mutex& ocrLock();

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

// ---- Screen changes and episodes ----

// Reports come this long after the stream's start at the earliest; a change this soon after an
// input is the input's; a held press makes changes the user's for this long.
inline constexpr double FLOW_GATE = 1.2;
inline constexpr double INPUT_CAUSE = 1.5;
inline constexpr double HELD_CAUSE = 30;
// A change the latest step may take came no earlier than this before the latest input.
inline constexpr double STEP_SLACK = 0.05;
// A kept rectangle's least area, and a report's least total, square points.
inline constexpr double MIN_RECT_AREA = 16, MIN_REPORT_AREA = 120;
// The strip at the top of the main display whose changes are dropped (the menu bar's clock).
inline constexpr double TOP_STRIP = 40;
// The noise grid: cell side, the column factor of a cell number, cells of one rectangle at most.
inline constexpr double CELL = 64;
inline constexpr int64_t CELL_COLUMN = 100000;
inline constexpr size_t MAX_CELLS = 64;
// A cell changed this many times within NOISE_SPAN is muted for NOISE_MUTE.
inline constexpr size_t NOISE_COUNT = 5;
inline constexpr double NOISE_SPAN = 3, NOISE_MUTE = 20;
// The episode poll's period; an episode closes this long after its last change, or its start.
inline constexpr double EPISODE_POLL = 0.1, EPISODE_REST = 0.5, EPISODE_MAX = 3.0;

// Starts the frame stream of the attached target when screen capture and the system allow it.
void startFlow();
// Sorts one report of changed rectangles.
void changed(const std::vector<Rect>& rects);
// The stream's newest frame while it runs; nothing otherwise.
std::optional<Frames::Frame> latestFrame();
bool flowing();
// The grid cells a rectangle covers, column by column, at most MAX_CELLS.
std::vector<int64_t> cells(const Rect& r);
// The rectangle is finite and its cell numbers fit 64 bits.
bool cellable(const Rect& r);
// Counts a change in every cell of the rectangles; mutes cells that change too often.
void noise(const std::vector<Rect>& rects, double at);
// The rectangle covers a cell and every cell it covers is muted at `at`.
bool masked(const Rect& r, double at);
// One episode poll, EPISODE_POLL from now.
void waitEpisode();
// Closes the open episode into a hover step, an app step, a "more" patch or nothing.
void closeEpisode();
// The smallest rectangle holding both.
Rect unite(const Rect& a, const Rect& b);

// ---- Hover and app steps ----

inline constexpr std::string_view HOVER_LABEL = "손 올린 자리";
inline constexpr std::string_view APP_LABEL = "앱이 바꿈";
// The pointer was seen this recently, within NEAR_EPISODE of the change and NEAR_WINDOW of the
// front window: the change answers the pointer.
inline constexpr double HOVER_SEEN = 3, NEAR_EPISODE = 120, NEAR_WINDOW = 40;
// A hover needs this area (or a new window); an app step a share of the window (or a new window).
inline constexpr double HOVER_AREA = 1500, APP_SHARE = 0.01;
// The window area when no front window frame is known.
inline constexpr double UNKNOWN_WINDOW_AREA = 1000000;
// Text inside the change is read when it covers less than this share of the window.
inline constexpr double READ_SHARE = 0.6;
// App steps: kept this long, at most APP_MAX within it, and no closer together than APP_GAP.
inline constexpr double APP_SPAN = 60, APP_GAP = 1.0;
inline constexpr size_t APP_MAX = 10;

// ---- Settling ----

// The settle tick's period; a mid picture after MID_AFTER while the last change is under
// MID_QUIET old; settled when quiet SETTLE_QUIET after at least SETTLE_FALLBACK, or at SETTLE_MAX.
inline constexpr double SETTLE_TICK = 0.1, MID_AFTER = 1.0, MID_QUIET = 0.3, SETTLE_QUIET = 0.5, SETTLE_MAX = 3.0;

// One settle tick for step n, SETTLE_TICK from now.
void waitSettle(int64_t n);
// The mid picture of step n, once.
void saveMid(int64_t n);
// The settled picture of step n cut from the stream's newest frame, with "changed"; false when
// the frame path cannot be taken (no running stream, frame, image or window frame).
bool framePicture(int64_t n, const Element& w, platform::Json& record);
// Writes `jpeg` into the picture folder as `name`; false without a folder or on a write error.
bool keep(const std::string& name, const std::vector<uint8_t>& jpeg);

// ---- Step pictures and screen text ----

// A box this many points wide around each point joins the crop.
inline constexpr double POINT_BOX = 96;
// Points of a "trail" at most.
inline constexpr int TRAIL_POINTS = 20;

// Pictures and the pointer patch of step n.
void pictures(int64_t n, const std::optional<Frames::Frame>& before, const std::optional<Frames::Frame>& mid,
              const std::vector<Frames::Mark>& marks, std::optional<Point> point, std::optional<Point> to,
              const std::vector<Point>& path, bool read);
// A ready JPEG as the before file of step n, announced under `key`.
void keepPicture(int64_t n, std::string_view key, const std::vector<uint8_t>& jpeg);
// The front window with a box around the element, as JPEG.
std::optional<std::vector<uint8_t>> fieldPicture(const Element& el);
// Queue one recognition; its text becomes a "seen" or "newText" patch of step n.
void readNear(int64_t n, std::shared_ptr<const platform::Bitmap> image, const Frames::Frame& frame, Point point);
void readIn(int64_t n, std::shared_ptr<const platform::Bitmap> image, const Frames::Frame& frame, const Rect& rect);
// Prints every finished recognition patch.
void drainOCR();
// A point or a rectangle as fractions of r, 3 decimals.
std::vector<double> rel(Point p, const Rect& r);
std::vector<double> rel(const Rect& rect, const Rect& r);
// At most n points spread evenly, the first and the last kept.
std::vector<Point> thin(const std::vector<Point>& points, int n);

// ---- Wheel ----

// A wheel rest longer than this starts a new gesture; the gesture's one idle check comes after
// WHEEL_CHECK.
inline constexpr double WHEEL_REST = 0.8, WHEEL_CHECK = 0.9;
// Ancestors and the element itself examined for a scroll container.
inline constexpr int CONTAINER_DEPTH = 10;
inline constexpr std::string_view SCROLLERS[] = {"AXScrollArea", "AXTable", "AXOutline", "AXList", "AXWebArea"};
// Drag path points at most, and the least move that adds one.
inline constexpr size_t DRAG_POINTS = 400;
inline constexpr double DRAG_STEP = 6;

// The direction of one scroll event: a tie is vertical.
std::string_view wheelDir(double horizontal, double vertical);
// Handles one scroll event.
void scrolled(const std::optional<Hit>& hit, double horizontal, double vertical, bool fresh, Point point,
              const std::optional<Frames::Frame>& frame);
// Writes the gesture in progress as its step.
void commitWheel();
// The tap side of pointer moves, left drags and scroll events. Tap thread.
void tapPointer(uint32_t type, const platform::input::Event& event);
void tapWheel(const platform::input::Event& event);
// The lock of the pointer and the drag path.
platform::Mutex& handLock();

// ---- Keys ----

// The modifier flags a key combination names; every other bit of an event's flags is ignored.
inline constexpr uint64_t COMMAND = platform::input::kCommand, CONTROL = platform::input::kControl,
                          OPTION = platform::input::kOption, SHIFT = platform::input::kShift;
// The keys whose field value the tap remembers: Return, Tab, keypad Enter.
inline constexpr uint16_t RETURN_KEY = 36, TAB_KEY = 48, ENTER_KEY = 76;
// The messaging time-out of that read, on the tap thread.
inline constexpr float PRESS_TIMEOUT = 0.15f;
// A press of the previous key step's combination within this counts as a repeat.
inline constexpr double REPEAT_WITHIN = 1.2;
// A key step this soon after a menu step of the same shortcut joins it.
inline constexpr double MENU_JOIN = 1.5;
// How long a Return in a text field waits for the field to show what it did.
inline constexpr double RETURN_WAIT = 0.2;
// How long a remembered field value serves.
inline constexpr double PRE_KEY_AGE = 2.0;
// A key step's caption lies this far right of and below its element's top-left corner.
inline constexpr double CAPTION_INSET = 6;

// The tap side of a key down. Tap thread.
void tapKey(const platform::input::Event& event);
// Handles one key press; `before`, the focused field as the tap read it before the key reached it.
void key(uint16_t code, uint64_t flags, bool repeat, const std::optional<Frames::Frame>& frame,
         const std::optional<PreKey>& before = std::nullopt);
// The key combination text of a key name with the modifier flags: command+shift+s.
std::string combination(std::string_view name, uint64_t flags);
// Decides the pending Return, when there is one: from `seen` when it was read from the Return's
// field, else from the field as it reads now.
void resolveReturn(const std::optional<PreKey>& seen = std::nullopt);

// ---- Editing and focus ----

// Keys that edit or move the caret in a field; those of them that change the text; letters that
// are edit shortcuts with command; the edit menu's shortcuts.
inline constexpr std::string_view EDITING[] = {"delete", "forwarddelete", "left", "right",    "up",   "down",
                                               "home",   "end",           "pageup", "pagedown", "space"};
inline constexpr std::string_view CHANGING[] = {"delete", "forwarddelete", "space"};
inline constexpr std::string_view EDIT_SHORTCUTS[] = {"a", "c", "v", "x", "z"};
inline constexpr std::string_view EDIT_MENU_KEYS[] = {"command+a", "command+c", "command+v",
                                                      "command+x", "command+z", "command+shift+z"};
// Text of a "type" step at most, in user-perceived characters.
inline constexpr size_t TYPE_CHARS = 4000;
// A slider change is checked this long after it, and written when it is older than SLIDE_REST.
inline constexpr double SLIDE_CHECK = 0.9, SLIDE_REST = 0.8;

// A password field, or a text input whose subrole did not answer (Reader::secret()): its value is
// never read.
bool secureField(const Hit& hit);
// The element's "AXNumberOfCharacters"; -1 when missing or not a number.
int64_t charCount(const Element& el);
// The focus poll. Probe queue.
void pollFocus();
// Focus is on `element`: an edit opens when it is an editable field of the target.
void focused(const Element& element);
// An edit for a field the poll found focused, with its value.
void adopt(const Hit& hit, const std::string& value);
// Ends the edit; `useKey` prefers the value remembered at the key, `keep` opens a fresh edit.
void flush(bool useKey, bool keep);
// Writes a waiting slider change as its step.
void commitSlide();
// The target's accessibility notifications.
void notified(const Element& element, std::string_view notification);

// ---- Mouse ----

// Button numbers of presses: left, right, other.
inline constexpr int LEFT = 0, RIGHT = 1, OTHER = 2;
// The right press's hit test on the tap thread, before its context menu covers the point.
inline constexpr float RIGHT_HIT_TIMEOUT = 0.15f;
// Two clicks closer than this in points and seconds make a double click; a release farther than
// CLICK_SLOP from its press is a drag; a press held longer than LONG_PRESS is long.
inline constexpr double CLICK_SLOP = 6, DOUBLE_WITHIN = 1.2, LONG_PRESS = 0.6;

// The tap side of presses and releases. Tap thread.
void tapPress(uint32_t type, const platform::input::Event& event);
void tapRelease(const platform::input::Event& event);
// A press and a release, hit-tested; main thread, inside serial().
void mouseDown(const std::optional<Hit>& hit, Point point, int button, int64_t clicks,
               const std::optional<Frames::Frame>& frame);
void mouseUp(const std::optional<Hit>& hit, Point point, const std::optional<Frames::Frame>& frame,
             const std::vector<Point>& path);

// ---- Menu choices ----

// A second report of the same title within this many seconds is the same choice; a shortcut key
// step joins an item with its key within SHORTCUT_JOIN, any item reported by notice within NOTICE_JOIN.
inline constexpr double SAME_CHOICE = 1.5, SHORTCUT_JOIN = 1.5, NOTICE_JOIN = 0.8;
// Between the titles of a menu path.
inline constexpr std::string_view PATH_JOIN = " › ";
// One reported menu choice: by the accessibility notice (pre and point absent) or by the mouse-up.
void choose(const Hit& hit, bool notice, const std::optional<Frames::Frame>& pre,
            const std::optional<Point>& point);

// ---- The tap's hand-off ----

// Hands each event the tap passes on to its side: keys, presses and releases, moves, drags, wheel.
void input(uint32_t type, const platform::input::Event& event);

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
std::optional<std::string> shortcutName(const MenuKey& key);

// The symbol form of a key combination drawn on pictures: command+shift+z gives ⌘⇧Z. Words without
// a symbol are upper-cased; a last word of several characters is set off by "+" (⌘+F5).
std::string glyphs(std::string_view combination);

}  // namespace tavrin::Watch
