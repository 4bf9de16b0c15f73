#include "StandIns.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/OneShot.h"

namespace tavrin::keys {

// ---- ScriptedAgent -------------------------------------------------------------------------

void ScriptedAgent::askPresence(const std::string& reason, std::function<void(int32_t)> done) {
  answers_.post([this, reason, done = std::move(done)] {
    int32_t answer = status::kUserCanceled;
    {
      std::lock_guard lock(mu_);
      if (recording_) prompts_.push_back("presence: " + reason);
      if (!presence_.empty()) {
        answer = presence_.front();
        presence_.pop_front();
      }
      if (holding_) {
        held_.push_back([done, answer] { done(answer); });
        return;
      }
    }
    done(answer);
  });
}

bool ScriptedAgent::canCheckOwner() {
  std::lock_guard lock(mu_);
  if (owner_.empty()) return false;
  if (owner_.front() < 0) {
    owner_.pop_front();
    return false;
  }
  return true;
}

void ScriptedAgent::checkOwner(const std::string& reason, std::function<void(bool)> done) {
  answers_.post([this, reason, done = std::move(done)] {
    bool passed = false;
    {
      std::lock_guard lock(mu_);
      if (recording_) prompts_.push_back("owner: " + reason);
      if (!owner_.empty()) {
        passed = owner_.front() == 1;
        owner_.pop_front();
      }
      if (holding_) {
        held_.push_back([done, passed] { done(passed); });
        return;
      }
    }
    done(passed);
  });
}

void ScriptedAgent::scriptPresence(int32_t answer) {
  std::lock_guard lock(mu_);
  presence_.push_back(answer);
}

void ScriptedAgent::scriptOwner(int32_t result) {
  std::lock_guard lock(mu_);
  owner_.push_back(result);
}

void ScriptedAgent::holdAnswers(bool on) {
  std::vector<std::function<void()>> held;
  {
    std::lock_guard lock(mu_);
    holding_ = on;
    if (!on) held.swap(held_);
  }
  // Answers still arrive on the agent's thread, in the order the prompts were shown.
  for (auto& give : held) answers_.post(std::move(give));
}

void ScriptedAgent::record(bool on) {
  std::lock_guard lock(mu_);
  recording_ = on;
}

std::vector<std::string> ScriptedAgent::prompts() {
  std::lock_guard lock(mu_);
  return prompts_;
}

void ScriptedAgent::reset() {
  std::lock_guard lock(mu_);
  presence_.clear();
  owner_.clear();
  prompts_.clear();
}

// ---- ConfiguredHost ------------------------------------------------------------------------

Entitlement ConfiguredHost::entitlement(std::string_view name) {
  std::lock_guard lock(mu_);
  auto it = entitlements_.find(name);
  return it == entitlements_.end() ? Entitlement{} : it->second;
}

bool ConfiguredHost::randomBytes(uint8_t* out, size_t size) {
  {
    std::lock_guard lock(mu_);
    if (failRandom_) return false;
  }
  size_t got = 0;
  while (got < size) {
    ssize_t n = getrandom(out + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

void ConfiguredHost::setEntitlement(const std::string& name, Entitlement value) {
  std::lock_guard lock(mu_);
  if (value.kind == Entitlement::Kind::absent) {
    entitlements_.erase(name);
  } else {
    entitlements_[name] = std::move(value);
  }
}

void ConfiguredHost::failRandom(bool on) {
  std::lock_guard lock(mu_);
  failRandom_ = on;
}

void ConfiguredHost::reset() {
  std::lock_guard lock(mu_);
  entitlements_.clear();
  failRandom_ = false;
}

// ---- MemoryStore ---------------------------------------------------------------------------

namespace {
std::string describe(const Query& query) {
  return "service=" + query.service + " account=" + query.account +
         " group=" + (query.group ? *query.group : std::string("(any)"));
}
}  // namespace

MemoryStore::Allowed MemoryStore::allowed() {
  Allowed result;
  Entitlement groups = host_.entitlement(kAccessGroupsEntitlement);
  if (groups.kind == Entitlement::Kind::array) {
    for (const auto& member : groups.members) {
      if (member) result.groups.push_back(*member);
    }
  }
  Entitlement app = host_.entitlement(kAppIdentifierEntitlement);
  if (app.kind == Entitlement::Kind::string) result.groups.push_back(app.text);
  return result;
}

bool MemoryStore::permits(const Allowed& allowed, const Query& query) const {
  if (allowed.groups.empty()) return false;
  if (!query.group) return true;
  return std::find(allowed.groups.begin(), allowed.groups.end(), *query.group) != allowed.groups.end();
}

bool MemoryStore::matches(const Item& item, const Query& query) {
  return item.query.service == query.service && item.query.account == query.account &&
         (!query.group || item.query.group == query.group);
}

bool MemoryStore::takeFailure(const std::string& op, int32_t& result) {
  auto it = failures_.find(op);
  if (it == failures_.end()) return false;
  result = it->second;
  failures_.erase(it);
  return true;
}

void MemoryStore::note(const std::string& op, const Query& query, const std::string& extra) {
  if (recording_) calls_.push_back(op + " " + describe(query) + extra);
}

int32_t MemoryStore::makeAccessControl(AccessControl& out) {
  std::lock_guard lock(mu_);
  if (recording_) calls_.push_back("accessControl");
  int32_t failed;
  if (takeFailure("accessControl", failed)) return failed;
  out = AccessControl{.whenUnlockedThisDeviceOnly = true, .userPresence = true};
  return status::kOk;
}

int32_t MemoryStore::replace(const Item& item) {
  Allowed allowedGroups = allowed();
  std::lock_guard lock(mu_);
  note("replace", item.query, " label=" + item.label);
  if (!permits(allowedGroups, item.query)) return status::kMissingEntitlement;
  if (locked_) return status::kInteractionNotAllowed;

  Item fresh;
  fresh.query = item.query;
  if (!fresh.query.group) fresh.query.group = allowedGroups.groups.front();
  fresh.access = item.access;
  fresh.label = item.label;
  fresh.value = item.value.clone();
  if (fresh.value.empty()) return status::kAllocate;

  // Everything that can fail happens before the old items are touched.
  int32_t failed;
  if (takeFailure("replace", failed)) return failed;
  try {
    items_.reserve(items_.size() + 1);
  } catch (const std::bad_alloc&) {
    return status::kAllocate;
  }
  std::erase_if(items_, [&](const Item& old) { return matches(old, item.query); });
  items_.push_back(std::move(fresh));
  return status::kOk;
}

int32_t MemoryStore::copyValue(const Query& query, const AuthContext& auth, SecretBytes& out) {
  Allowed allowedGroups = allowed();
  bool askUser = false;
  {
    std::lock_guard lock(mu_);
    note("copyValue", query, auth.interactionAllowed ? " interaction=yes" : " interaction=no");
    if (!permits(allowedGroups, query)) return status::kMissingEntitlement;
    int32_t failed;
    if (takeFailure("copy", failed)) return failed;
    auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return matches(i, query); });
    if (it == items_.end()) return status::kItemNotFound;
    if (locked_) return status::kInteractionNotAllowed;
    if (it->access.userPresence) {
      if (!auth.interactionAllowed) return status::kInteractionNotAllowed;
      askUser = true;
    }
  }

  if (askUser) {
    // The platform blocks the calling thread while the prompt is up; so does this.
    OneShot<int32_t> answer;
    agent_.askPresence(auth.reason, answer.giver());
    if (int32_t given = answer.wait(); given != status::kOk) return given;
  }

  std::lock_guard lock(mu_);
  // The item may have gone while the user was asked.
  auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return matches(i, query); });
  if (it == items_.end()) return status::kItemNotFound;
  out = it->value.clone();
  return out.empty() ? status::kAllocate : status::kOk;
}

