#include "platform/sim/SimAccessibility.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/Utf8.h"

namespace platform::sim {

using ax::Error;

class SimAccessibility::SimObserver final : public ax::Observer {
 public:
  SimObserver(World& world, pid_t pid, ax::ObserverCallback callback)
      : world_(world), pid_(pid), callback_(std::move(callback)) {}

  Error addNotification(const ax::Element& element, std::string_view notification) override {
    {
      auto lk = world_.lock();
      if (element.pid != pid_ || !world_.node(element)) return Error::kInvalidUIElement;
    }
    std::lock_guard guard(lock_);
    for (const auto& [e, name] : registered_) {
      if (e == element && name == notification) return Error::kNotificationAlreadyRegistered;
    }
    registered_.emplace_back(element, std::string(notification));
    return Error::kSuccess;
  }
  void addSource(RunLoop& loop) override {
    std::lock_guard guard(lock_);
    loop_ = &loop;
  }
  void removeSource() override {
    std::lock_guard guard(lock_);
    loop_ = nullptr;
  }

  pid_t pid() const { return pid_; }
  // The loop to tell `element`'s notification on, when the observer is registered for it there
  // or on the application element and has a source.
  RunLoop* wants(const ax::Element& element, std::string_view notification) {
    std::lock_guard guard(lock_);
    if (!loop_) return nullptr;
    for (const auto& [e, name] : registered_) {
      if (name == notification && (e == element || e.node == 0)) return loop_;
    }
    return nullptr;
  }
  // On the source's loop: told only while the source is still there.
  void tell(const ax::Element& element, const std::string& notification) {
    {
      std::lock_guard guard(lock_);
      if (!loop_) return;
    }
    callback_(element, notification);
  }

