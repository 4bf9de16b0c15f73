#include "main/Sign.h"

#include <deque>
#include <utility>

#include "main/AXAttr.h"
#include "main/Fail.h"
#include "main/Request.h"
#include "main/Targets.h"
#include "platform/Platform.h"

namespace tavrin::Sign {

namespace {

[[noreturn]] void noField() {
  throw Fail("no_field", "이 창에서 비밀번호 칸을 못 찾았다 — 로그인 화면인지 app.read 로 보고 다시 하라");
}

// The signature of one process against the request's team; returns its facts.
Facts verify(pid_t pid, const std::optional<std::string>& localizedName, const std::string& team) {
  Facts facts = of(pid);
  const std::string name = localizedName.value_or("그 앱");
  if (!facts.valid) throw Fail("signer", name + "의 서명이 유효하지 않다 — 금고의 로그인을 넣지 않는다");
  if (!team.empty() && facts.team != team) {
    throw Fail("signer", name + "의 서명(" + facts.team.value_or("없음") + ")이 저장한 앱의 서명(" + team +
                             ")과 다르다 — 넣지 않는다");
  }
  return facts;
}

}  // namespace

Facts of(pid_t pid) {
  platform::CodeSigning& signing = platform::current().signing;
  Facts facts;
  const std::optional<platform::GuestCode> code = signing.guest(pid);
  if (!code) return facts;
  facts.valid = signing.checkValidity(*code);
  const std::optional<platform::StaticCode> onDisk = signing.staticCode(*code);
  if (!onDisk) return facts;
  const std::optional<platform::SigningInformation> info = signing.signingInformation(*onDisk);
  if (!info || !info->dictionary) return facts;
  if (info->teamIdentifier && info->teamIdentifier->is_string()) {
    facts.team = info->teamIdentifier->get<std::string>();
  }
  if (info->certificates && !info->certificates->empty()) {
    facts.name = signing.subjectSummary(info->certificates->front());
  }
  return facts;
}

std::optional<Element> secureField(const Element& window) {
  std::deque<std::pair<Element, int>> queue{{window, 0}};
  for (int count = 0; !queue.empty() && count < FIELD_BUDGET; ++count) {
    const auto [element, depth] = queue.front();
    queue.pop_front();
    if (AXAttr::string(element, "AXSubrole") == SECURE) return element;
    if (depth < FIELD_DEPTH) {
      // Only members that are elements: a list of anything else names no child.
      for (const Element& child : AXAttr::elements(element, "AXChildren")) queue.emplace_back(child, depth + 1);
    }
  }
  return std::nullopt;
}

Secure check(const Target& target, const Element& window, const std::optional<Element>& element,
             const platform::Json& request) {
  const Targets::App app = Targets::app(target);
  const std::string team = str(request, "team").value_or("");
  const Facts facts = verify(app.running.pid, app.running.name, team);
  const std::optional<Element> field = element ? element : secureField(window);
  if (!field || AXAttr::string(*field, "AXSubrole") != SECURE) noField();
  // Refs are kept per bundle, not per process: a field of another instance of the same bundle must
  // answer for its own signature before the secret goes to it.
  const std::optional<pid_t> owner = AXAttr::pid(*field);
  if (!owner) noField();
  if (*owner != app.running.pid) {
    const std::optional<platform::RunningApp> other = Targets::byPid(*owner);
    if (!other) noField();
    const Facts own = verify(*owner, other->name, team);
    return Secure{*field, {{"team", own.team.value_or("")}, {"signer", own.name.value_or("")}}};
  }
  return Secure{*field, {{"team", facts.team.value_or("")}, {"signer", facts.name.value_or("")}}};
}

platform::Json signer(const Target& target) {
  const std::vector<platform::RunningApp> instances = Targets::running(target);
  if (instances.empty()) throw Fail("not_running", "앱이 실행 중이 아니다");
  const platform::RunningApp& first = instances.front();
  const Facts facts = of(first.pid);
  return {{"team", facts.team.value_or("")},
          {"signer", facts.name.value_or("")},
          {"valid", facts.valid},
          {"name", first.name.value_or("")}};
}

}  // namespace tavrin::Sign
