// A scene: the simulated desktop's starting state and its timeline, loaded strictly from JSON.
// scenes/README.md describes the format.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Json.h"
#include "platform/Pasteboard.h"
#include "platform/PlatformError.h"
#include "platform/Process.h"
#include "platform/sim/Names.h"
#include "platform/sim/SceneDictionary.h"

namespace platform::sim {

// A scene that cannot be loaded; the message names the path of the offending value.
struct SceneError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The role whose elements scroll their content and clip it to their frame.
inline constexpr std::string_view kScrollAreaRole = "AXScrollArea";
inline constexpr std::string_view kMenuBarRole = "AXMenuBar";

// One accessibility element: the scene's elements are kept per process, by node number, in the
// form the world keeps them (SceneElement is the world's Node). Node numbers are handed out per
// process in scene order (the windows' trees depth first), so handles are the same run after run.
struct SceneElement;

// Scene ids to their elements. Hashed: a generated scene names many thousands, and nothing walks
// them in an order that shows.
struct SceneIdHash {
  using is_transparent = void;
  size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>()(id); }
};
using SceneIds = std::unordered_map<std::string, ax::Element, SceneIdHash, std::equal_to<>>;

// What a secure text field lets readers see of the value it holds: one mask per character, or
// nothing; and how it counts its characters, if at all.
struct SceneSecure {
  enum class Shows { kMask, kNothing };
  enum class Count { kUtf16, kCharacters, kNone };
  Shows shows = Shows::kMask;
  Count count = Count::kUtf16;
};

// The mask a secure field shows for each character.
inline constexpr std::string_view kSecureMask = "\u2022";

// Text drawn in a window that its accessibility tree does not hold, as a picture of the window
// would show it.
struct ScenePaint {
  std::string text;
  ax::Rect frame;    // global points while the window stands where the scene puts it
  double size = 13;  // font size in points
  std::optional<ax::Element> on;  // the element it is painted on: drawn only while that lives
};

// Fields a window's entry in the window list may lack, as the window server leaves out what it
// cannot tell.
struct WindowListGaps {
  bool pid = false, number = false, layer = false, alpha = false, bounds = false;
};

// Layers at or below the desktop icons' are desktop elements (the picture and the icons).
inline constexpr int32_t kDesktopIconLayer = -2147483603;

struct SceneWindow {
  std::optional<uint32_t> number;  // absent: the window has no window-server number
  std::optional<std::string> title;
  ax::Rect frame;
  int32_t layer = 0;
  double alpha = 1;
  WindowListGaps unlisted;  // fields its window-list entry leaves out
  bool minimized = false;
  int64_t desktop = 1;
  bool main = false;
  bool focused = false;
  uint64_t root = 0;  // the node of the window element itself, its descendants after it
  std::vector<ScenePaint> paint;
  bool later = false;  // does not exist until a change adds it (a dialog)
};

// The facts the system's code-signing check finds for a process, and the step at which it fails.
struct SceneSigning {
  enum class Fail { kNone, kGuest, kStatic, kInformation, kNotDictionary };
  Fail fail = Fail::kNone;
  bool valid = false;
  std::optional<Json> team;  // the team identifier entry, of any kind; absent: none
  // The certificates entry: each a subject summary or nothing; absent: no entry. `list` false: the
  // entry is there but not a list.
  std::optional<std::vector<std::optional<std::string>>> certificates;
  bool list = true;
};

// Which of the program's means bring an application to the front: a write of AXFrontmost true to
// its application element, activation, the system's open tool. Each lists those that work.
enum class Forward {
  kFrontmost,  // all three
  kActivate,   // activation and the open tool; the write is stored but moves nothing
  kOpen,       // only the open tool
  kNever,      // none
  kDeclines,   // none, though the write is stored and the activation reports success
};