 private:
  World& world_;
  const pid_t pid_;
  const ax::ObserverCallback callback_;
  std::mutex lock_;
  std::vector<std::pair<ax::Element, std::string>> registered_;
  RunLoop* loop_ = nullptr;
};

SimAccessibility::SimAccessibility(World& world, Runtime& runtime) : world_(world), runtime_(runtime) {}

ax::Element SimAccessibility::applicationElement(pid_t pid) {
  auto lk = world_.lock();
  return ax::Element{pid, 0, world_.nextHandle++};
}

ax::Element SimAccessibility::systemWideElement() {
  auto lk = world_.lock();
  return ax::Element{0, 0, world_.nextHandle++};
}

ax::Result<std::shared_ptr<ax::Observer>> SimAccessibility::createObserver(pid_t pid,
                                                                          ax::ObserverCallback callback) {
  {
    auto lk = world_.lock();
    const World::App* app = world_.app(pid);
    if (!app || app->terminated) return {Error::kInvalidUIElement};
    if (!world_.trusted) return {Error::kAPIDisabled};
    auto it = world_.observable.find(pid);
    if (it != world_.observable.end() && !it->second) return {Error::kFailure};
    ++world_.observersMade;
  }
  auto observer = std::make_shared<SimObserver>(world_, pid, std::move(callback));
  std::lock_guard guard(observersLock_);
  std::erase_if(observers_, [](const std::weak_ptr<SimObserver>& o) { return o.expired(); });
  observers_.push_back(observer);
  return {Error::kSuccess, observer};
}

void SimAccessibility::deliver(const ax::Element& element, std::string_view notification) {
  std::vector<std::pair<std::shared_ptr<SimObserver>, RunLoop*>> told;
  {
    std::lock_guard guard(observersLock_);
    for (const auto& weak : observers_) {
      std::shared_ptr<SimObserver> o = weak.lock();
      if (!o || o->pid() != element.pid) continue;
      if (RunLoop* loop = o->wants(element, notification)) told.emplace_back(std::move(o), loop);
    }
  }
  for (auto& [o, loop] : told) {
    loop->perform([weak = std::weak_ptr<SimObserver>(o), element, name = std::string(notification)] {
      if (auto live = weak.lock()) live->tell(element, name);
    });
  }
}

bool SimAccessibility::isProcessTrusted() {
  auto lk = world_.lock();
  return world_.trusted;
}

bool SimAccessibility::isProcessTrustedWithPrompt() {
  auto lk = world_.lock();
  // The system shows its prompt only to a process that is not trusted yet.
  if (!world_.trusted) ++world_.trustPrompts;
  return world_.trusted;
}

Error SimAccessibility::setMessagingTimeout(const ax::Element& element, float seconds) {
  if (std::isnan(seconds) || seconds < 0) return Error::kIllegalArgument;
  auto lk = world_.lock();
  world_.setMessagingTimeout(element, seconds);
  return Error::kSuccess;
}

Error SimAccessibility::enter(std::unique_lock<std::mutex>& lk, const ax::Element& element, Call kind,
                              std::span<const uint32_t> names) {
  World::App* app = world_.app(element.pid);
  world_.count(app, element, kind, names);
  return reach(lk, element, app);
}

Error SimAccessibility::reach(std::unique_lock<std::mutex>& lk, const ax::Element& element, World::App* app) {
  // The system answers for the system-wide element itself.
  if (World::isSystemWide(element)) return Error::kSuccess;
  const World::Node* n = app ? World::node(*app, element.node) : nullptr;
  if (!n) return Error::kInvalidUIElement;
  // An application that answers at once costs no clock read and no second lock.
  if (!app->hung && app->latency == 0 && n->rare().latency == 0) return Error::kSuccess;
  const double timeout = world_.messagingTimeout(element);
  const double slower = n->rare().latency;
  lk.unlock();
  Error e = waitFor(element.pid, timeout, slower);
  lk.lock();
  return e;
}

Error SimAccessibility::waitFor(pid_t pid, double timeout, double slower) {
  const double deadline = runtime_.uptime() + timeout;
  double latency = 0;
  for (;;) {
    std::shared_ptr<Semaphore> wakeup;
    {
      auto lk = world_.lock();
      World::App* app = world_.app(pid);
      if (!app || app->terminated) return Error::kInvalidUIElement;
      if (!app->hung) {
        latency = app->latency + slower;
        break;
      }
      if (runtime_.uptime() >= deadline) return Error::kCannotComplete;
      wakeup = runtime_.semaphore(0);
      app->waiters.push_back(wakeup);
    }
    // Leaves the waiters however the wait ends, teardown included.
    struct Leave {
      World& world;
      pid_t pid;
      const std::shared_ptr<Semaphore>& wakeup;
      ~Leave() {
        auto lk = world.lock();
        if (World::App* app = world.app(pid)) std::erase(app->waiters, wakeup);
      }
    } leave{world_, pid, wakeup};
    wakeup->wait(deadline - runtime_.uptime());
  }
  if (latency > 0) {
    double now = runtime_.uptime();
    // An answer later than the time-out is no answer.
    if (now + latency > deadline) {
      runtime_.sleep(deadline - now);
      return Error::kCannotComplete;
    }
    runtime_.sleep(latency);
  }
  return Error::kSuccess;
}

namespace {

// Elements found through a made handle answer within that handle's time-out, so two handles of
// one application used side by side never change each other's.
void stamp(ax::Value& value, uint32_t handle) {
  if (handle == 0) return;
  if (ax::Element* e = value.get<ax::Element>()) {
    if (e->handle == 0) e->handle = handle;
  } else if (ax::Array* list = value.get<ax::Array>()) {
    for (ax::Value& member : *list) stamp(member, handle);
  }
}

}  // namespace

ax::Result<ax::Value> SimAccessibility::copyAttribute(const ax::Element& element,
                                                      std::string_view attribute) {
  auto lk = world_.lock();
  const uint32_t name = world_.names.intern(attribute);
  if (Error e = enter(lk, element, Call::kRead, {&name, 1}); e != Error::kSuccess) return {e};
  ax::Result<ax::Value> answer = world_.read(element, name);
  stamp(answer.value, element.handle);
  world_.observeReads(element, {&attribute, 1});
  return answer;
}

ax::Result<ax::Value> SimAccessibility::copyMultipleAttributes(const ax::Element& element,
                                                               std::span<const std::string_view> attributes) {
  auto lk = world_.lock();
  // Kept from call to call: a read costs no allocation for its names. Per thread, as a call may
  // wait for its application without the lock while another thread reads.
  thread_local std::vector<uint32_t> names;
  const uint32_t list = world_.names.intern(attributes, names);
  World::App* app = world_.app(element.pid);
  // Counted by its list: one count for all its names.
  world_.countList(app, element, Call::kBatchedRead, list);
  if (Error e = reach(lk, element, app); e != Error::kSuccess) return {e};
  // The element is found once for all its names, after any wait; reading changes nothing that
  // could move it.
  World::Node* n = nullptr;
  if (!World::isSystemWide(element)) {
    app = world_.app(element.pid);
    n = app ? World::node(*app, element.node) : nullptr;
    if (!n) return {Error::kInvalidUIElement};
    if (n->rare().batchError) return {*n->rare().batchError};
  }
  // Each value is read where the answer keeps it.
  ax::Array values(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    Error e;
    if (n) {
      e = world_.readInto(*app, element.node, *n, names[i], values[i]);
    } else {
      ax::Result<ax::Value> r = world_.read(element, names[i]);
      e = r.error;
      values[i] = std::move(r.value);
    }
    if (e != Error::kSuccess) {
      // Made over the empty value in place: it holds nothing to undo, and most names of a listing
      // fail, so an assignment's undoing and temporary would cost more than the read.
      std::construct_at(&values[i], ax::ErrorMarker{e});
      continue;
    }
    stamp(values[i], element.handle);
  }
  world_.observeReads(element, attributes);
  return {Error::kSuccess, ax::Value(std::move(values))};
}

ax::Result<bool> SimAccessibility::isAttributeSettable(const ax::Element& element,
                                                       std::string_view attribute) {
  auto lk = world_.lock();
  const uint32_t name = world_.names.intern(attribute);
  if (Error e = enter(lk, element, Call::kSettable, {&name, 1}); e != Error::kSuccess) return {e};
  if (World::isSystemWide(element)) return {Error::kSuccess, false};
  World::Node* n = world_.node(element);
  if (!n) return {Error::kInvalidUIElement};
  const std::vector<uint32_t>& settable = n->rare().settable;
  return {Error::kSuccess, std::find(settable.begin(), settable.end(), name) != settable.end()};
}

ax::Result<std::vector<std::string>> SimAccessibility::copyActionNames(const ax::Element& element) {
  auto lk = world_.lock();
  if (Error e = enter(lk, element, Call::kActionNames); e != Error::kSuccess) return {e};
  if (World::isSystemWide(element)) return {};
  World::Node* n = world_.node(element);
  if (!n) return {Error::kInvalidUIElement};
  std::vector<std::string> names;
  for (const auto& [name, result] : n->rare().actions) names.push_back(world_.names.text(name));
  return {Error::kSuccess, std::move(names)};
}

Error SimAccessibility::performAction(const ax::Element& element, std::string_view action) {
  auto lk = world_.lock();
  const uint32_t name = world_.names.intern(action);
  if (Error e = enter(lk, element, Call::kPerform, {&name, 1}); e != Error::kSuccess) return e;
  if (World::isSystemWide(element)) return Error::kActionUnsupported;
  World::Node* n = world_.node(element);
  if (!n) return Error::kInvalidUIElement;
  Error result = Error::kActionUnsupported;
  for (const auto& [known, code] : n->rare().actions) {
    if (known == name) {
      result = code;
      break;
    }
  }
  if (result == Error::kSuccess) world_.performed(element, name);
  world_.observe({.kind = Trigger::Kind::kPerform,
                  .element = element,
                  .name = action,
                  .accepted = result == Error::kSuccess});
  return result;
}

Error SimAccessibility::setAttribute(const ax::Element& element, std::string_view attribute,
                                     const ax::Value& value) {
  auto lk = world_.lock();
  const uint32_t name = world_.names.intern(attribute);
  if (Error e = enter(lk, element, Call::kSet, {&name, 1}); e != Error::kSuccess) return e;
  if (World::isSystemWide(element)) return Error::kAttributeUnsupported;
  World::Node* n = world_.node(element);
  if (!n) return Error::kInvalidUIElement;
  Error result = Error::kSuccess;
  const World::Node::Rare& rare = n->rare();
  const auto& forced = rare.setErrors;
  if (auto it = std::find_if(forced.begin(), forced.end(), [&](const auto& e) { return e.first == name; });
      it != forced.end()) {
    result = it->second;
  } else if (std::find(rare.settable.begin(), rare.settable.end(), name) == rare.settable.end()) {
    result = Error::kAttributeUnsupported;
  } else {
    world_.store(element, name, value);
  }
  world_.observe({.kind = Trigger::Kind::kSet,
                  .element = element,
                  .name = attribute,
                  .accepted = result == Error::kSuccess});
  return result;
}

namespace {

// Text lies in one line of fixed-width characters, as a monospaced field would draw it; a text
// area breaks its lines at line feeds and starts at the top.
constexpr double kCharacterWidth = 7, kLineHeight = 16, kInset = 4;

// The bounds of the UTF-16 range of `text` inside `frame`: a bare caret is a rectangle of no width.
ax::Rect textBounds(std::string_view text, const ax::Rect& frame, bool multiline, ax::Range range) {
  const int64_t size = int64_t(utf16Length(text));
  const int64_t from = std::clamp<int64_t>(range.location, 0, size);
  const int64_t to = std::clamp<int64_t>(range.location + std::max<int64_t>(range.length, 0), from, size);
  const double top = multiline ? frame.origin.y + 2 : frame.origin.y + (frame.size.height - kLineHeight) / 2;
  // Where each end lies: its line and its column, in UTF-16 units.
  auto place = [&](int64_t at) {
    std::string_view before = utf16Slice(text, 0, at);
    size_t line = 0, start = 0;
    if (multiline) {
      for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == '\n') {
          ++line;
          start = i + 1;
        }
      }
    }
    return std::pair<double, double>(double(line), double(utf16Length(before.substr(start))));
  };
  const auto [firstLine, firstColumn] = place(from);
  const auto [lastLine, lastColumn] = place(to);
  const double left = frame.origin.x + kInset;
  double x0 = left + firstColumn * kCharacterWidth, x1 = left + lastColumn * kCharacterWidth;
  if (lastLine > firstLine) {
    // Across lines the bounds take the lines' whole width up to the widest column reached.
    x0 = left;
    x1 = std::max(x1, left + frame.size.width - 2 * kInset);
  }
  return ax::Rect{{x0, top + firstLine * kLineHeight}, {x1 - x0, (lastLine - firstLine + 1) * kLineHeight}};
}

}  // namespace

