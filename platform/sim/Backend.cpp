#include "platform/sim/Backend.h"

#include "platform/linux/ScriptLanguage.h"
#include "platform/sim/SimScripting.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform::sim {

class Backend::Process final : public platform::Process {
 public:
  // Under the virtual clock a scene may fix the program's id, so that a run's bytes do not depend
  // on the process ids this machine hands out; under the real clock the host may signal the id the
  // ready line names, so it is the real one. The host's id names the host's windows on the
  // simulated desktop under either clock: the machine's parent has none there.
  Process(const Scene& scene, ClockKind clock)
      : pid_(clock == ClockKind::kVirtual && scene.selfPid ? *scene.selfPid : ::getpid()),
        parentPid_(scene.parentPid ? *scene.parentPid : ::getppid()),
        osVersion_(scene.osVersion) {}
  pid_t pid() override { return pid_; }
  pid_t parentPid() override { return parentPid_; }
  std::optional<std::string> env(const std::string& name) override {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  }
  OsVersion osVersion() override { return osVersion_; }
  void prohibitActivation() override { ++activationProhibitions; }
  [[noreturn]] void exit(int status) override {
    std::fflush(nullptr);
    ::_exit(status);
  }

 private:
  const pid_t pid_, parentPid_;
  const OsVersion osVersion_;

 public:
  int activationProhibitions = 0;
};

int Backend::activationProhibitions() const {
  return process_->activationProhibitions;
}

namespace {

Scene skeleton(const Scene& scene) {
  Scene known;
  known.ids = scene.ids;
  known.later = scene.later;
  known.session = scene.session;
  for (const auto& app : scene.applications) {
    known.applications.emplace_back();
    known.applications.back().pid = app.pid;
  }
  return known;
}

}  // namespace

Backend::Backend(Scene scene, Options options)
    : known_(options.controlFd >= 0 ? skeleton(scene) : Scene()),
      runtime_(std::make_unique<SimRuntime>(options.clock, scene.uptime, scene.wallClock, options.inputFd)),
      out_(std::make_unique<FdLineWriter>(options.outputFd)),
      err_(std::make_unique<FdLineWriter>(options.errorFd)),
      process_(std::make_unique<Process>(scene, options.clock)) {
  Scheduler& scheduler = runtime_->scheduler();
  scheduler.setStartJitter(options.startJitterMicros);
  TimelineLineReader* timelineHost = nullptr;
  if (options.hostFromTimeline.value_or(scene.hostFromTimeline)) {
    auto reader = std::make_unique<TimelineLineReader>(scheduler);
    timelineHost = reader.get();
    in_ = std::move(reader);
  } else {
    in_ = std::make_unique<FdLineReader>(scheduler, options.inputFd);
  }
  runtime_->setInput(in_.get());
  desktop_ = std::make_unique<Desktop>(scene, *runtime_, scheduler);
  desktop_->keepJournal(options.journal);
  out_->setWatcher([desktop = desktop_.get()](std::string_view line) { desktop->lineWritten(line); });
  if (options.controlFd >= 0) {
    control_ = desktop_->controlChannel(options.controlFd, known_);
    scheduler.setControl(control_.get());
  }
  scripting_ = desktop_->scriptEvents().serve(script::ownScripting(desktop_->scriptEvents()), scene.scriptingFailures);
  platform_.reset(new Platform{*runtime_, desktop_->accessibility(), desktop_->workspace(),
                               desktop_->windowServer(), desktop_->permissions(), *process_, *in_, *out_,
                               *err_, desktop_->events(), desktop_->taps(), desktop_->inputState(),
                               desktop_->capture(), desktop_->imaging(), desktop_->recognizer(),
                               desktop_->opening(), desktop_->bundles(), desktop_->signing(), desktop_->load(),
                               desktop_->streams(), desktop_->displayStreams(), desktop_->drawing(),
                               desktop_->pasteboard(), *scripting_, desktop_->scriptEvents()});
  desktop_->startTimeline(timelineHost);
}

Backend::~Backend() {
  // The desktop's threads must unwind while the desktop still stands; then nothing may call into
  // the parts that go.
  runtime_->scheduler().cancelAll();
  runtime_->scheduler().setEvents(nullptr);
  runtime_->scheduler().setControl(nullptr);
}

}  // namespace platform::sim
