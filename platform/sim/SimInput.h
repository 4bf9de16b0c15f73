// The input system of the simulated desktop: event makers that fail on demand, the state of the
// input devices, the pointer, session event taps on their threads' run loops, and one router that
// takes the user's input, posts at the HID event tap and posts to one process to the taps and the
// applications, as the routing table in scenes/README.md says. Each process keeps a log of the
// events it received.
//
// An event that session taps see passes them one at a time, newest tap first, before its
// application gets it: a listen-only tap is handed a copy on its run loop and the event goes on,
// an active tap holds the event until its callback has answered on its run loop. Events leave the
// taps in the order they came. Nothing here waits, so the router runs inside timeline items,
// triggers and control commands as well as inside posts.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/Input.h"
#include "platform/Json.h"
#include "platform/sim/Reactions.h"
#include "platform/sim/Scene.h"
#include "platform/sim/Scheduler.h"
#include "platform/sim/World.h"

namespace platform::sim {

// A session tap as the system holds it.
struct TapFacts {
  input::TapMode mode = input::TapMode::kListenOnly;
  uint64_t mask = 0;
  bool enabled = false;
  friend bool operator==(const TapFacts&, const TapFacts&) = default;
};

// One event as a process received it.
struct Delivered {
  double t = 0;  // seconds since the desktop started
  Route route = Route::kUser;
  input::Event event;
};

class SimInput final : public input::Events, public input::Taps, public input::State, public InputSink {
 public:
  // `clock`: seconds since the desktop started, for the log.
  SimInput(World& world, Scheduler& scheduler, const SceneInput& config, std::function<double()> clock);
  ~SimInput() override;
  SimInput(const SimInput&) = delete;
  SimInput& operator=(const SimInput&) = delete;

  std::optional<input::Source> source(input::SourceState state) override;
  std::optional<input::Event> keyEvent(const input::Source* source, uint16_t keyCode, bool down) override;
  std::optional<input::Event> mouseEvent(const input::Source* source, uint32_t type, ax::Point at,
                                         uint32_t button) override;
  std::optional<input::Event> scrollEvent(const input::Source* source, input::ScrollUnit unit, uint32_t count,
                                          int32_t wheel1, int32_t wheel2, int32_t wheel3) override;
  std::optional<input::Event> windowMouseEvent(uint32_t type, ax::Point at, uint64_t flags, double timestamp,
                                               uint32_t windowNumber, int64_t eventNumber, int64_t clickCount,
                                               double pressure) override;
  std::optional<input::Event> applicationEvent(uint32_t type, ax::Point at, uint64_t flags, double timestamp,
                                               uint32_t windowNumber, int16_t subtype, int64_t data1,
                                               int64_t data2) override;
  std::optional<input::Event> emptyEvent(const input::Source* source) override;
  void postHid(const input::Event& event) override;
  void postToProcess(pid_t pid, const input::Event& event) override;
  bool hasWindowLocationSetter() override;
  void setWindowLocation(input::Event& event, ax::Point inWindow) override;
  void warp(ax::Point to) override;

  std::unique_ptr<input::Tap> createSessionTap(input::TapMode mode, uint64_t mask, RunLoop& loop,
                                               input::TapCallback callback) override;

  bool buttonDown(input::SourceState state, uint32_t button) override;
  uint32_t counter(input::SourceState state, uint32_t type) override;
  uint64_t modifierFlags(input::SourceState state) override;
  double secondsSinceLastEvent(input::SourceState state, uint32_t type) override;

  // The scripted user's input and the system's tap notices, with the world's lock held.
  void user(const Change& change) override;
  Json describeEvent(uint64_t id) override;

  // With the world's lock held: what a process received, and whether it was told it is active.
  const std::vector<Delivered>& delivered(pid_t pid);
  bool fakeActive(pid_t pid);
  // The session's taps, head first.
  std::vector<TapFacts> taps() const;
  // An event as the journal and the control channel show it.
  static Json describe(Route route, const input::Event& event);

 private:
  struct TapCore;
  class SimTap;
  // The state of the input devices as one event-source state sees it.
  struct Device {
    std::array<uint32_t, 32> counts{};
    std::array<Nanos, 32> last{};  // 0: never
    uint32_t total = 0;
    Nanos lastAny = 0;
    uint32_t buttons = 0;  // bit per button
    uint64_t flags = 0;
  };
  // An event on its way through the session's taps.
  struct Pending {
    Route route;
    pid_t receiver;
    input::Event event;
    bool started = false;
    std::vector<std::shared_ptr<TapCore>> taps;  // those of its type, head first
    size_t next = 0;
  };
  // What one application received and remembers of it.
  struct Inbox {
    AppInput state;
    std::vector<Delivered> log;
  };

  // Everything below runs with the world's lock held.
  bool make(Maker maker);
  input::Event made(const input::Source* source, uint32_t type, ax::Point at);
  const Device* device(input::SourceState state) const;
  void route(Route route, pid_t pid, input::Event event);
  pid_t receiverOf(const input::Event& event);
  void advance();
  void resume(uint64_t token, bool keep);
  void hand(const std::shared_ptr<TapCore>& tap, uint32_t type, const input::Event& event, uint64_t token);
  void deliver(Route route, pid_t receiver, const input::Event& event);
  void switchApplication();
  // An event of the user's hands, made now.
  input::Event byHand(uint32_t type, ax::Point at, uint64_t flags) const;
  void userEvent(uint32_t type, ax::Point at, int64_t clickState, uint32_t button);
  void userMove(ax::Point to, bool always);
  void userKey(const UserInput& u);
  // The click state of a user's press: counted by the system when the scene says how, else `given`.
  int64_t pressState(uint32_t button, ax::Point at, int64_t given);

  World& world_;
  Scheduler& scheduler_;
  const SceneInput config_;
  std::function<double()> clock_;
  // Blocks on taps' run loops reach the router through this, and find it gone after teardown.
  std::shared_ptr<SimInput*> self_;
  std::array<int64_t, size_t(Maker::kCount)> made_{};
  Device hid_, combined_;
  ax::Point pointer_;
  pid_t capture_ = 0;  // the application that took the button going down, until every button is up
  std::vector<std::shared_ptr<TapCore>> taps_;  // head first
  std::deque<Pending> chain_;
  bool advancing_ = false;
  uint64_t tokens_ = 0;   // answers asked for so far, so that a late answer is told apart
  uint64_t token_ = 0;    // the answer the head event waits for; 0: none
  TapCore* holding_ = nullptr;  // the active tap that holds the head event
  std::unordered_map<pid_t, Inbox> inboxes_;
  // Every delivery in order, by process and place in its log: what the journal's entries name.
  std::vector<std::pair<pid_t, size_t>> deliveries_;
  // The user's latest press, for counting clicks.
  struct LastPress {
    Nanos at = 0;
    ax::Point point;
    uint32_t button = 0;
    int64_t state = 0;
  };
  std::optional<LastPress> lastPress_;
};

}  // namespace platform::sim
