// The accessibility interface: elements of other applications, their typed attribute values,
// actions and the platform's error codes, shaped after the calls the program makes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {
class RunLoop;
}

namespace platform::ax {

// The platform's accessibility error codes; every value the program tells apart is named.
enum class Error : int32_t {
  kSuccess = 0,
  kFailure = -25200,
  kIllegalArgument = -25201,
  kInvalidUIElement = -25202,
  kInvalidUIElementObserver = -25203,
  kCannotComplete = -25204,
  kAttributeUnsupported = -25205,
  kActionUnsupported = -25206,
  kNotificationUnsupported = -25207,
  kNotImplemented = -25208,
  kNotificationAlreadyRegistered = -25209,
  kNotificationNotRegistered = -25210,
  kAPIDisabled = -25211,
  kNoValue = -25212,
  kParameterizedAttributeUnsupported = -25213,
  kNotEnoughPrecision = -25214,
};

// One accessibility element. Equal handles name the same element of the same process, like the
// platform's element equality. Each application or system-wide element made by the interface is a
// handle of its own (`handle`), which keeps its own messaging time-out while it compares equal to
// every other handle of the same element, as the platform's references do.
struct Element {
  pid_t pid = 0;        // owning process; 0 for the system-wide element
  uint64_t node = 0;    // 0 is the application element of `pid`
  uint32_t handle = 0;  // which made reference this is; 0 for elements read from attributes
  friend bool operator==(const Element& a, const Element& b) { return a.pid == b.pid && a.node == b.node; }
};

struct ElementHash {
  size_t operator()(const Element& e) const noexcept {
    return std::hash<uint64_t>()((uint64_t(uint32_t(e.pid)) << 40) ^ e.node);
  }
};

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Size {
  double width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
struct Rect {
  Point origin;
  Size size;
  double area() const { return size.width * size.height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};
struct Range {
  int64_t location = 0, length = 0;
  friend bool operator==(const Range&, const Range&) = default;
};
// Styled text; only its characters matter to the program.
struct AttributedText {
  std::string text;
  friend bool operator==(const AttributedText&, const AttributedText&) = default;
};
// A URL, as links and web areas report their address; a kind of its own, not text.
struct Url {
  std::string text;
  friend bool operator==(const Url&, const Url&) = default;
};
// Stands in a batched read's result for an attribute that could not be read.
struct ErrorMarker {
  Error code = Error::kFailure;
  friend bool operator==(const ErrorMarker&, const ErrorMarker&) = default;
};

class Value;
using Array = std::vector<Value>;

// An attribute value. Booleans, integers and doubles stay apart: the platform reports booleans as
// numbers that know they are booleans, and the program's rules depend on telling them apart.
class Value {
 public:
  using Variant = std::variant<std::monostate, std::string, AttributedText, bool, int64_t, double, Element,
                               Array, Point, Size, Rect, Range, Url, ErrorMarker>;
  Value() = default;
  template <class T>
  requires std::is_constructible_v<Variant, T&&> Value(T&& v) : v_(std::forward<T>(v)) {}
  Value(const char* text) : v_(std::string(text)) {}
  Value(int v) : v_(int64_t(v)) {}

  const Variant& variant() const { return v_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(v_);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&v_);
  }
  // For taking a value apart without copying it, such as the members of a batched read.
  template <class T>
  T* get() {
    return std::get_if<T>(&v_);
  }
  bool empty() const { return is<std::monostate>(); }
  // A number in the platform's sense: booleans, integers and doubles.
  bool isNumber() const { return is<bool>() || is<int64_t>() || is<double>(); }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  Variant v_;
};

template <class T>
struct Result {
  Error error = Error::kSuccess;
  T value{};
  bool ok() const { return error == Error::kSuccess; }
};

// Told on the run loop the observer's source was added to, with the element the notification is
// about and its name.
using ObserverCallback = std::function<void(const Element& element, std::string_view notification)>;

// An accessibility observer of one process. Destroying it removes its source and every
// registration.
class Observer {
 public:
  virtual ~Observer() = default;
  // Registers `notification` on `element` (the application element: every element of the
  // process); kNotificationUnsupported, kInvalidUIElement and the rest as the platform answers.
  virtual Error addNotification(const Element& element, std::string_view notification) = 0;
  // Adds or removes the observer's run-loop source; nothing is told without one.
  virtual void addSource(platform::RunLoop& loop) = 0;
  virtual void removeSource() = 0;
};

// Every call may wait for the target application, up to the element's messaging time-out, and then
// fails with kCannotComplete.
class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Whether this process may use accessibility; never shows a prompt.
  virtual bool isProcessTrusted() = 0;
  // The same answer, and asks the system to show its permission prompt when not trusted.
  virtual bool isProcessTrustedWithPrompt() = 0;

  virtual Element applicationElement(pid_t pid) = 0;
  virtual Element systemWideElement() = 0;
  // Seconds a call on `element` may wait for its application; 0 restores the default.
  virtual Error setMessagingTimeout(const Element& element, float seconds) = 0;

  // One attribute. kNoValue or kAttributeUnsupported when the element has no such attribute.
  virtual Result<Value> copyAttribute(const Element& element, std::string_view attribute) = 0;
  // Several attributes in one call; the array holds one value per name in order, with an
  // ErrorMarker where that attribute failed (the call does not stop at the first failure).
  virtual Result<Value> copyMultipleAttributes(const Element& element,
                                               std::span<const std::string_view> attributes) = 0;
  virtual Result<bool> isAttributeSettable(const Element& element, std::string_view attribute) = 0;
  virtual Result<std::vector<std::string>> copyActionNames(const Element& element) = 0;
  virtual Error performAction(const Element& element, std::string_view action) = 0;
  virtual Error setAttribute(const Element& element, std::string_view attribute, const Value& value) = 0;
  // A parameterised attribute, such as AXBoundsForRange with a range: the bounds of that part of
  // the element's text in global points. kParameterizedAttributeUnsupported when the element has
  // no such attribute, kIllegalArgument for a parameter of the wrong kind.
  virtual Result<Value> copyParameterizedAttribute(const Element& element, std::string_view attribute,
                                                   const Value& parameter) = 0;
  // The element of `application` at a global screen point (top-left origin).
  virtual Result<Element> elementAtPosition(const Element& application, float x, float y) = 0;
  virtual Result<pid_t> pidOf(const Element& element) = 0;
  // An observer of process `pid` whose notifications go to `callback`; an error when none can be
  // made (the process is gone, no permission).
  virtual Result<std::shared_ptr<Observer>> createObserver(pid_t pid, ObserverCallback callback) = 0;
  // The window-server number of a window element.
  virtual Result<uint32_t> windowNumber(const Element& element) = 0;
};

}  // namespace platform::ax
