// The simulated desktop's state: applications, their windows and accessibility elements, the
// stacking of windows, the session, the permissions and the counts of served calls. One mutex
// guards all of it; nothing here waits, so callers never wait while holding it.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Json.h"
#include "platform/Runtime.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/sim/Names.h"
#include "platform/sim/Scene.h"
#include "platform/sim/SimPasteboard.h"

namespace platform::sim {

// The kinds of accessibility calls the desktop counts.
enum class Call {
  kRead,
  kBatchedRead,
  kSettable,
  kActionNames,
  kPerform,
  kSet,
  kElementAt,
  kPid,
  kWindowNumber,
  kParameterizedRead
};

// Something a timeline trigger may wait for, reported once it has happened.
struct Observation {
  Trigger::Kind kind = Trigger::Kind::kPerform;
  ax::Element element;          // a served call's element
  std::string_view name;        // its action or attribute; a script language's call
  pid_t pid = 0;                // the process an event was posted to, or a script event sent to
  const Json* line = nullptr;   // a line written to standard output
  bool accepted = false;        // the call did what it asked (an action ran, a write was stored)
};

class Observer {
 public:
  virtual ~Observer() = default;
  // Called with the world's lock held.
  virtual void observe(const Observation& what) = 0;
  // Whether anything still waits for a `kind` of observation. With the world's lock held.
  virtual bool waitsFor(Trigger::Kind kind) const = 0;
};

// Where the scripted user's changes and the taps' notices go: the input system, which also writes
// out the events it delivered when the journal is read.
class InputSink {
 public:
  virtual ~InputSink() = default;
  // Called with the world's lock held, for the user's and the system's kinds of change.
  virtual void user(const Change& change) = 0;
  // The journal's entry of an event recorded with World::recordEvent, without "t".
  virtual Json describeEvent(uint64_t id) = 0;
};

// Where a stop of a window's sharing goes: the desktop's capture streams.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // Called with the world's lock held: every running stream of `window` stops with `error`.
  virtual void stopSharing(uint32_t window, const PlatformError& error) = 0;
};

// A call waits this long for an application when no messaging time-out applies.
inline constexpr double kDefaultMessagingTimeout = 6.0;

class World {
 public:
  // Counted calls of one element (Node::counts()): one entry per kind and name (name 0 counts every
  // call of the kind) or per kind and list of names a batched read asked: a read of many names
  // counts once, and each of its names counts as often as the list holds it.
  using Count = SceneElement::Count;
  static constexpr uint32_t kListed = 16;
  using Counts = std::vector<Count>;

  // An element as the scene's loader made it: the world takes the scene's elements as they are.
  using Node = SceneElement;
  struct Window {
    std::optional<uint32_t> number;
    std::optional<std::string> title;
    ax::Rect frame;
    int32_t layer = 0;
    double alpha = 1;
    WindowListGaps unlisted;
    bool minimized = false;
    int64_t desktop = 1;
    bool main = false, focused = false;
    uint64_t root = 0;
    bool alive = true;
    std::vector<ScenePaint> paint;  // frames relative to the window's origin
  };
  struct App {
    pid_t pid = 0;
    std::optional<std::string> bundleId, name, bundlePath, version;
    bool active = false, hidden = false, terminated = false, finishedLaunching = true;
    double latency = 0;
    bool hung = false;
    std::optional<double> paste = 0;  // seconds from command+V until the text lands; nothing: never
    std::vector<Window> windows;
    std::vector<Node> nodes;  // by node number; 0 is the application element
    uint64_t menuBar = 0;     // the menu bar's node; 0: none
    uint64_t focus = 0;       // the node with the keyboard focus; 0: none
    // Calls waiting for this hung application; woken when it answers again or quits.
    std::vector<std::shared_ptr<Semaphore>> waiters;
    // What the application keeps, in bytes: kElementCost for every element it ever had (an element
    // keeps its place when it goes) and the texts its elements and windows hold (heldBy). Kept up to
    // date by every change, so that a budget is checked without a walk.
    size_t held = 0;
  };
  // The fixed share of every element in App::held: counted with its out-of-line part, which an
  // element made by a script mostly has (a title, actions), so that the budget bounds what is kept.
  static constexpr size_t kElementCost = sizeof(Node) + sizeof(SceneElementRare);
  // The fixed share of every attribute an element keeps, beside its value's footprint.
  static constexpr size_t kEntryCost = sizeof(std::pair<uint32_t, ax::Value>);
  // The bytes `v` keeps: its texts, and its arrays' members.
  static size_t footprint(const ax::Value& v);
  // The bytes an element's own data keeps: its attribute values (each with its entry), its title
  // and its role.
  static size_t heldBy(const Node& n);
  // The bytes stored under `name` on a live element now: its attribute, or the title a window or
  // element keeps for it. 0 for anything else.
  size_t heldUnder(const ax::Element& e, uint32_t name);
  // What a live element and everything inside it keep (as duplicate() copies it); 0 for others.
  size_t heldWithin(const ax::Element& e);