ax::Result<ax::Value> SimAccessibility::copyParameterizedAttribute(const ax::Element& element,
                                                                   std::string_view attribute,
                                                                   const ax::Value& parameter) {
  auto lk = world_.lock();
  const uint32_t name = world_.names.intern(attribute);
  if (Error e = enter(lk, element, Call::kParameterizedRead, {&name, 1}); e != Error::kSuccess) return {e};
  if (World::isSystemWide(element)) return {Error::kParameterizedAttributeUnsupported};
  World::Node* n = world_.node(element);
  if (!n) return {Error::kInvalidUIElement};
  // What the scene declares under the name answers for every parameter.
  ax::Result<ax::Value> declared = world_.read(element, name);
  if (declared.error != Error::kAttributeUnsupported) return declared;
  if (attribute != "AXBoundsForRange") return {Error::kParameterizedAttributeUnsupported};
  const ax::Range* range = parameter.get<ax::Range>();
  if (!range) return {Error::kIllegalArgument};
  ax::Result<ax::Value> value = world_.read(element, Names::kAXValue);
  const std::string* text = value.value.get<std::string>();
  if (const auto* styled = value.value.get<ax::AttributedText>()) text = &styled->text;
  if (!text) return {Error::kParameterizedAttributeUnsupported};
  auto frame = world_.frameOf(*world_.app(element.pid), *n);
  if (!frame) return {Error::kNoValue};
  return {Error::kSuccess, textBounds(*text, *frame, n->role == "AXTextArea", *range)};
}

