// The accessibility of a backend with the time of every call added up, so a benchmark can tell the
// program's own time from the simulated desktop's.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bench/Timed.h"
#include "platform/Accessibility.h"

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

}  // namespace benchtime