struct SceneApplication {
  pid_t pid = 0;
  std::optional<std::string> bundleId;
  std::optional<std::string> name;
  std::optional<std::string> bundlePath;
  std::optional<std::string> version;
  bool active = false;
  bool hidden = false;
  bool terminated = false;
  bool finishedLaunching = true;
  double latency = 0;                   // seconds every accessibility call waits for the application
  bool hung = false;                    // calls wait their messaging time-out and fail
  // Its elements by node number: 0 is the application element (overrides only, no children), then
  // the windows' trees, then the menu bar's.
  std::vector<SceneElement> nodes;
  std::vector<SceneWindow> windows;     // front to back within the application
  uint64_t menuBar = 0;                 // the node of a tree outside the windows; 0: none
  std::optional<ax::Element> focus;     // the element that has the keyboard focus
  SceneSigning signing;                 // unsigned unless the scene says otherwise
  bool refusesActivation = false;       // activating it from outside fails
  std::optional<double> paste = 0;      // seconds from command+V until the text lands; nothing: never
  Forward forward = Forward::kFrontmost;
  bool observable = true;               // accessibility observers of its process can be made
  bool focusNotices = true;             // it tells observers when its keyboard focus moves
  std::optional<SceneDictionary> dictionary;  // what it answers to scripts; none: no dictionary
  // The file names in its bundle's resources, for a bundle the scene declares instead of one on
  // disk; absent: the bundle is whatever lies at bundlePath.
  std::optional<std::vector<std::string>> resources;
};

// What opening an installed application does, in seconds after the open call.
struct SceneLaunch {
  double delay = 0.2;                  // the completion arrives, and the launch is finished
  std::optional<std::string> error;    // the completion reports this error and nothing starts
  bool never = false;                  // the process starts, the completion never arrives
  std::vector<double> activates;       // the application brings itself to the front
  std::optional<SceneWindow> window;   // its one window; absent: it never shows one
};

// An application installed on disk, whether or not it runs.
struct SceneInstalled {
  std::string bundleId;
  std::optional<std::string> name, version;
  std::string path;  // the bundle folder
  SceneLaunch launch;
  SceneSigning signing;
  bool refusesActivation = false;
};

// The load of one process: processor time and page-ins growing at steady rates from `since`.
struct SceneProcess {
  pid_t pid = 0;
  pid_t parent = 0;       // 0: no parent among the listed processes
  double cpuTime = 0;     // seconds of processor time at `since`
  double cpu = 0;         // percent of one processor used from then on
  uint64_t pageins = 0;   // page-ins at `since`
  double pageinRate = 0;  // page-ins per second from then on
  double since = 0;       // seconds since the desktop started
};

// A change of one process's load: the keys given replace, the others keep their values.
struct SceneLoadChange {
  pid_t pid = 0;
  bool exit = false;
  std::optional<pid_t> parent;
  std::optional<double> cpuTime, cpu, pageinRate;
  std::optional<uint64_t> pageins;
};

struct SceneDisplay {
  uint32_t id = 0;
  ax::Rect frame;    // global points; the main display's origin is the global origin
  double scale = 2;  // pixels per point
};

enum class Permission { kAccessibility, kScreenCapture };

// What the scripted user does in one change: where, with which button or key, how often.
struct UserInput {
  enum class Only { kBoth, kDown, kUp };
  ax::Point at;                  // kMove, kClick, kScroll; kDrag: where it starts
  ax::Point to;                  // kDrag: where it ends
  uint32_t button = 0;           // kClick, kDrag: 0 left, 1 right, 2 other
  int64_t count = 1;             // kClick: clicks, the n-th with click state n; kDrag: dragged steps
  Only only = Only::kBoth;       // kClick, kKey: only the press or only the release
  uint16_t code = 0;             // kKey: virtual key code
  std::string text;              // kKey: the characters it types, UTF-8
  uint64_t modifiers = 0;        // kKey: modifier flags pressed around the key
  bool autoRepeat = false;       // kKey: the press is the keyboard's auto-repeat (field 8)
  int32_t vertical = 0, horizontal = 0;  // kScroll: lines, positive scrolls up or left
};