int32_t MemoryStore::findAttributes(const Query& query, const AuthContext& auth) {
  Allowed allowedGroups = allowed();
  std::lock_guard lock(mu_);
  note("findAttributes", query, auth.interactionAllowed ? " interaction=yes" : " interaction=no");
  if (!permits(allowedGroups, query)) return status::kMissingEntitlement;
  int32_t failed;
  if (takeFailure("attributes", failed)) return failed;
  auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return matches(i, query); });
  if (it == items_.end()) return status::kItemNotFound;
  if (locked_) return status::kInteractionNotAllowed;
  return status::kOk;
}

int32_t MemoryStore::remove(const Query& query) {
  Allowed allowedGroups = allowed();
  std::lock_guard lock(mu_);
  note("remove", query);
  if (!permits(allowedGroups, query)) return status::kMissingEntitlement;
  int32_t failed;
  if (takeFailure("remove", failed)) return failed;
  size_t removed = std::erase_if(items_, [&](const Item& i) { return matches(i, query); });
  return removed ? status::kOk : status::kItemNotFound;
}

void MemoryStore::setLocked(bool locked) {
  std::lock_guard lock(mu_);
  locked_ = locked;
}

void MemoryStore::failNext(const std::string& op, int32_t failure) {
  std::lock_guard lock(mu_);
  failures_[op] = failure;
}

void MemoryStore::record(bool on) {
  std::lock_guard lock(mu_);
  recording_ = on;
}

std::vector<std::string> MemoryStore::calls() {
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<std::string> MemoryStore::items() {
  std::lock_guard lock(mu_);
  std::vector<std::string> lines;
  for (const auto& item : items_) {
    std::string access;
    if (item.access.whenUnlockedThisDeviceOnly) access += "whenUnlockedThisDeviceOnly";
    if (item.access.userPresence) access += access.empty() ? "userPresence" : ",userPresence";
    lines.push_back(item.query.service + "\t" + item.query.account + "\t" + item.query.group.value_or("") +
                    "\t" + item.label + "\t" + access);
  }
  return lines;
}

void MemoryStore::reset() {
  std::lock_guard lock(mu_);
  items_.clear();
  locked_ = false;
  failures_.clear();
  calls_.clear();
}

// ---- The process's instances ---------------------------------------------------------------

// Built once and never destroyed: the agent's thread may still be waiting when the process
// exits, and static destruction must not pull the objects from under it.
namespace {
struct Instances {
  ScriptedAgent agent;
  ConfiguredHost host;
  MemoryStore store{host, agent};
};
Instances& instances() {
  static Instances* all = new Instances();
  return *all;
}
}  // namespace

ScriptedAgent& scriptedAgent() {
  return instances().agent;
}
ConfiguredHost& configuredHost() {
  return instances().host;
}
MemoryStore& memoryStore() {
  return instances().store;
}

Store& store() {
  return instances().store;
}
Agent& agent() {
  return instances().agent;
}
HostProcess& hostProcess() {
  return instances().host;
}

}  // namespace tavrin::keys
