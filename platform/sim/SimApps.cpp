#include "platform/sim/SimApps.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

namespace platform::sim {

namespace fs = std::filesystem;

namespace {

const World::App* runningAt(World& world, const std::string& path) {
  for (const World::App& a : world.apps) {
    if (!a.terminated && a.bundlePath == path) return &a;
  }
  return nullptr;
}

const SceneInstalled* installedAt(World& world, const std::string& path) {
  for (const SceneInstalled& i : world.installed) {
    if (i.path == path) return &i;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> SimOpening::applicationPath(std::string_view bundleId) {
  auto lk = world_.lock();
  for (const SceneInstalled& i : world_.installed) {
    if (i.bundleId == bundleId) return i.path;
  }
  // The system also knows where a running application came from.
  for (const World::App& a : world_.apps) {
    if (!a.terminated && a.bundleId == bundleId && a.bundlePath) return a.bundlePath;
  }
  return std::nullopt;
}

void SimOpening::openApplication(const std::string& path, const OpenConfiguration& configuration,
                                 OpenCompletion completion) {
  open({}, path, configuration, std::move(completion));
}

void SimOpening::openURLs(const std::vector<std::string>& urls, const std::string& path,
                          const OpenConfiguration& configuration, OpenCompletion completion) {
  open(urls, path, configuration, std::move(completion));
}

void SimOpening::open(const std::vector<std::string>& urls, const std::string& path,
                      const OpenConfiguration& configuration, OpenCompletion completion) {
  // What the launch will do, fixed now: the thread below must not look at the scene again.
  enum class Plan { kRunning, kStart, kFail, kUnknown };
  Plan plan = Plan::kUnknown;
  SceneInstalled installed;
  pid_t pid = 0;
  {
    auto lk = world_.lock();
    Json open = {{"path", path}, {"activates", configuration.activates}};
    if (!urls.empty()) open["urls"] = urls;
    world_.record({{"by", "program"}, {"open", std::move(open)}});
    const SceneInstalled* known = installedAt(world_, path);
    if (known) installed = *known;
    if (const World::App* a = runningAt(world_, path)) {
      plan = Plan::kRunning;
      pid = a->pid;
    } else if (known) {
      plan = known->launch.error ? Plan::kFail : Plan::kStart;
    }
    if (plan == Plan::kStart) {
      pid = world_.launch(installed);
      world_.record({{"by", "launch"}, {"launched", {{"pid", pid}, {"bundleId", installed.bundleId}}}});
      if (configuration.activates) world_.change(Change::activate(pid), "launch");
    } else if (plan == Plan::kRunning && configuration.activates) {
      world_.change(Change::activate(pid), "launch");
    }
  }
  const SceneLaunch launch = installed.launch;
  auto body = [this, plan, launch, pid, completion = std::move(completion)] {
    // The application's own moves after the open call, in time order; the completion is one of them.
    std::vector<std::pair<double, bool>> steps;  // (seconds after the call, is the completion)
    if (plan == Plan::kStart) {
      for (double at : launch.activates) steps.emplace_back(at, false);
    }
    if (!(plan == Plan::kStart && launch.never)) steps.emplace_back(launch.delay, true);
    std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    double now = 0;
    for (const auto& [at, completes] : steps) {
      if (at > now) runtime_.sleep(at - now);
      now = std::max(now, at);
      OpenResult result;
      {
        auto lk = world_.lock();
        World::App* app = world_.app(pid);
        if (!completes) {
          if (app && !app->terminated) world_.change(Change::activate(pid), "launch");
          continue;
        }
        if (plan == Plan::kFail) {
          result.error = *launch.error;
        } else if (plan == Plan::kUnknown) {
          result.error = "The application can’t be opened.";
        } else if (app && !app->terminated) {
          app->finishedLaunching = true;
          result.app = world_.running(*app);
        } else {
          result.error = "The application quit while it was opening.";
        }
      }
      completion(std::move(result));
    }
  };
  std::unique_ptr<Thread> thread = runtime_.spawn("launch", std::move(body));
  std::lock_guard<std::mutex> lk(threadsMutex_);
  threads_.push_back(std::move(thread));
}

bool SimOpening::activate(pid_t pid, uint32_t options) {
  auto lk = world_.lock();
  World::App* app = world_.app(pid);
  if (!app || app->terminated || world_.refusesActivation[pid]) return false;
  const Forward forward = world_.forward[pid];
  if (forward == Forward::kOpen || forward == Forward::kNever) return false;
  if (forward == Forward::kDeclines) {
    Json entry = {{"by", "program"}, {"activate", pid}, {"declined", true}};
    if (options != 0) entry["options"] = options;
    world_.record(std::move(entry));
    return true;
  }
  Change change = Change::activate(pid);
  change.number = options;
  world_.change(change, "program");
  return true;
}

bool SimOpening::hide(pid_t pid) {
  return change(pid, Change::hide(pid));
}

bool SimOpening::unhide(pid_t pid) {
  return change(pid, Change::unhide(pid));
}

bool SimOpening::change(pid_t pid, const Change& change) {
  auto lk = world_.lock();
  World::App* app = world_.app(pid);
  if (!app || app->terminated) return false;
  world_.change(change, "program");
  return true;
}

std::optional<int> SimOpening::run(const std::string& path, const std::vector<std::string>& arguments) {
  auto lk = world_.lock();
  world_.record({{"by", "program"}, {"run", {{"path", path}, {"arguments", arguments}}}});
  // The open tool is the only one the desktop has.
  if (path != "/usr/bin/open") return std::nullopt;
  if (arguments.size() != 2 || (arguments[0] != "-b" && arguments[0] != "-a")) return 1;
  const bool byBundle = arguments[0] == "-b";
  for (const World::App& app : world_.apps) {
    if (app.terminated) continue;
    const std::optional<std::string>& key = byBundle ? app.bundleId : app.bundlePath;
    if (key != arguments[1]) continue;
    const Forward forward = world_.forward[app.pid];
    if (forward != Forward::kNever && forward != Forward::kDeclines)
      world_.change(Change::activate(app.pid), "program");
    return 0;
  }
  return 1;
}

SimBundles::SimBundles(const Scene& scene) {
  for (const SceneApplication& app : scene.applications) {
    if (app.resources && app.bundlePath) declared_[*app.bundlePath] = *app.resources;
  }
}

const std::vector<std::string>* SimBundles::declared(const Bundle& bundle) const {
  auto it = declared_.find(bundle.path);
  return it == declared_.end() ? nullptr : &it->second;
}

std::optional<Bundle> SimBundles::open(const std::string& path) {
  if (declared_.count(path)) return Bundle{path, path + "/Contents/Resources", Json::object()};
  std::error_code ec;
  const fs::path root(path);
  const fs::path resources = root / "Contents" / "Resources";
  if (path.empty() || !fs::is_directory(root, ec) || !fs::is_directory(resources, ec)) return std::nullopt;
  Bundle bundle{path, resources.string(), Json::object()};
  std::optional<std::string> info;
  const fs::path infoPath = root / "Contents" / "Info.json";
  if (fs::is_regular_file(infoPath, ec)) {
    const uintmax_t size = fs::file_size(infoPath, ec);
    if (!ec && size <= kInfoLimit) {
      std::ifstream in(infoPath, std::ios::binary);
      std::string bytes(size_t(size), '\0');
      if (in.read(bytes.data(), std::streamsize(size)) || in.gcount() >= 0) {
        bytes.resize(size_t(in.gcount()));
        info = std::move(bytes);
      }
    }
  }
  // A dictionary that is too large or malformed reads as none, as the platform's does.
  if (info) {
    JsonParse parsed = parseJson(*info);
    if (parsed.value && parsed.value->is_object()) bundle.info = std::move(*parsed.value);
  }
  return bundle;
}

std::vector<std::string> SimBundles::resourceNames(const Bundle& bundle) {
  if (const std::vector<std::string>* names = declared(bundle)) return *names;
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(bundle.resources, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

bool SimBundles::resourceExists(const Bundle& bundle, const std::string& relative) {
  if (const std::vector<std::string>* names = declared(bundle)) {
    return std::find(names->begin(), names->end(), relative) != names->end();
  }
  std::error_code ec;
  return fs::exists(fs::path(bundle.resources) / relative, ec);
}

std::optional<std::string> SimBundles::readResource(const Bundle& bundle, const std::string& relative, size_t limit) {
  if (const std::vector<std::string>* names = declared(bundle)) {
    if (std::find(names->begin(), names->end(), relative) == names->end()) return std::nullopt;
    return std::string();
  }
  std::error_code ec;
  const fs::path file = fs::path(bundle.resources) / relative;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte past the limit tells a file that is too large, without reading the rest.
  std::string bytes(limit + 1, '\0');
  in.read(bytes.data(), std::streamsize(bytes.size()));
  const size_t got = size_t(in.gcount());
  if (got > limit) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

std::optional<GuestCode> SimCodeSigning::guest(pid_t pid) {
  auto lk = world_.lock();
  const World::App* app = world_.app(pid);
  auto facts = world_.signing.find(pid);
  if (!app || app->terminated || facts == world_.signing.end()) return std::nullopt;
  if (facts->second.fail == SceneSigning::Fail::kGuest) return std::nullopt;
  return GuestCode{pid};
}

bool SimCodeSigning::checkValidity(const GuestCode& code) {
  auto lk = world_.lock();
  auto facts = world_.signing.find(code.pid);
  return facts != world_.signing.end() && facts->second.valid;
}

std::optional<StaticCode> SimCodeSigning::staticCode(const GuestCode& code) {
  auto lk = world_.lock();
  auto facts = world_.signing.find(code.pid);
  if (facts == world_.signing.end() || facts->second.fail == SceneSigning::Fail::kStatic) return std::nullopt;
  return StaticCode{code.pid};
}

std::optional<SigningInformation> SimCodeSigning::signingInformation(const StaticCode& code) {
  auto lk = world_.lock();
  auto facts = world_.signing.find(code.pid);
  if (facts == world_.signing.end() || facts->second.fail == SceneSigning::Fail::kInformation) return std::nullopt;
  const SceneSigning& s = facts->second;
  SigningInformation info;
  if (s.fail == SceneSigning::Fail::kNotDictionary) {
    info.dictionary = false;
    return info;
  }
  info.teamIdentifier = s.team;
  if (s.certificates && s.list) {
    info.certificates.emplace();
    for (size_t i = 0; i < s.certificates->size(); ++i) info.certificates->push_back(Certificate{code.pid, i});
  }
  return info;
}

std::optional<std::string> SimCodeSigning::subjectSummary(const Certificate& certificate) {
  auto lk = world_.lock();
  auto facts = world_.signing.find(certificate.pid);
  if (facts == world_.signing.end() || !facts->second.certificates) return std::nullopt;
  const auto& list = *facts->second.certificates;
  if (certificate.index >= list.size()) return std::nullopt;
  return list[certificate.index];
}

std::optional<ProcessUsage> SimProcessLoad::usage(pid_t pid) {
  auto lk = world_.lock();
  const std::optional<World::Usage> u = world_.usage(pid);
  if (!u) return std::nullopt;
  // Nanoseconds to absolute-time units; the platform splits them between user and system time.
  const uint64_t ticks = uint64_t(u->cpuTime * 1e9 * kTimebase.denom / kTimebase.numer);
  return ProcessUsage{ticks / 2, ticks - ticks / 2, u->pageins};
}

int SimProcessLoad::childPids(pid_t pid, std::span<pid_t> slots) {
  auto lk = world_.lock();
  int n = 0;
  for (const auto& [child, p] : world_.processes) {
    if (p.parent != pid) continue;
    if (size_t(n) >= slots.size()) break;
    slots[size_t(n++)] = child;
  }
  return n;
}

std::optional<int32_t> SimProcessLoad::memoryPressureLevel() {
  auto lk = world_.lock();
  return world_.memoryPressure;
}

}  // namespace platform::sim