// How one asynchronous call of the capture framework completes.
struct SceneCompletion {
  enum class Kind { kValue, kError, kEmpty, kNever };
  Kind kind = Kind::kValue;  // the answer, an error, neither, or no completion at all
  double after = 0;          // seconds from the call to the completion
  PlatformError error;       // kError
};

// How the capture streams of single windows answer.
struct SceneStream {
  std::optional<PlatformError> output;  // adding the screen output fails with this error
  SceneCompletion start;                // starting the capture
};

struct SceneCapture {
  bool windowListImage = true;  // the system still has the older window-list image call
  SceneCompletion content;      // shareable content
  SceneCompletion image;        // a screenshot
  SceneStream stream;
  SceneCompletion displayStream;  // starting a display stream
  std::optional<PlatformError> displayStreamOutput;  // adding a stream's output fails with this
  // The frame status of each sample in turn, the list repeating; nothing: no status attached.
  std::vector<std::optional<int64_t>> displayStreamStatuses = {0};
  // After this many seconds of capture a stream stops on its own with the error.
  std::optional<SceneCompletion> displayStreamStop;
};

// Which recogniser reads the desktop's pictures: Tesseract, or one that reports exactly the text
// the desktop drew.
enum class SceneRecognizer { kTesseract, kDrawn };

// One change of the world, fired by the timeline or applied by a test. The host kinds are not the
// world's: the timeline hands them to the host reader when the host speaks from the timeline.
struct Change {
  enum class Kind {
    kSet,
    kRemove,
    kQuit,
    kActivate,
    kHide,
    kUnhide,
    kHang,
    kUnhang,
    kLock,
    kUnlock,
    kGrant,
    kRevoke,
    kDesktop,
    kHostLine,
    kHostEnd,
    kAdd,
    // A new window made from a window declared later, which itself never opens: as an application
    // opens one more document window of a kind each time it is asked.
    kOpen,
    // The scripted user, through the same router as posted events, unmarked.
    kMove,
    kClick,
    kDrag,
    kKey,
    kScroll,
    // The system turns every enabled session tap off with a notice.
    kDisableTaps,
    // A process's load, and the system's memory pressure.
    kLoad,
    kPressure,
    // Every running capture stream of a window stops with an error, as when the user stops its
    // sharing; and a window that the window server numbers anew.
    kStopSharing,
    kRenumber,
    // Another writer takes the pasteboard and leaves its items there.
    kPasteboard,
    // An installed application starts as a new process, as when the user opens it.
    kLaunch,
    // A menu item chosen by the user (a click, or its key equivalent) blinks; kChosen ends the
    // blink: the item tells its observers, then acts.
    kChoose,
    kChosen
  };
  Kind kind = Kind::kSet;
  ax::Element element;                                 // kSet, kRemove, kAdd, kOpen, kChoose, kChosen
  std::string attribute;                               // kSet
  ax::Value value;                                     // kSet
  pid_t pid = 0;                                       // kQuit, kActivate, kHide, kUnhide, kHang, kUnhang
  Permission permission = Permission::kAccessibility;  // kGrant, kRevoke
  int64_t desktop = 0;                                 // kDesktop: the desktop the user turns to
  std::string line;                                    // kHostLine
  UserInput user;                                      // kMove, kClick, kDrag, kKey, kScroll
  uint32_t notice = 0;                                 // kDisableTaps: the notice's event type
  SceneLoadChange load;                                // kLoad
  std::optional<int32_t> pressure;                     // kPressure: the level; nothing: unreadable
  uint32_t number = 0;  // kStopSharing: the window; kRenumber: its new number; kActivate: the options
  PlatformError error;                                 // kStopSharing: what the streams stop with
  std::vector<PasteboardItem> items;                   // kPasteboard
  std::string bundle;                                  // kLaunch: the installed application's bundle id

