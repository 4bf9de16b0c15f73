// Input events: the event value with its numbered fields, event sources, making and posting
// events, session event taps, the pointer and the state of the input devices, shaped after the
// calls the program makes. Numbers of types, fields and flags are the platform's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Runtime.h"

namespace platform::input {

// Event types.
enum Type : uint32_t {
  kNull = 0,
  kLeftMouseDown = 1,
  kLeftMouseUp = 2,
  kRightMouseDown = 3,
  kRightMouseUp = 4,
  kMouseMoved = 5,
  kLeftMouseDragged = 6,
  kRightMouseDragged = 7,
  kKeyDown = 10,
  kKeyUp = 11,
  kFlagsChanged = 12,
  kApplicationKitDefined = 13,  // subtypes kActivated, kDeactivated
  kWindowFocus = 21,            // subtypes kFocus, kFocusReset
  kScrollWheel = 22,
  kOtherMouseDown = 25,
  kOtherMouseUp = 26,
  kOtherMouseDragged = 27,
  // What a tap's callback is told instead of an event when the system turned the tap off.
  kTapDisabledByTimeout = 0xFFFFFFFE,
  kTapDisabledByUserInput = 0xFFFFFFFF,
};

// The type that stands for every input type in the state queries.
inline constexpr uint32_t kAnyInput = 0xFFFFFFFF;

// Subtypes of the application-level events.
enum Subtype : int16_t {
  kActivated = 1,
  kDeactivated = 2,
  kFocusReset = 0x4000,
  kFocus = int16_t(0x8000),
};

// Numbered fields of an event.
enum Field : uint32_t {
  kMouseEventNumber = 0,
  kMouseClickState = 1,
  kMousePressure = 2,
  kMouseButtonNumber = 3,
  kMouseDeltaX = 4,
  kMouseDeltaY = 5,
  kMouseSubtype = 7,
  kKeyboardAutorepeat = 8,
  kKeyboardKeyCode = 9,
  kScrollDeltaAxis1 = 11,  // lines, vertical
  kScrollDeltaAxis2 = 12,  // lines, horizontal
  kScrollDeltaAxis3 = 13,
  kTargetPid = 40,        // the process the system delivers the event to; 0 when it names none
  kSourcePid = 41,        // the process that posted the event
  kSourceUserData = 42,   // free for the poster: the program writes its event mark here
  kSourceStateId = 45,
  kScrollIsContinuous = 88,
  kWindowUnderPointer = 91,
  kWindowUnderPointerThatTakes = 92,
  kScrollFixedDeltaAxis1 = 93,  // lines as 16.16 fixed point
  kScrollFixedDeltaAxis2 = 94,
  kScrollFixedDeltaAxis3 = 95,
  kScrollPointDeltaAxis1 = 96,  // points, vertical; positive moves the content down
  kScrollPointDeltaAxis2 = 97,  // points, horizontal
  kScrollPointDeltaAxis3 = 98,
};

// Modifier flags.
enum Flag : uint64_t {
  kShift = 0x20000,
  kControl = 0x40000,
  kOption = 0x80000,
  kCommand = 0x100000,
};

// Buttons as the state queries and field 3 number them.
enum Button : uint32_t { kLeftButton = 0, kRightButton = 1, kCenterButton = 2 };

enum class ScrollUnit { kPixel, kLine };

// A mask of event types for a tap.
constexpr uint64_t maskOf(std::initializer_list<uint32_t> types) {
  uint64_t mask = 0;
  for (uint32_t t : types) mask |= uint64_t(1) << t;
  return mask;
}

// One input event record. Fields not set read 0; a field holds an integer or a double and reads
// as either, converted.
class Event {
 public:
  struct FieldValue {
    uint32_t field;
    bool real;  // set as a double
    int64_t integer;
    double value;
    friend bool operator==(const FieldValue&, const FieldValue&) = default;
  };

  uint32_t type = kNull;
  ax::Point location;       // global points, origin at the top left of the main display
  uint64_t flags = 0;       // modifier flags
  uint64_t timestamp = 0;   // nanoseconds of uptime
  std::u16string text;      // a keyboard event's Unicode string, as UTF-16
  // What the application framework's constructors take: the addressed window, and the subtype
  // and data of the application-level types.
  uint32_t windowNumber = 0;
  int16_t subtype = 0;
  int64_t data1 = 0, data2 = 0;
  // Where the window-location setter put the event inside its window, if it was called.
  std::optional<ax::Point> windowLocation;

  int64_t integer(uint32_t field) const;
  double real(uint32_t field) const;
  void setInteger(uint32_t field, int64_t value);
  void setReal(uint32_t field, double value);
  // The fields that were set, by number.
  const std::vector<FieldValue>& fields() const { return fields_; }

  friend bool operator==(const Event&, const Event&) = default;

