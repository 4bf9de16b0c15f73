// Stand-ins for the keychain, the user checks and the host process's facts on a machine without
// them. Their answers are the platform's statuses and values; tests steer them through the
// add-on's test entry points.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Services.h"
#include "common/TaskThread.h"

namespace tavrin::keys {

// Answers presence prompts and owner checks from scripted queues on a thread of its own. With
// nothing scripted a prompt is cancelled and the device has no owner check, so no caller waits
// forever.
class ScriptedAgent final : public Agent {
 public:
  void askPresence(const std::string& reason, std::function<void(int32_t)> done) override;
  bool canCheckOwner() override;
  void checkOwner(const std::string& reason, std::function<void(bool)> done) override;

  // Queues the answer of the next presence prompt: 0, -128 or -25293.
  void scriptPresence(int32_t status);
  // Queues the next owner check: 1 passes, 0 fails, -1 the device has no owner check.
  void scriptOwner(int32_t result);
  // While on, prompts are shown but their answers held back; off gives them, in order.
  void holdAnswers(bool on);
  // While on, prompts() grows by each prompt shown.
  void record(bool on);
  // Prompts shown while recording, "presence: <reason>" or "owner: <reason>", in order.
  std::vector<std::string> prompts();
  // Forgets what was scripted and logged; holding and recording stay as set.
  void reset();

 private:
  TaskThread answers_;  // the system queue the answers arrive on
  std::mutex mu_;
  std::deque<int32_t> presence_;
  std::deque<int32_t> owner_;
  bool holding_ = false;
  std::vector<std::function<void()>> held_;
  // Off unless a test turns it on: the host process never gathers a log of reasons.
  bool recording_ = false;
  std::vector<std::string> prompts_;
};

// Entitlements are configured values (none until set); random bytes come from the kernel.
class ConfiguredHost final : public HostProcess {
 public:
  Entitlement entitlement(std::string_view name) override;
  bool randomBytes(uint8_t* out, size_t size) override;

  void setEntitlement(const std::string& name, Entitlement value);
  // While on, the random source reports failure.
  void failRandom(bool on);
  void reset();

 private:
  std::mutex mu_;
  std::map<std::string, Entitlement, std::less<>> entitlements_;
  bool failRandom_ = false;
};

// Items in memory for the life of the process. A process without keychain entitlements gets
// -34018 for every call, as on a device.
class MemoryStore final : public Store {
 public:
  MemoryStore(HostProcess& host, Agent& agent) : host_(host), agent_(agent) {}

  int32_t makeAccessControl(AccessControl& out) override;
  int32_t replace(const Item& item) override;
  int32_t copyValue(const Query& query, const AuthContext& auth, SecretBytes& out) override;
  int32_t findAttributes(const Query& query, const AuthContext& auth) override;
  int32_t remove(const Query& query) override;

  // A locked device keeps its items but will not hand them out.
  void setLocked(bool locked);
  // The next call of `op` ("accessControl", "replace", "copy", "attributes", "remove") answers
  // `status`; for "replace" the failure comes where the new item would be added.
  void failNext(const std::string& op, int32_t status);
  // While on, calls() grows by each call.
  void record(bool on);
  // One line per call made while recording, without any value: "<op> service=… account=… group=…".
  std::vector<std::string> calls();
  // One line per item: service, account, group, label and access control, tab-separated.
  std::vector<std::string> items();
  // Back to no items, unlocked, nothing failing, an empty log; recording stays as set.
  void reset();

 private:
  struct Allowed {
    std::vector<std::string> groups;  // first one is the default group
  };
  Allowed allowed();
  bool permits(const Allowed& allowed, const Query& query) const;
  static bool matches(const Item& item, const Query& query);
  bool takeFailure(const std::string& op, int32_t& status);
  void note(const std::string& op, const Query& query, const std::string& extra = {});

  HostProcess& host_;
  Agent& agent_;
  std::mutex mu_;
  std::vector<Item> items_;
  bool locked_ = false;
  std::map<std::string, int32_t> failures_;
  // Off unless a test turns it on: the host process never gathers a log of its calls.
  bool recording_ = false;
  std::vector<std::string> calls_;
};

ScriptedAgent& scriptedAgent();
ConfiguredHost& configuredHost();
MemoryStore& memoryStore();

}  // namespace tavrin::keys