  static Change set(ax::Element e, std::string attribute, ax::Value value) {
    Change c;
    c.kind = Kind::kSet;
    c.element = e;
    c.attribute = std::move(attribute);
    c.value = std::move(value);
    return c;
  }
  static Change remove(ax::Element e) { return of(Kind::kRemove, e); }
  static Change add(ax::Element e) { return of(Kind::kAdd, e); }
  static Change open(ax::Element e) { return of(Kind::kOpen, e); }
  static Change choose(ax::Element e) { return of(Kind::kChoose, e); }
  static Change chosen(ax::Element e) { return of(Kind::kChosen, e); }
  static Change quit(pid_t pid) { return of(Kind::kQuit, {pid, 0}); }
  static Change activate(pid_t pid) { return of(Kind::kActivate, {pid, 0}); }
  static Change hide(pid_t pid) { return of(Kind::kHide, {pid, 0}); }
  static Change unhide(pid_t pid) { return of(Kind::kUnhide, {pid, 0}); }
  static Change hang(pid_t pid) { return of(Kind::kHang, {pid, 0}); }
  static Change unhang(pid_t pid) { return of(Kind::kUnhang, {pid, 0}); }
  static Change lock() { return of(Kind::kLock, {}); }
  static Change unlock() { return of(Kind::kUnlock, {}); }
  static Change grant(Permission p) { return of(Kind::kGrant, {}, p); }
  static Change revoke(Permission p) { return of(Kind::kRevoke, {}, p); }
  static Change showDesktop(int64_t desktop) {
    Change c = of(Kind::kDesktop, {});
    c.desktop = desktop;
    return c;
  }

 private:
  static Change of(Kind kind, ax::Element e, Permission p = Permission::kAccessibility) {
    Change c;
    c.kind = kind;
    c.element = e;
    c.pid = e.pid;
    c.permission = p;
    return c;
  }
};

// What a timeline item may wait for instead of a time: the n-th matching call or line. kInput
// names no trigger: it marks a reaction to an input event.
struct Trigger {
  enum class Kind { kPerform, kSet, kRead, kPosted, kLine, kInput, kScripting, kScriptEvent };
  Kind kind = Kind::kPerform;
  ax::Element element;  // kPerform, kSet, kRead
  std::string name;     // the action or attribute; kScripting: the script language's call
  pid_t pid = 0;        // kPosted; kScriptEvent: the application that received a script event
  Json line;            // kLine: an object whose members the written line must have, deeply
  int64_t n = 1;        // fires on the n-th match, once
};

// An application's answer to an action performed or an attribute written on one of its elements,
// or to an input event it received: changes applied every time the call is accepted or the event
// arrives. An input reaction takes the place of the application's own.
struct SceneReactionChange;
struct SceneReaction {
  Trigger::Kind kind = Trigger::Kind::kPerform;  // kPerform, kSet or kInput
  uint32_t name = 0;                             // the action, attribute or kind of input, numbered
  std::optional<uint16_t> code;                  // kInput "key": only this virtual key code
  std::optional<uint64_t> modifiers;             // kInput "key": only with exactly these modifier flags
  std::vector<SceneReactionChange> changes;
};

// A change of a reaction: only the kinds an application makes, with what they name, so that the
// many thousands a generated list declares stay small. change() is the Change it stands for.
struct SceneReactionChange {
  Change::Kind kind = Change::Kind::kSet;
  Permission permission = Permission::kAccessibility;  // kGrant, kRevoke
  pid_t pid = 0;                                       // kQuit, kActivate, kHide, kUnhide, kHang, kUnhang
  uint32_t attribute = 0;                              // kSet: numbered in the scene's names
  int64_t desktop = 0;                                 // kDesktop: the desktop the user turns to
  ax::Element element;                                 // kSet, kRemove, kAdd, kOpen, kChoose
  ax::Value value;                                     // kSet

  Change change(const Names& names) const;
};