 private:
  FieldValue* find(uint32_t field);
  std::vector<FieldValue> fields_;
};

// Where an event source takes its state from.
enum class SourceState : int32_t { kPrivate = -1, kCombinedSession = 0, kHidSystem = 1 };

struct Source {
  SourceState state = SourceState::kPrivate;
  friend bool operator==(const Source&, const Source&) = default;
};

// Making and posting events. Every maker may fail and then gives nothing; events made from a
// source carry its state id (field 45), and the keyboard, scroll and empty events lie where the
// pointer is.
class Events {
 public:
  virtual ~Events() = default;
  virtual std::optional<Source> source(SourceState state) = 0;
  // A key down or up of a virtual key code (field 9).
  virtual std::optional<Event> keyEvent(const Source* source, uint16_t keyCode, bool down) = 0;
  // A mouse event of `type` at a point; `button` is field 3 (the other-mouse types need it).
  virtual std::optional<Event> mouseEvent(const Source* source, uint32_t type, ax::Point at, uint32_t button) = 0;
  // A scroll-wheel event of `count` wheels (1 to 3) in lines or points; wheel 1 is vertical,
  // positive moves the content down (scrolls up).
  virtual std::optional<Event> scrollEvent(const Source* source, ScrollUnit unit, uint32_t count, int32_t wheel1,
                                           int32_t wheel2, int32_t wheel3) = 0;
  // A mouse event aimed at a window, made as the application framework makes one and turned into
  // an event record: event number field 0, click count field 1, pressure field 2.
  virtual std::optional<Event> windowMouseEvent(uint32_t type, ax::Point at, uint64_t flags, double timestamp,
                                                uint32_t windowNumber, int64_t eventNumber, int64_t clickCount,
                                                double pressure) = 0;
  // An application-level event (kApplicationKitDefined or kWindowFocus) made the same way.
  virtual std::optional<Event> applicationEvent(uint32_t type, ax::Point at, uint64_t flags, double timestamp,
                                                uint32_t windowNumber, int16_t subtype, int64_t data1,
                                                int64_t data2) = 0;
  // An event of no type where the pointer is: the way to read the pointer's location.
  virtual std::optional<Event> emptyEvent(const Source* source) = 0;

  // Posts at the HID event tap: the event goes through the session's taps to the application
  // under the pointer (mouse and scroll) or with the keyboard focus (keys), as the user's would.
  virtual void postHid(const Event& event) = 0;
  // Posts straight to one process, which takes it as aimed at the window of field 91 when set.
  virtual void postToProcess(pid_t pid, const Event& event) = 0;

  // Whether the system has the setter of an event's window-relative location; it is looked up at
  // run time and some systems lack it.
  virtual bool hasWindowLocationSetter() = 0;
  // Sets where in its window the event lies; does nothing where the setter is missing.
  virtual void setWindowLocation(Event& event, ax::Point inWindow) = 0;

  // Moves the pointer without posting an event.
  virtual void warp(ax::Point to) = 0;
};

enum class TapMode { kActive, kListenOnly };

// Called on the tap's run loop with each event of its mask before the application gets it, and
// with kTapDisabledByTimeout or kTapDisabledByUserInput (and an empty event) when the system
// turned the tap off. An active tap's answer decides whether the event goes on (true) or is
// dropped (false); a listen-only tap's answer is ignored.
using TapCallback = std::function<bool(uint32_t type, const Event& event)>;

// A session event tap. Destroying it removes it.
class Tap {
 public:
  virtual ~Tap() = default;
  // Turns delivery on or off; a tap the system turned off comes back on this way.
  virtual void enable(bool on) = 0;
  virtual bool enabled() = 0;
};

class Taps {
 public:
  virtual ~Taps() = default;
  // A tap at the head of the session's taps for the types in `mask`, delivering on `loop` (the
  // run loop of the thread that serves it: runtime.currentLoop() there), enabled. Null when the
  // system refuses it (no permission). The tap must go before its thread ends.
  virtual std::unique_ptr<Tap> createSessionTap(TapMode mode, uint64_t mask, RunLoop& loop,
                                                TapCallback callback) = 0;
};

// The state of the input devices: the HID system state holds the user's own input, the combined
// session state also what was posted at the HID event tap. A private state knows nothing.
class State {
 public:
  virtual ~State() = default;
  virtual bool buttonDown(SourceState state, uint32_t button) = 0;
  // Events of `type` (or kAnyInput) since the system started.
  virtual uint32_t counter(SourceState state, uint32_t type) = 0;
  virtual uint64_t modifierFlags(SourceState state) = 0;
  // Seconds since the last event of `type` (or kAnyInput); since the system started when none.
  virtual double secondsSinceLastEvent(SourceState state, uint32_t type) = 0;
};

}  // namespace platform::input