  // A window in the stacking order.
  struct Placed {
    App* app;
    Window* window;
  };

  // Takes the elements, their names and the ids out of `scene`; the rest of it stays for the parts
  // of the desktop built after the world.
  explicit World(Scene& scene);

  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

  // Everything below expects the caller to hold lock().

  static bool isSystemWide(const ax::Element& e) { return e.pid == 0 && e.node == 0; }
  App* app(pid_t pid);
  // The live node of an element, or nothing for removed elements, elements of quit applications
  // and handles that never named an element.
  Node* node(const ax::Element& e);
  // node() of an element of `app`, its application found already.
  static Node* node(App& app, uint64_t id);

  ax::Result<ax::Value> read(const ax::Element& e, uint32_t name);
  // read() of live node `n` (number `id`) of `app`: a call that reads many names finds the
  // element once.
  ax::Result<ax::Value> read(App& app, uint64_t id, Node& n, uint32_t name);
  // read() into `out`, an empty value that keeps what was read on kSuccess and stays empty
  // otherwise: a batched read makes each value where its answer keeps it.
  ax::Error readInto(App& app, uint64_t id, Node& n, uint32_t name, ax::Value& out);
  // Stores a written value; attributes that mirror a window's or element's own state change that
  // state, so the window list and hit tests follow.
  void store(const ax::Element& e, uint32_t name, const ax::Value& value);
  // The deepest element at the point: within `pid`'s windows, or across every application when
  // pid is 0. Later children lie above earlier ones.
  std::optional<ax::Element> hit(pid_t pid, double x, double y);
  // The application whose window is topmost at the point, if any.
  std::optional<pid_t> ownerAt(double x, double y);
  // The deepest element at the point inside one window, whatever lies above it; the window
  // element itself where no element of its tree is there, nothing outside its frame.
  // Performing an action on an element has done what the action does in the world (AXRaise on a
  // window raises it); called once the action succeeded.
  void performed(const ax::Element& e, uint32_t action);
  std::optional<ax::Element> hitIn(App& app, Window& window, double x, double y);
  // Where an element's frame lies on screen now.
  std::optional<ax::Rect> frameOf(const App& app, const Node& n) const;
  // How far the content of a scroll area reaches past its own frame's origin, from the frames its
  // descendants are laid out at.
  static ax::Size extent(const App& app, const Node& area);
  // The window whose tree holds `n`, or nothing for the application element and trees outside
  // windows.
  static Window* windowOf(App& app, const Node& n) {
    return n.window < 0 ? nullptr : &app.windows[size_t(n.window)];
  }

  double messagingTimeout(const ax::Element& e) const;
  void setMessagingTimeout(const ax::Element& e, double seconds);

  // Counts one call of `kind` on `e` that names `names`.
  void count(const ax::Element& e, Call kind, std::span<const uint32_t> names);
  // count() with `e`'s application found already: app(e.pid), nothing when there is none.
  void count(App* app, const ax::Element& e, Call kind, std::span<const uint32_t> names);
  // count() of a call that names list `list` (Names::intern of a list).
  void countList(App* app, const ax::Element& e, Call kind, uint32_t list);
  int calls(const ax::Element& e, Call kind, std::string_view name) const;
  int calls(Call kind) const;

  void apply(const Change& change);
  // apply(), written into the journal with who made the change ("timeline", "trigger",
  // "control", "test").
  void change(const Change& change, std::string_view by);

  // The journal: world changes and delivered events, in order, each with "t", the seconds since
  // the desktop started.
  void record(Json entry);
  // A delivered event, written out by the input system only when the journal is read: events are
  // many, and most runs never read them.
  void recordEvent(uint64_t id);
  // The scene id of an element, if it has one.
  const std::string* idOf(const ax::Element& e);
  Json journal(size_t from = 0);
  // Where journal times come from: seconds since the desktop started.
  void setClock(std::function<double()> clock) { clock_ = std::move(clock); }