// What few elements have, kept out of line, so that the many thousands of plain elements of a
// generated scene do not each carry room for it. Each element owns its own and a copy of the
// element copies it: reactions name their own copy's elements, and scroll offsets change per copy.
struct SceneElementRare {
  std::optional<std::string> title;
  ax::Point scroll;    // scroll areas: how far their content is scrolled
  double latency = 0;  // seconds every call on this element waits, on top of its application's
  std::optional<ax::Error> batchError;  // refuses batched reads as a whole with this code
  std::vector<uint32_t> settable;
  std::vector<std::pair<uint32_t, ax::Error>> actions;    // in scene order, with their results
  std::vector<SceneReaction> reactions;                   // what the application does when it is used
  std::vector<std::pair<uint32_t, ax::Error>> errors;     // forced results of reads
  std::vector<std::pair<uint32_t, ax::Error>> setErrors;  // forced results of writes
  std::optional<SceneSecure> secure;                      // a secure text field's way of hiding its value
};

// A part held out of line, null until made, that a copy of its holder copies with it.
template <class T>
class OwnedPart {
 public:
  OwnedPart() = default;
  OwnedPart(const OwnedPart& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
  OwnedPart(OwnedPart&&) noexcept = default;
  OwnedPart& operator=(const OwnedPart& other) {
    if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
    return *this;
  }
  OwnedPart& operator=(OwnedPart&&) noexcept = default;
  const T* get() const { return p_.get(); }
  T& make() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }
  void reset() { p_.reset(); }

 private:
  std::unique_ptr<T> p_;
};

// What every call and read looks at comes first, so a read of an element not in the cache touches
// as few lines of memory as can be. Names are numbered in the scene's `names`.
struct SceneElement {
  // Calls the world served, one entry per kind and name or list of names (World::count): an
  // element is asked few distinct names, so a short list beats any map.
  struct Count {
    uint32_t key;  // name << 5 | kind, or list << 5 | World::kListed | kind
    int n;
  };
  using Reaction = SceneReaction;
  using Rare = SceneElementRare;

  // Node numbers fit 32 bits: a scene holds at most a million elements, and four billion copies
  // made later would need far more memory than any process has.
  uint32_t parent = 0;  // meaningless for the application element
  // The index of the owning window; -1 for the application element and trees outside windows.
  int32_t window = -1;
  bool alive = true;  // false until a change adds an element declared later, and once removed
  std::optional<std::string> role;
  // Relative to the window's origin (global for elements outside windows), as laid out while
  // every scroll area above it is at its start; reads add the window's place and the offsets.
  std::optional<ax::Rect> frame;
  // By name number, in scene order; an empty Value: supported, but without a value.
  std::vector<std::pair<uint32_t, ax::Value>> attributes;
  std::vector<uint64_t> children;  // the live ones, by node number in scene order

  // The calls counted so far; nothing until the first.
  const std::vector<Count>* counts() const { return counts_.get(); }
  std::vector<Count>& ownCounts() { return counts_.make(); }
  void dropCounts() { counts_.reset(); }
  // The rare fields; empty ones for an element without them.
  const Rare& rare() const { return rare_.get() ? *rare_.get() : plain(); }
  // The rare fields to change, made for an element without them.
  Rare& ownRare() { return rare_.make(); }
  void dropRare() { rare_.reset(); }
  bool hasRare() const { return rare_.get() != nullptr; }
  const SceneSecure* secure() const { return rare().secure ? &*rare().secure : nullptr; }

 private:
  static const Rare& plain() {
    static const Rare kPlain;
    return kPlain;
  }
  OwnedPart<std::vector<Count>> counts_;
  OwnedPart<Rare> rare_;
};

// The event makers of the input system, each of which a scene can make fail.
enum class Maker { kSource, kKey, kMouse, kScroll, kWindowMouse, kActivation, kFocus, kEmpty, kCount };

