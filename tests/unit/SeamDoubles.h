// Stand-ins for single seam services, put in front of a simulated desktop's own, so a test can
// see exactly which calls the program made: clock reads, run-loop slices, polls, lines.
#pragma once

#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace seamtest {

// The runtime of `inner`, counting clock reads and logging main-loop slices.
class CountingRuntime final : public platform::Runtime, platform::RunLoop {
 public:
  explicit CountingRuntime(platform::Runtime& inner) : inner_(inner) {}

  long uptimeReads = 0;
  std::vector<std::string>* log = nullptr;  // main-loop slices are logged here when set

  double uptime() override {
    ++uptimeReads;
    return inner_.uptime();
  }
  double wallClock() override { return inner_.wallClock(); }
  void sleep(double seconds) override { inner_.sleep(seconds); }
  std::unique_ptr<platform::Thread> spawn(std::string name, std::function<void()> body) override {
    return inner_.spawn(std::move(name), std::move(body));
  }
  std::unique_ptr<platform::Semaphore> semaphore(long initial) override { return inner_.semaphore(initial); }
  std::unique_ptr<platform::Mutex> mutex(std::string name) override { return inner_.mutex(std::move(name)); }
  platform::RunLoop& mainLoop() override { return *this; }
  platform::RunLoop& currentLoop() override { return inner_.currentLoop(); }

  Result runOnce(const Slice& slice) override {
    if (log) {
      log->push_back("slice " + std::to_string(slice.seconds).substr(0, 4) +
                     (slice.returnAfterSourceHandled ? " returnAfterSource" : "") +
                     (slice.wakeOnInput ? " wakeOnInput" : ""));
    }
    // The desktop's own input is not the scripted one: waking on it would wait for a host that
    // never writes.
    Slice passed = slice;
    passed.wakeOnInput = false;
    return inner_.mainLoop().runOnce(passed);
  }
  void perform(std::function<void()> block) override { inner_.mainLoop().perform(std::move(block)); }
  std::shared_ptr<platform::Timer> schedule(double delay, double interval, std::function<void()> block) override {
    return inner_.mainLoop().schedule(delay, interval, std::move(block));
  }

 private:
  platform::Runtime& inner_;
};

// Standard input as a script: each poll takes the next answer, each read the next line.
class ScriptedReader final : public platform::LineReader {
 public:
  struct Step {
    Poll poll;
    Read read = Read::kLine;  // when the poll is readable
    std::string line = {};
  };
  ScriptedReader(std::vector<std::string>& log, std::deque<Step> steps) : log_(log), steps_(std::move(steps)) {}

  Poll poll(double seconds) override {
    log_.push_back("poll " + std::to_string(seconds).substr(0, 4));
    // A script that ran out ends the input, so a loop under test always stops.
    if (steps_.empty()) return Poll::kReadable;
    const Poll answer = steps_.front().poll;
    // A step that is not readable is used up by its poll; a readable one waits for its read.
    if (answer != Poll::kReadable) steps_.pop_front();
    return answer;
  }
  Read readLine(std::string& line) override {
    log_.push_back("read");
    if (steps_.empty()) return Read::kEnd;
    Step step = std::move(steps_.front());
    steps_.pop_front();
    line = std::move(step.line);
    return step.read;
  }
  bool ready() override { return !steps_.empty() && steps_.front().poll == Poll::kReadable; }

 private:
  std::vector<std::string>& log_;
  std::deque<Step> steps_;
};

// Standard output as a list of lines.
class CapturingWriter final : public platform::LineWriter {
 public:
  explicit CapturingWriter(std::vector<std::string>& log) : log_(log) {}
  std::vector<std::string> lines;
  bool sealed = false;
  bool writeLine(std::string_view line) override {
    if (sealed) return false;
    log_.push_back("write");
    lines.emplace_back(line);
    return true;
  }
  void seal() override {
    log_.push_back("seal");
    sealed = true;
  }

 private:
  std::vector<std::string>& log_;
};

// The accessibility of `inner`, keeping the elements of batched reads in the order they were made.
class RecordingAccessibility final : public platform::ax::Accessibility {
 public:
  using Element = platform::ax::Element;
  template <class T>
  using Result = platform::ax::Result<T>;
  explicit RecordingAccessibility(platform::ax::Accessibility& inner) : inner_(inner) {}

  std::vector<Element> batched;
  // When set, the process every element answers to.
  std::optional<pid_t> pid;

  bool isProcessTrusted() override { return inner_.isProcessTrusted(); }
  bool isProcessTrustedWithPrompt() override { return inner_.isProcessTrustedWithPrompt(); }
  Element applicationElement(pid_t pid) override { return inner_.applicationElement(pid); }
  Element systemWideElement() override { return inner_.systemWideElement(); }
  platform::ax::Error setMessagingTimeout(const Element& e, float s) override { return inner_.setMessagingTimeout(e, s); }
  Result<platform::ax::Value> copyAttribute(const Element& e, std::string_view a) override {
    return inner_.copyAttribute(e, a);
  }
  Result<platform::ax::Value> copyMultipleAttributes(const Element& e,
                                                     std::span<const std::string_view> a) override {
    batched.push_back(e);
    return inner_.copyMultipleAttributes(e, a);
  }
  Result<bool> isAttributeSettable(const Element& e, std::string_view a) override {
    return inner_.isAttributeSettable(e, a);
  }
  Result<std::vector<std::string>> copyActionNames(const Element& e) override { return inner_.copyActionNames(e); }
  platform::ax::Error performAction(const Element& e, std::string_view a) override { return inner_.performAction(e, a); }
  platform::ax::Error setAttribute(const Element& e, std::string_view a, const platform::ax::Value& v) override {
    return inner_.setAttribute(e, a, v);
  }
  Result<platform::ax::Value> copyParameterizedAttribute(const Element& e, std::string_view a,
                                                         const platform::ax::Value& p) override {
    return inner_.copyParameterizedAttribute(e, a, p);
  }
  Result<Element> elementAtPosition(const Element& e, float x, float y) override {
    return inner_.elementAtPosition(e, x, y);
  }
  Result<pid_t> pidOf(const Element& e) override {
    if (pid) return Result<pid_t>{platform::ax::Error::kSuccess, *pid};
    return inner_.pidOf(e);
  }
  Result<uint32_t> windowNumber(const Element& e) override { return inner_.windowNumber(e); }
  Result<std::shared_ptr<platform::ax::Observer>> createObserver(pid_t p, platform::ax::ObserverCallback c) override {
    return inner_.createObserver(p, std::move(c));
  }

 private:
  platform::ax::Accessibility& inner_;
};

// The process of `inner` with an environment of the test's own.
class EnvironmentProcess final : public platform::Process {
 public:
  EnvironmentProcess(platform::Process& inner, std::map<std::string, std::string> env)
      : inner_(inner), env_(std::move(env)) {}
  pid_t pid() override { return inner_.pid(); }
  pid_t parentPid() override { return inner_.parentPid(); }
  std::optional<std::string> env(const std::string& name) override {
    auto it = env_.find(name);
    if (it == env_.end()) return std::nullopt;
    return it->second;
  }
  platform::OsVersion osVersion() override { return inner_.osVersion(); }
  void prohibitActivation() override { inner_.prohibitActivation(); }
  [[noreturn]] void exit(int status) override {
    inner_.exit(status);
    std::abort();  // the compiler cannot see through the virtual exit
  }

 private:
  platform::Process& inner_;
  std::map<std::string, std::string> env_;
};

}  // namespace seamtest