ax::Result<ax::Element> SimAccessibility::elementAtPosition(const ax::Element& application, float x,
                                                            float y) {
  if (!World::isSystemWide(application)) {
    auto lk = world_.lock();
    if (Error e = enter(lk, application, Call::kElementAt); e != Error::kSuccess) return {e};
    if (!std::isfinite(x) || !std::isfinite(y)) return {Error::kIllegalArgument};
    if (!world_.node(application)) return {Error::kInvalidUIElement};
    auto hit = world_.hit(application.pid, x, y);
    if (!hit) return {Error::kNoValue};
    hit->handle = application.handle;
    return {Error::kSuccess, *hit};
  }
  // The system-wide element asks the application whose window is topmost at the point.
  std::optional<pid_t> owner;
  double timeout = 0;
  {
    auto lk = world_.lock();
    world_.count(application, Call::kElementAt, {});
    if (!std::isfinite(x) || !std::isfinite(y)) return {Error::kIllegalArgument};
    owner = world_.ownerAt(x, y);
    timeout = world_.messagingTimeout(application);
  }
  if (!owner) return {Error::kNoValue};
  if (Error e = waitFor(*owner, timeout); e == Error::kCannotComplete) return {e};
  auto lk = world_.lock();
  auto hit = world_.hit(0, x, y);
  if (!hit) return {Error::kNoValue};
  hit->handle = application.handle;
  return {Error::kSuccess, *hit};
}

ax::Result<pid_t> SimAccessibility::pidOf(const ax::Element& element) {
  // Answered from the handle itself: no message to the application, so no wait.
  auto lk = world_.lock();
  world_.count(element, Call::kPid, {});
  if (World::isSystemWide(element)) return {Error::kIllegalArgument};
  if (!world_.node(element)) return {Error::kInvalidUIElement};
  return {Error::kSuccess, element.pid};
}

ax::Result<uint32_t> SimAccessibility::windowNumber(const ax::Element& element) {
  auto lk = world_.lock();
  if (Error e = enter(lk, element, Call::kWindowNumber); e != Error::kSuccess) return {e};
  if (World::isSystemWide(element)) return {Error::kFailure};
  World::Node* n = world_.node(element);
  if (!n) return {Error::kInvalidUIElement};
  if (element.node == 0) return {Error::kFailure};
  const World::Window* w = World::windowOf(*world_.app(element.pid), *n);
  if (!w || w->root != element.node || !w->number) return {Error::kFailure};
  return {Error::kSuccess, *w->number};
}

}  // namespace platform::sim