// How the scene sets up the input system.
struct SceneInput {
  bool tapsSeeProcessPosts = false;  // session taps see events posted to one process
  bool windowLocationSetter = true;  // the system has the window-location setter
  bool activeTaps = true;            // the system grants active taps
  bool listenOnlyTaps = true;        // and listen-only taps
  // Per maker, the numbers of its calls (from 1) that fail.
  std::vector<int64_t> failures[size_t(Maker::kCount)];
  // The system counts the user's clicks: a press within `interval` seconds of the previous press of
  // the same button and within `distance` points of it has the next click state. Absent: each
  // click item gives its own states.
  struct ClickCounting {
    double interval = 0, distance = 0;
  };
  std::optional<ClickCounting> doubleClick;
};

struct TimelineItem {
  double at = 0;              // seconds after the timeline starts; unused with a trigger
  std::optional<Trigger> on;  // fires on a match instead of at a time
  double after = 0;           // with a trigger: seconds from the match to the change
  std::string track;          // a name that groups items; times may not decrease within a track
  Change change;
};

struct SceneSession {
  std::optional<bool> locked;
  std::optional<bool> onConsole;
};

// The scene as loaded: the model built from its JSON.
struct Scene {
  double uptime = 100000;         // seconds since boot when a virtual clock starts
  double wallClock = 1798761600;  // seconds since 1970 when a virtual clock starts
  int64_t desktop = 1;            // the desktop (space) on screen
  std::optional<SceneSession> session = SceneSession{false, true};  // nothing: no login session
  bool accessibilityTrusted = true;
  bool screenCaptureGranted = true;
  bool reduceMotion = false;  // the accessibility display setting
  // The main display first; a scene without displays has one.
  std::vector<SceneDisplay> displays = {SceneDisplay{1, {{0, 0}, {1920, 1080}}, 2}};
  // The program's own process id and its parent's under the virtual clock; nothing: the real ones.
  std::optional<pid_t> selfPid, parentPid;
  std::vector<SceneApplication> applications;
  std::vector<SceneInstalled> installed;     // in the workspace's order
  std::optional<std::string> bundles;        // where relative bundle paths lie
  std::vector<SceneProcess> processes;       // load facts by process
  std::optional<int32_t> memoryPressure = 1;  // nothing: the level cannot be read
  SceneInput input;
  std::vector<PasteboardItem> pasteboard;  // the general pasteboard's items at the start
  std::vector<int64_t> failingPasteboardWrites;  // the program's write calls (from 1) that fail
  OsVersion osVersion{15, 0, 0};
  SceneCapture capture;
  SceneRecognizer recognizer = SceneRecognizer::kTesseract;
  // Scripting calls that fail: "language", "sendProcedure", "activeProcedure", "setSendProcedure",
  // "setActiveProcedure", "defaultTarget", "make", "coerce".
  std::vector<std::string> scriptingFailures;
  std::vector<double> recognitionDelays;  // seconds each drawn recognition takes in turn
  std::vector<TimelineItem> timeline;                   // in scene order
  bool hostFromTimeline = false;                        // the host's lines are timeline items
  SceneIds ids;                                         // scene id -> element
  Names names;  // the attribute, action and reaction names of the elements, numbered
  // Elements declared "later" (and the roots of windows declared so): what an add change may add.
  std::unordered_set<ax::Element, ax::ElementHash> later;
  // The roots of windows declared "later": what an open change may make a window from.
  std::unordered_set<ax::Element, ax::ElementHash> laterWindows;
};

// Loads and checks a scene: a version field, no unknown keys, values of the right kinds,
// references that resolve. Throws SceneError naming the path of the first problem found.
Scene parseScene(std::string_view text);

// One change written as a timeline item writes it ({"set": {...}}, {"quit": 501}, ...), against
// the ids, pids and session of a loaded scene; what a test's control channel sends. Throws
// SceneError.
Change parseChange(const Json& change, const Scene& scene);

// The scene built into the program, used when no other scene is named.
extern const std::string_view kDefaultScene;

}  // namespace platform::sim
