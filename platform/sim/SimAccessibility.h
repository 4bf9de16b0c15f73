// The accessibility interface of the simulated desktop: every call is counted, waits for its
// application as the platform would (latency, hung applications, messaging time-outs) without
// holding the world's lock, then answers from the world.
#pragma once

#include <memory>
#include <mutex>
#include <vector>
#include <span>
#include "platform/Accessibility.h"
#include "platform/Runtime.h"

#include "platform/sim/World.h"

namespace platform::sim {

class SimAccessibility final : public ax::Accessibility {
 public:
  SimAccessibility(World& world, Runtime& runtime);

  bool isProcessTrusted() override;
  bool isProcessTrustedWithPrompt() override;
  ax::Element applicationElement(pid_t pid) override;
  ax::Element systemWideElement() override;
  ax::Error setMessagingTimeout(const ax::Element& element, float seconds) override;
  ax::Result<ax::Value> copyAttribute(const ax::Element& element, std::string_view attribute) override;
  ax::Result<ax::Value> copyMultipleAttributes(const ax::Element& element,
                                               std::span<const std::string_view> attributes) override;
  ax::Result<bool> isAttributeSettable(const ax::Element& element, std::string_view attribute) override;
  ax::Result<std::vector<std::string>> copyActionNames(const ax::Element& element) override;
  ax::Error performAction(const ax::Element& element, std::string_view action) override;
  ax::Error setAttribute(const ax::Element& element, std::string_view attribute,
                         const ax::Value& value) override;
  ax::Result<ax::Value> copyParameterizedAttribute(const ax::Element& element, std::string_view attribute,
                                                   const ax::Value& parameter) override;
  ax::Result<ax::Element> elementAtPosition(const ax::Element& application, float x, float y) override;
  ax::Result<pid_t> pidOf(const ax::Element& element) override;
  ax::Result<uint32_t> windowNumber(const ax::Element& element) override;
  ax::Result<std::shared_ptr<ax::Observer>> createObserver(pid_t pid, ax::ObserverCallback callback) override;

  // Hands a notification to every observer of the element's process registered for it, on the
  // run loop of its source. Called with the world's lock held.
  void deliver(const ax::Element& element, std::string_view notification);

 private:
  // Counts the call (`lk` holds the world's lock) and waits for the element's application, without
  // the lock while it waits. Anything but kSuccess ends the call with that error; on kSuccess the
  // lock is held again, and the caller re-checks the element, which may have gone during a wait.
  ax::Error enter(std::unique_lock<std::mutex>& lk, const ax::Element& element, Call kind,
                  std::span<const uint32_t> names = {});
  // enter() of a call counted already, `app` its application (app(element.pid)).
  ax::Error reach(std::unique_lock<std::mutex>& lk, const ax::Element& element, World::App* app);
  // Waits for application `pid` to answer, up to `timeout` seconds, `slower` seconds more than
  // its own latency.
  ax::Error waitFor(pid_t pid, double timeout, double slower = 0);

  class SimObserver;

  World& world_;
  Runtime& runtime_;
  std::mutex observersLock_;  // after the world's lock, never before it
  std::vector<std::weak_ptr<SimObserver>> observers_;
};

}  // namespace platform::sim