  // Reports what happened to whoever waits for it (the timeline's triggers).
  void setObserver(Observer* observer) { observer_ = observer; }
  // The element's own reactions to an accepted call come first, then whoever else waits.
  void observe(const Observation& what);
  // observe() of a read of each of `names` on `e`, in order.
  void observeReads(const ax::Element& e, std::span<const std::string_view> names);
  // Only the element's reactions to an accepted call: what an application does when its user,
  // not a served call, presses something.
  void react(const Observation& what);
  void setInput(InputSink* input) { input_ = input; }
  // Where changes that happen some time after now go: the timeline.
  void setLater(std::function<void(double, Change)> later) { later_ = std::move(later); }
  // `change` applied `seconds` from now with "reaction"; at once without a timeline.
  void later(double seconds, Change change);
  void setStreams(StreamSink* streams) { streams_ = streams; }
  // Where accessibility notifications and workspace notices go, told with the world's lock held.
  using AxNotice = std::function<void(const ax::Element& element, std::string_view notification)>;
  using WorkspaceNotice = std::function<void(AppNotice::Kind kind, const RunningApp& app)>;
  void setNotices(AxNotice ax, WorkspaceNotice workspace) {
    axNotice_ = std::move(ax);
    appNotice_ = std::move(workspace);
  }
  // Tells the observers of `element`'s process that `notification` happened to it.
  void notify(const ax::Element& element, std::string_view notification);

  // Live windows of running applications, front to back: higher layers first, then the order
  // of activation.
  std::vector<Placed> stack();
  bool onScreen(const App& app, const Window& window) const;
  // The window list, made again only when the world may have changed since it was last made for
  // the same options: the program asks for it at every request.
  std::vector<WindowInfo> windowList(uint32_t options, uint32_t relativeTo);
  RunningApp running(const App& app) const;

  // A copy of a live element below its own parent (not a window), with everything it holds, placed
  // after its last sibling and lower by its own height, as a list grows by a row. Nothing for the
  // elements it cannot copy.
  std::optional<ax::Element> duplicate(const ax::Element& e);

  // Adds a running application as the scene declares one, its windows not yet stacked. Takes the
  // elements out of `declared`.
  void addApp(SceneApplication& declared);
  // Starts an installed application as a new process with a pid never used before, not finished
  // launching, its window (if any) behind the others. Returns its pid.
  pid_t launch(const SceneInstalled& installed);
  // Seconds since the desktop started.
  double now() const { return clock_ ? clock_() : 0; }
  struct Usage {
    double cpuTime;  // seconds
    uint64_t pageins;
  };
  // A listed process's processor time and page-ins now; nothing for a process without load facts.
  std::optional<Usage> usage(pid_t pid);
  void changeLoad(const SceneLoadChange& change);

  Names names;
  std::vector<App> apps;  // in the workspace's order
  std::vector<SceneDisplay> displays;
  int64_t desktop = 1;
  std::optional<SceneSession> session;
  bool trusted = true;
  bool screenCapture = true;
  bool reduceMotion = false;
  int trustPrompts = 0;
  int screenCaptureRequests = 0;
  SceneIds ids;
  std::vector<SceneInstalled> installed;
  std::map<pid_t, SceneSigning> signing;      // by process, launched ones included
  std::map<pid_t, bool> refusesActivation;    // by process
  std::map<pid_t, Forward> forward;           // by process
  std::map<pid_t, bool> observable;           // by process: observers can be made
  std::map<pid_t, bool> focusNotices;         // by process: focus moves are told to observers
  std::map<pid_t, SceneProcess> processes;    // load facts by process
  std::optional<int32_t> memoryPressure;
  Board pasteboard;
  pid_t nextPid = 1;                          // the next launch's; only grows
  uint64_t nextWindowNumber = 1;              // the next opened window's; only grows
  uint32_t nextHandle = 1;
  int tapsMade = 0;       // session taps granted to the program
  bool journalling = true;  // record() and recordEvent() keep what they are given
  int observersMade = 0;  // accessibility observers made for the program                    // the next made application or system-wide handle

