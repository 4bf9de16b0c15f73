// The simulated desktop's state: applications, their windows and accessibility elements, the
// stacking of windows, the session, the permissions and the counts of served calls. One mutex
// guards all of it; nothing here waits, so callers never wait while holding it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Runtime.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/sim/Scene.h"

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
  kWindowNumber
};

// A call waits this long for an application when no messaging time-out applies.
inline constexpr double kDefaultMessagingTimeout = 6.0;

class World {
 public:
  struct Node {
    std::string id;
    std::optional<std::string> role, title;
    // Relative to the window's origin (global for elements outside windows), as laid out while
    // every scroll area above it is at its start; reads add the window's place and the offsets.
    std::optional<ax::Rect> frame;
    ax::Point scroll;  // scroll areas: how far their content is scrolled
    std::map<std::string, ax::Value, std::less<>> attributes;
    std::set<std::string, std::less<>> settable;
    std::map<std::string, ax::Error, std::less<>> errors, setErrors;
    std::vector<std::pair<std::string, ax::Error>> actions;
    std::optional<ax::Error> batchError;
    uint64_t parent = 0;  // meaningless for the application element
    int window = -1;      // index of the owning window; -1 for the application element
    std::vector<uint64_t> children;
    bool alive = true;
  };
  struct Window {
    std::optional<uint32_t> number;
    std::optional<std::string> title;
    ax::Rect frame;
    int32_t layer = 0;
    double alpha = 1;
    bool minimized = false;
    int64_t desktop = 1;
    bool main = false, focused = false;
    uint64_t root = 0;
    bool alive = true;
  };
  struct App {
    pid_t pid = 0;
    std::optional<std::string> bundleId, name, bundlePath, version;
    bool active = false, hidden = false, terminated = false, finishedLaunching = true;
    double latency = 0;
    bool hung = false;
    std::vector<Window> windows;
    std::map<uint64_t, Node> nodes;  // node 0 is the application element
    // Calls waiting for this hung application; woken when it answers again or quits.
    std::vector<std::shared_ptr<Semaphore>> waiters;
  };
  // A window in the stacking order.
  struct Placed {
    App* app;
    Window* window;
  };

  explicit World(const Scene& scene);

  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

  // Everything below expects the caller to hold lock().

  static bool isSystemWide(const ax::Element& e) { return e.pid == 0 && e.node == 0; }
  App* app(pid_t pid);
  // The live node of an element, or nothing for removed elements, elements of quit applications
  // and handles that never named an element.
  Node* node(const ax::Element& e);

  ax::Result<ax::Value> read(const ax::Element& e, std::string_view name);
  // Stores a written value; attributes that mirror a window's or element's own state change that
  // state, so the window list and hit tests follow.
  void store(const ax::Element& e, std::string_view name, const ax::Value& value);
  // The deepest element at the point: within `pid`'s windows, or across every application when
  // pid is 0. Later children lie above earlier ones.
  std::optional<ax::Element> hit(pid_t pid, double x, double y);
  // The application whose window is topmost at the point, if any.
  std::optional<pid_t> ownerAt(double x, double y);

  // Where an element's frame lies on screen now.
  std::optional<ax::Rect> frameOf(const App& app, const Node& n) const;

  double messagingTimeout(const ax::Element& e) const;
  void setMessagingTimeout(const ax::Element& e, double seconds);

  void count(const ax::Element& e, Call kind, const std::vector<std::string>& names);
  int calls(const ax::Element& e, Call kind, std::string_view name) const;
  int calls(Call kind) const;

  void apply(const Change& change);

  // Live windows of running applications, front to back: higher layers first, then the order
  // of activation.
  std::vector<Placed> stack();
  bool onScreen(const App& app, const Window& window) const;
  std::vector<WindowInfo> windowList(uint32_t options, uint32_t relativeTo);
  RunningApp running(const App& app) const;

  std::vector<App> apps;
  int64_t desktop = 1;
  std::optional<SceneSession> session;
  bool trusted = true;
  bool screenCapture = true;
  int trustPrompts = 0;
  int screenCaptureRequests = 0;
  std::map<std::string, ax::Element, std::less<>> ids;

 private:
  std::optional<ax::Result<ax::Value>> derived(App& app, uint64_t id, Node& n, std::string_view name);
  ax::Result<ax::Value> systemWide(std::string_view name);
  // The point that a node's frame counts from: its window's origin less the offsets of the scroll
  // areas above it.
  ax::Point originOf(const App& app, const Node& n) const;
  std::optional<ax::Element> deepest(pid_t pid, uint64_t id, const Node& n, ax::Point origin, double x, double y);
  void remove(App& app, uint64_t id);
  void activate(App& app);
  void wake(App& app);

  std::mutex mutex_;
  std::vector<std::pair<pid_t, size_t>> order_;  // windows front to back, layers aside
  std::unordered_map<ax::Element, double, ax::ElementHash> timeouts_;
  std::map<std::tuple<pid_t, uint64_t, Call, std::string>, int> counts_;
};

}  // namespace platform::sim
