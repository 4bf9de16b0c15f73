// The accessibility, window server and workspace of a backend with the time of every call added up,
// so a benchmark can tell the program's own time from the simulated desktop's.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bench/Timed.h"
#include "platform/Accessibility.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"

namespace benchtime {

namespace ax = platform::ax;

// The accessibility of `inner`, adding up the time its calls take.
class TimedAccessibility final : public ax::Accessibility {
 public:
  explicit TimedAccessibility(ax::Accessibility& inner) : inner_(inner) {}
  Clock::duration spent{};
  long calls = 0;

  bool isProcessTrusted() override { return timed([&] { return inner_.isProcessTrusted(); }); }
  bool isProcessTrustedWithPrompt() override { return timed([&] { return inner_.isProcessTrustedWithPrompt(); }); }
  ax::Element applicationElement(pid_t pid) override { return timed([&] { return inner_.applicationElement(pid); }); }
  ax::Element systemWideElement() override { return timed([&] { return inner_.systemWideElement(); }); }
  ax::Error setMessagingTimeout(const ax::Element& e, float s) override {
    return timed([&] { return inner_.setMessagingTimeout(e, s); });
  }
  ax::Result<ax::Value> copyAttribute(const ax::Element& e, std::string_view a) override {
    return timed([&] { return inner_.copyAttribute(e, a); });
  }
  ax::Result<ax::Value> copyMultipleAttributes(const ax::Element& e,
                                               std::span<const std::string_view> a) override {
    return timed([&] { return inner_.copyMultipleAttributes(e, a); });
  }
  ax::Result<bool> isAttributeSettable(const ax::Element& e, std::string_view a) override {
    return timed([&] { return inner_.isAttributeSettable(e, a); });
  }
  ax::Result<std::vector<std::string>> copyActionNames(const ax::Element& e) override {
    return timed([&] { return inner_.copyActionNames(e); });
  }
  ax::Error performAction(const ax::Element& e, std::string_view a) override {
    return timed([&] { return inner_.performAction(e, a); });
  }
  ax::Error setAttribute(const ax::Element& e, std::string_view a, const ax::Value& v) override {
    return timed([&] { return inner_.setAttribute(e, a, v); });
  }
  ax::Result<ax::Value> copyParameterizedAttribute(const ax::Element& e, std::string_view a,
                                                  const ax::Value& p) override {
    return timed([&] { return inner_.copyParameterizedAttribute(e, a, p); });
  }
  ax::Result<ax::Element> elementAtPosition(const ax::Element& e, float x, float y) override {
    return timed([&] { return inner_.elementAtPosition(e, x, y); });
  }
  ax::Result<pid_t> pidOf(const ax::Element& e) override { return timed([&] { return inner_.pidOf(e); }); }
  ax::Result<std::shared_ptr<ax::Observer>> createObserver(pid_t p, ax::ObserverCallback c) override {
    return inner_.createObserver(p, std::move(c));
  }
  ax::Result<uint32_t> windowNumber(const ax::Element& e) override {
    return timed([&] { return inner_.windowNumber(e); });
  }

 private:
  template <class F>
  std::invoke_result_t<F&> timed(F&& call) {
    ++calls;
    return benchtime::timed(spent, call);
  }
  ax::Accessibility& inner_;
};

// The window server of `inner`, adding up the time its calls take.
class TimedWindowServer final : public platform::WindowServer {
 public:
  explicit TimedWindowServer(platform::WindowServer& inner) : inner_(inner) {}
  Clock::duration spent{};

  std::vector<platform::WindowInfo> windowList(uint32_t options, uint32_t relativeTo) override {
    return benchtime::timed(spent, [&] { return inner_.windowList(options, relativeTo); });
  }
  std::vector<platform::DisplayInfo> displays() override {
    return benchtime::timed(spent, [&] { return inner_.displays(); });
  }
  std::optional<platform::SessionInfo> session() override {
    return benchtime::timed(spent, [&] { return inner_.session(); });
  }

 private:
  platform::WindowServer& inner_;
};

// The workspace of `inner`, adding up the time its calls take.
class TimedWorkspace final : public platform::Workspace {
 public:
  explicit TimedWorkspace(platform::Workspace& inner) : inner_(inner) {}
  Clock::duration spent{};

  std::vector<platform::RunningApp> runningApplications() override {
    return benchtime::timed(spent, [&] { return inner_.runningApplications(); });
  }
  std::vector<platform::RunningApp> runningApplications(std::string_view bundleId) override {
    return benchtime::timed(spent, [&] { return inner_.runningApplications(bundleId); });
  }
  std::optional<platform::RunningApp> frontmostApplication() override {
    return benchtime::timed(spent, [&] { return inner_.frontmostApplication(); });
  }
  std::optional<platform::RunningApp> application(pid_t pid) override {
    return benchtime::timed(spent, [&] { return inner_.application(pid); });
  }
  bool accessibilityDisplayShouldReduceMotion() override {
    return benchtime::timed(spent, [&] { return inner_.accessibilityDisplayShouldReduceMotion(); });
  }
  void observeApplications(std::function<void(const platform::AppNotice&)> callback) override {
    inner_.observeApplications(std::move(callback));
  }

 private:
  platform::Workspace& inner_;
};

}  // namespace benchtime