 private:
  // What the world itself knows of `n` under `name`: kAttributeUnsupported when nothing.
  ax::Error derived(App& app, uint64_t id, Node& n, uint32_t name, ax::Value& out);
  // What every element with text derives from its AXValue under kAXNumberOfCharacters and
  // kAXSelectedText.
  std::optional<ax::Error> derivedText(const Node& n, uint32_t name, ax::Value& out) const;
  // What a secure field shows of its value, its count and its selection.
  std::optional<ax::Error> hidden(const Node& n, uint32_t name, ax::Value& out) const;
  // Setting the selected text replaces the selection, leaving the caret after the new text.
  void replaceSelection(Node& n, const std::string& text);
  ax::Result<ax::Value> systemWide(uint32_t name);
  // The point that a node's frame counts from: its window's origin less the offsets of the scroll
  // areas above it.
  ax::Point originOf(const App& app, const Node& n) const;
  // The AXRow children of a table or outline; with `visibleOnly`, those whose frame overlaps the
  // frame of the nearest scroll area above the table, or the table's own without one.
  ax::Array rowsOf(const App& app, const Node& table, bool visibleOnly) const;
  // The scroll bar `bar` as a scroll area names it: the area's node and whether it is the area's
  // vertical bar.
  struct BarOf {
    uint64_t area;
    bool vertical;
  };
  std::optional<BarOf> barOf(const App& app, uint64_t bar);
  // A bar's range from its AXMinValue and AXMaxValue (0 and 1 when not numbers).
  std::pair<double, double> barRange(const Node& bar) const;
  // How far a bound bar's area can scroll along the bar's axis.
  static double scrollRange(const App& app, const Node& area, bool vertical);
  // Scrolls the areas above `n`, nearest first, by as little as brings its frame inside each.
  void scrollToVisible(App& app, const Node& n);
  // A page action on a scroll area: the offset moves by the area's height (up, down) or width
  // (left, right), staying within the content. False for any other action.
  bool scrollByPage(App& app, Node& area, std::string_view action);
  std::optional<ax::Element> deepest(App& app, const Node& n, ax::Point origin, double x, double y);
  // The calls of an element counted so far; nothing for handles that name no element.
  const Counts* countsOf(const ax::Element& e) const;
  // Where the calls of `e` are counted, made for a handle that names no element.
  Counts& countsFor(App* app, const ax::Element& e);
  // The calls of `kind` that named `name` among `counts`.
  int tally(const Counts& counts, Call kind, uint32_t name) const;
  void remove(App& app, uint64_t id);
  // Drops what a removed element no change can bring back keeps: nothing may read it again.
  void release(App& app, Node& n);
  void add(App& app, uint64_t id);
  // A new window copied from the window whose tree is `root` (declared later and never added), in
  // front of its application's other windows and focused.
  void open(App& app, uint64_t root);
  // Copies node `from` and what it holds below `parent` (0 for a window's own element) in window
  // `window`, numbered after every node of the application, depth first; the copies live and count
  // towards what the application holds. Returns each copied node's number with its copy's, `from`
  // first.
  std::vector<std::pair<uint64_t, uint64_t>> copyTree(App& app, uint64_t from, uint64_t parent, int window);
  void activate(App& app);
  // Brings the window in front of its application's other windows; the application keeps its place.
  void raise(App& app, const Window& window);
  void wake(App& app);

  std::vector<WindowInfo> listWindows(uint32_t options, uint32_t relativeTo);

  std::mutex mutex_;
  // Counts the calls that may change the world: every change, written value, performed action
  // and added application. The window list last made, and the count it was made at.
  uint64_t changes_ = 0;
  struct Listed {
    uint64_t changes;
    uint32_t options, relativeTo;
    std::vector<WindowInfo> windows;
  };
  std::optional<Listed> listed_;
  std::unordered_map<pid_t, size_t> appIndex_;
  size_t lastApp_ = SIZE_MAX;                    // where app() last found one
  std::vector<std::pair<pid_t, size_t>> order_;  // windows front to back, layers aside
  std::unordered_map<ax::Element, double, ax::ElementHash> timeouts_;
  std::unordered_map<uint32_t, double> handleTimeouts_;  // by made handle
  // Counts of handles that name no element: the system-wide element and strangers.
  std::unordered_map<ax::Element, Counts, ax::ElementHash> strayCounts_;
  struct Recorded {
    Json entry;  // with its "t"; empty for an event
    double t = 0;
    std::optional<uint64_t> event;
  };
  std::vector<Recorded> journal_;
  std::unordered_map<ax::Element, const std::string*, ax::ElementHash> idsByElement_;
  std::function<double()> clock_;
  std::function<void(double, Change)> later_;
  Observer* observer_ = nullptr;
  InputSink* input_ = nullptr;
  StreamSink* streams_ = nullptr;
  AxNotice axNotice_;
  WorkspaceNotice appNotice_;
};

}  // namespace platform::sim
