// Installed applications of the simulated desktop: opening them (with their delays, failures and
// self-activation on a launch thread of their own), their bundles as real folders on disk, the
// code-signing facts of processes and the load of processes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Bundles.h"
#include "platform/CodeSigning.h"
#include "platform/Opening.h"
#include "platform/ProcessLoad.h"
#include "platform/Runtime.h"
#include "platform/sim/Scene.h"
#include "platform/sim/World.h"

namespace platform::sim {

class SimOpening final : public Opening {
 public:
  SimOpening(World& world, Runtime& runtime) : world_(world), runtime_(runtime) {}
  std::optional<std::string> applicationPath(std::string_view bundleId) override;
  void openApplication(const std::string& path, const OpenConfiguration& configuration,
                       OpenCompletion completion) override;
  void openURLs(const std::vector<std::string>& urls, const std::string& path,
                const OpenConfiguration& configuration, OpenCompletion completion) override;
  bool activate(pid_t pid, uint32_t options) override;
  bool hide(pid_t pid) override;
  bool unhide(pid_t pid) override;
  std::optional<int> run(const std::string& path, const std::vector<std::string>& arguments) override;

 private:
  void open(const std::vector<std::string>& urls, const std::string& path, const OpenConfiguration& configuration,
            OpenCompletion completion);
  // Applies the program's change to a running application; false for any other process.
  bool change(pid_t pid, const Change& change);
  World& world_;
  Runtime& runtime_;
  std::mutex threadsMutex_;
  std::vector<std::unique_ptr<Thread>> threads_;
};

// Reads real folders: <bundle>/Contents/Resources and the information dictionary
// <bundle>/Contents/Info.json, a JSON object of at most kInfoLimit bytes.
// Bundles on disk, and the ones the scene declares with their resource names (empty files, an
// empty information dictionary) in place of any folder at their path.
class SimBundles final : public Bundles {
 public:
  static constexpr size_t kInfoLimit = 1 << 20;
  explicit SimBundles(const Scene& scene);
  std::optional<Bundle> open(const std::string& path) override;
  std::vector<std::string> resourceNames(const Bundle& bundle) override;
  bool resourceExists(const Bundle& bundle, const std::string& relative) override;
  std::optional<std::string> readResource(const Bundle& bundle, const std::string& relative, size_t limit) override;

 private:
  const std::vector<std::string>* declared(const Bundle& bundle) const;
  std::map<std::string, std::vector<std::string>> declared_;  // by bundle path
};

class SimCodeSigning final : public CodeSigning {
 public:
  explicit SimCodeSigning(World& world) : world_(world) {}
  std::optional<GuestCode> guest(pid_t pid) override;
  bool checkValidity(const GuestCode& code) override;
  std::optional<StaticCode> staticCode(const GuestCode& code) override;
  std::optional<SigningInformation> signingInformation(const StaticCode& code) override;
  std::optional<std::string> subjectSummary(const Certificate& certificate) override;

 private:
  World& world_;
};

// Absolute-time units tick 24 million times a second, as on the platform's newer machines.
class SimProcessLoad final : public ProcessLoad {
 public:
  static constexpr Timebase kTimebase{125, 3};
  static constexpr long kPageSize = 16384;
  explicit SimProcessLoad(World& world) : world_(world) {}
  std::optional<ProcessUsage> usage(pid_t pid) override;
  Timebase timebase() override { return kTimebase; }
  int childPids(pid_t pid, std::span<pid_t> slots) override;
  std::optional<int32_t> memoryPressureLevel() override;
  long pageSize() override { return kPageSize; }

 private:
  World& world_;
};

}  // namespace platform::sim
