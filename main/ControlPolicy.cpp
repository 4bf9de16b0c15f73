#include "main/ControlPolicy.h"

#include <algorithm>
#include <vector>

#include "main/AXAttr.h"
#include "main/Activity.h"
#include "main/Background.h"
#include "main/Fail.h"
#include "main/Pointer.h"
#include "main/Request.h"
#include "main/Screen.h"
#include "main/Targets.h"
#include "platform/Platform.h"

namespace tavrin::ControlPolicy {

State& state() {
  static State s;
  return s;
}

void begin(platform::Json request) {
  State& s = state();
  s.request = std::move(request);
  s.action = str(s.request, "actionId").value_or("");
  // A value that is not finite or does not fit counts as absent: begin has no failure path.
  s.observation = 0;
  if (auto n = num(s.request, "observation")) s.observation = toInt64(*n).value_or(0);
  s.delivery = NOT_SENT;
  s.reason.reset();
  s.control.reset();
  s.methodKey.reset();
  s.preferred.reset();
  s.attempted = false;
  platform::Platform& p = platform::current();
  s.owner = p.workspace.frontmostApplication();
  s.ownerInput = Pointer::handsNow();
  s.readStart = Activity::serial();
}

void delivered() {
  state().delivery = SENT;
}

void uncertain() {
  State& s = state();
  if (s.delivery != SENT) s.delivery = MAYBE_SENT;
}

namespace {

double now() {
  return platform::current().runtime.uptime();
}

Stamp stamp(State& s) {
  return {now(), ++s.stored};
}

const Stamp& stampOf(const Stamp& stamp) {
  return stamp;
}
const Stamp& stampOf(const Method& method) {
  return method.stamp;
}

bool young(const Stamp& stamp) {
  return Activity::age(stamp.at) < MEMORY_SECONDS;
}

// One insertion beyond the cap drops exactly one entry: the one stored first.
template <class Table>
void keepCap(Table& table) {
  if (table.size() <= MEMORY_ENTRIES) return;
  auto oldest = std::min_element(table.begin(), table.end(),
                                 [](const auto& a, const auto& b) { return stampOf(a.second) < stampOf(b.second); });
  table.erase(oldest);
}

std::string memoryKey(const State& s, std::string_view method) {
  std::string key = *s.methodKey;
  key += '\n';
  key += method;
  return key;
}

}  // namespace

// Before an attempt is announced (reading, revealing) refusals are neither consulted nor
// remembered, and a control without a method key has no memory at all.
bool supports(std::string_view method) {
  const State& s = state();
  if (!s.attempted || !s.methodKey) return true;
  auto it = s.unsupported.find(memoryKey(s, method));
  return it == s.unsupported.end() || !young(it->second);
}

void reject(std::string_view method) {
  State& s = state();
  if (!s.attempted || !s.methodKey) return;
  s.unsupported[memoryKey(s, method)] = stamp(s);
  keepCap(s.unsupported);
}

namespace {

bool truthy(const platform::Json& reply, std::string_view key) {
  auto it = reply.find(key);
  return it != reply.end() && it->is_boolean() && it->get<bool>();
}

// Only routes that leave the user's screen alone are worth trying first next time, and only once
// they showed an effect.
void remember(State& s, const platform::Json& reply) {
  if (!reply.is_object()) return;
  const std::string via = str(reply, "via").value_or("");
  if (!via.starts_with("ax-") && !via.starts_with("bg-")) return;
  const bool effect = truthy(reply, "changed") || truthy(reply, "verified") || truthy(reply, "moved") ||
                      truthy(reply, "closed") || truthy(reply, "cleared") || reply.contains("observedApp");
  if (!effect) return;
  s.methods[*s.methodKey] = Method{via, stamp(s)};
  keepCap(s.methods);
}

}  // namespace

void requireUndelivered() {
  const State& s = state();
  if (s.delivery == NOT_SENT) return;
  throw Fail("result_pending", "앞선 입력이 전달됐을 수 있다 — 다른 방식으로 반복하지 말고 app.read로 결과를 확인해라",
             {{"delivery", s.delivery}, {"uncertain", true}});
}

void preparation(const std::function<void()>& step) {
  State& s = state();
  const std::string delivery = s.delivery;
  const bool attempted = s.attempted;
  step();
  s.delivery = delivery;
  s.attempted = attempted;
}

namespace {

// The bundle's "CFBundleShortVersionString" and "CFBundleVersion" joined by "/", each "?" when
// missing, both when the bundle cannot be found.
std::string appVersion(const Target& target) {
  const std::optional<std::string> path = Targets::location(target);
  const std::optional<platform::Bundle> bundle = path ? platform::current().bundles.open(*path) : std::nullopt;
  if (!bundle) return "?/?";
  auto text = [&](const char* key) -> std::string {
    const auto it = bundle->info.find(key);
    if (it == bundle->info.end() || it->is_null()) return "?";
    return it->is_string() ? it->get<std::string>() : it->dump();
  };
  return text("CFBundleShortVersionString") + "/" + text("CFBundleVersion");
}

std::string signatureOf(const std::optional<platform::ax::Element>& element, std::string& identifier) {
  if (!element) return "window||||";
  const std::string role = AXAttr::string(*element, "AXRole").value_or("window");
  const std::string subrole = AXAttr::string(*element, "AXSubrole").value_or("");
  std::string parentRole;
  if (const std::optional<platform::ax::Element> parent = AXAttr::element(*element, "AXParent")) {
    parentRole = AXAttr::string(*parent, "AXRole").value_or("");
  }
  std::vector<std::string> actions = AXAttr::actions(*element);
  std::sort(actions.begin(), actions.end());
  std::string joined;
  for (const std::string& a : actions) {
    if (!joined.empty()) joined += ',';
    joined += a;
  }
  identifier = AXAttr::string(*element, "AXIdentifier").value_or("");
  return role + "|" + subrole + "|" + parentRole + "|" + joined + "|" + identifier;
}

}  // namespace

void identify(const Target& target, const std::optional<platform::ax::Element>& element, std::string_view operation) {
  State& s = state();
  const std::string version = appVersion(target);
  std::string identifier;
  const std::string signature = signatureOf(element, identifier);
  s.control = platform::Json{{"appVersion", version}, {"operation", operation}, {"signature", signature}};
  if (identifier.empty()) return;
  s.methodKey = target.bundle + "\n" + version + "\n" + signature + "\n" + std::string(operation);
  // An older entry stays in place, ignored, until the cap drops it.
  if (auto it = s.methods.find(*s.methodKey); it != s.methods.end() && young(it->second.stamp)) {
    s.preferred = it->second.route;
  }
}

bool unavailable(std::string reason) {
  state().reason = std::move(reason);
  return false;
}

bool stale(const std::string& message) {
  throw Fail("window_changed", message + " — 실제 입력으로 전환하지 않았다. app.read로 현재 창을 다시 확인해라",
             {{"delivery", state().delivery}});
}

std::string screenReason(std::string_view need) {
  const State& s = state();
  if (s.delivery != NOT_SENT) {
    throw Fail("result_pending", "앞선 입력의 결과가 아직 불명확하다 — 재전송하지 말고 app.read로 확인해라",
               {{"delivery", s.delivery}, {"uncertain", true}});
  }
  if (s.reason) return *s.reason;
  if (need == "drag") return "pid_drag_unsupported";
  if (need == "menu") return "menu_requires_global_focus";
  if (need == "front") return "explicit_window_presentation";
  if (need == "paste") return "shared_clipboard";
  if (need == "keys" && (flag(s.request, "secret") || flag(s.request, "secure"))) return "secure_ax_unavailable";
  if (need == "script") return "script_uses_global_input";
  throw Fail("background_unchecked", "배경 경로가 불가능하다는 근거가 없어 화면을 빌리지 않았다 — 현재 컨트롤을 다시 읽어라");
}

void restoreOwner(platform::Json& reply) {
  const State& s = state();
  // A foreground step gives the screen back its own way, and nothing delivered moved no focus.
  if (Screen::state().entered || s.delivery == NOT_SENT || !s.owner) return;
  platform::Platform& p = platform::current();
  const std::optional<platform::RunningApp> owner = p.workspace.application(s.owner->pid);
  if (!owner || owner->terminated) return;
  const std::optional<platform::RunningApp> front = p.workspace.frontmostApplication();
  if (!front || front->pid == owner->pid) return;
  // Only a front the input itself brought forward is taken back, never one the user chose.
  const auto observedApp = reply.find("observedApp");
  const std::optional<std::string> observed =
      observedApp != reply.end() ? str(*observedApp, "bundle") : std::nullopt;
  if (front->bundleId != str(s.request, "bundle") && front->bundleId != observed) return;
  if (Background::locked()) return;
  const Pointer::Hands now = Pointer::handsNow();
  if (now.down) return;
  if (now.clicks != s.ownerInput.clicks) return;
  const uint64_t modifiers = p.inputState.modifierFlags(platform::input::SourceState::kHidSystem);
  if (modifiers & (platform::input::kCommand | platform::input::kControl)) return;
  if (Activity::switched(s.readStart)) return;
  reply["focusRestored"] = AXAttr::set(p.ax.applicationElement(owner->pid), "AXFrontmost", true);
}

void annotate(platform::Json& reply, bool failed) {
  State& s = state();
  if (!failed && s.methodKey) remember(s, reply);
  if (s.action.empty()) return;
  reply["actionId"] = s.action;
  reply["observation"] = s.observation;
  reply["delivery"] = failed && s.delivery == SENT ? std::string(MAYBE_SENT) : s.delivery;
  if (failed) reply["uncertain"] = s.delivery != NOT_SENT;
  if (s.reason) reply["backgroundReason"] = *s.reason;
  if (s.control) reply["control"] = *s.control;
}

}  // namespace tavrin::ControlPolicy
