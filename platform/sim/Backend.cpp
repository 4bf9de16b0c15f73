#include "platform/sim/Backend.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform::sim {

class Backend::Process final : public platform::Process {
 public:
  // Under the virtual clock a scene may fix both ids, so that a run's bytes do not depend on the
  // process ids this machine hands out.
  Process(const Scene& scene, ClockKind clock)
      : pid_(clock == ClockKind::kVirtual && scene.selfPid ? *scene.selfPid : ::getpid()),
        parentPid_(clock == ClockKind::kVirtual && scene.parentPid ? *scene.parentPid : ::getppid()) {}
  pid_t pid() override { return pid_; }
  pid_t parentPid() override { return parentPid_; }
  std::optional<std::string> env(const std::string& name) override {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  }
  [[noreturn]] void exit(int status) override {
    std::fflush(nullptr);
    ::_exit(status);
  }

 private:
  const pid_t pid_, parentPid_;
};

Backend::Backend(const Scene& scene, Options options)
    : runtime_(std::make_unique<SimRuntime>(options.clock, scene.uptime, scene.wallClock, options.inputFd)),
      in_(std::make_unique<FdLineReader>(runtime_->scheduler(), options.inputFd)),
      out_(std::make_unique<FdLineWriter>(options.outputFd)),
      err_(std::make_unique<FdLineWriter>(options.errorFd)),
      process_(std::make_unique<Process>(scene, options.clock)),
      desktop_((runtime_->scheduler().setStartJitter(options.startJitterMicros),
                std::make_unique<Desktop>(scene, *runtime_))) {
  runtime_->setInput(in_.get());
  desktop_->startTimeline();
  platform_.reset(new Platform{*runtime_, desktop_->accessibility(), desktop_->workspace(),
                               desktop_->windowServer(), desktop_->permissions(), *process_, *in_, *out_,
                               *err_});
}

Backend::~Backend() {
  // The desktop's threads must unwind while the desktop still stands.
  runtime_->scheduler().cancelAll();
}

}  // namespace platform::sim
