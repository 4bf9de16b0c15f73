// The after-snapshot, which waits a little for the application to react, and the change report
// that tells the assistant what an input did.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "main/Actions.h"
#include "main/Background.h"
#include "main/ControlPolicy.h"
#include "platform/Platform.h"

namespace tavrin::Actions {

namespace ax = platform::ax;
using platform::Json;

namespace {

bool listed(const std::vector<std::string>& titles, const std::string& title) {
  return std::find(titles.begin(), titles.end(), title) != titles.end();
}

}  // namespace

Snap snapAfter(const Target& target, const ax::Element& element, const Snap& before, bool content) {
  platform::Runtime& runtime = platform::current().runtime;
  Snap after = snap(target, element, content);
  // A window that closes as its successor opens leaves a moment with none at all.
  if (!before.windows.empty() && after.windows.empty()) {
    runtime.sleep(AFTER_POLL);
    after = snap(target, element, content);
  }
  if (!content) return after;
  const double deadline = runtime.uptime() + AFTER_WAIT;
  for (;;) {
    if (ControlPolicy::state().delivery == ControlPolicy::NOT_SENT) return after;
    if (runtime.uptime() >= deadline) return after;
    const Json report = changes(before, after);
    if (report["changed"] == true || report.contains("observedApp")) return after;
    runtime.sleep(AFTER_POLL);
    if (Background::locked()) return after;
    after = snap(target, element, true);
  }
}

Json changes(const Snap& before, const Snap& after) {
  std::vector<std::string> lines;
  std::set<std::string> retitledFrom;
  std::set<std::string> retitledTo;
  // A window keeps its element across a rename, so a retitle is one line, not a close and an open.
  for (size_t m = 0; m < before.elems.size(); ++m) {
    const auto found = std::find(after.elems.begin(), after.elems.end(), before.elems[m]);
    if (found == after.elems.end()) continue;
    const size_t i = size_t(found - after.elems.begin());
    if (m >= before.windows.size() || i >= after.windows.size()) continue;
    const std::string& from = before.windows[m];
    const std::string& to = after.windows[i];
    if (from == to) continue;
    lines.push_back("창 이름 「" + from + "」 → 「" + to + "」");
    retitledFrom.insert(from);
    retitledTo.insert(to);
  }
  for (const std::string& title : after.windows) {
    if (!listed(before.windows, title) && !retitledTo.contains(title)) lines.push_back("창 열림 「" + title + "」");
  }
  for (const std::string& title : before.windows) {
    if (!listed(after.windows, title) && !retitledFrom.contains(title)) lines.push_back("창 닫힘 「" + title + "」");
  }
  // Sets iterate in title order, so the same change always reads the same.
  for (const std::string& title : after.minimized) {
    if (!before.minimized.contains(title) && listed(after.windows, title)) {
      lines.push_back("창 최소화 「" + title + "」");
    }
  }
  for (const std::string& title : before.minimized) {
    if (!after.minimized.contains(title) && listed(after.windows, title)) {
      lines.push_back("창 펼침 「" + title + "」");
    }
  }
  if (before.focus != after.focus && !after.focus.empty()) lines.push_back("포커스 → " + after.focus);
  if (before.menus != after.menus) lines.push_back("열린 메뉴가 바뀌었다");

  Json report = Json::object();
  if (lines.empty() && before.sig != after.sig) lines.push_back("창 안의 모습이 바뀌었다");
  if (lines.empty()) {
    report["changed"] = false;
  } else {
    report["changed"] = true;
    report["after"] = lines;
  }
  report["menus"] = after.menuItems;
  if (after.front && after.front->pid != after.pid &&
      (!before.front || before.front->pid != after.front->pid || before.front->id != after.front->id)) {
    const bool samePid = before.front && before.front->pid == after.front->pid;
    report["observedApp"] = {{"app", after.front->app},
                             {"bundle", after.front->bundle},
                             {"window", after.front->title},
                             {"reason", samePid ? "window_changed" : "front_changed"}};
  }
  if (!after.focusSig.empty()) report["focusSig"] = after.focusSig;
  return report;
}

}  // namespace tavrin::Actions
