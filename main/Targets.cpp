#include "main/Targets.h"

#include <algorithm>
#include <string>

#include "main/AXAttr.h"
#include "main/Background.h"
#include "main/Fail.h"
#include "main/Load.h"
#include "main/Request.h"
#include "main/Sharing.h"
#include "main/Shot.h"
#include "main/Text.h"
#include "platform/Characters.h"
#include "platform/Platform.h"
#include "platform/Utf8.h"

namespace tavrin::Targets {

using platform::RunningApp;

namespace {

bool contains(const std::vector<Element>& list, const Element& element) {
  return std::find(list.begin(), list.end(), element) != list.end();
}

void dropTerminated(std::vector<RunningApp>& apps) {
  std::erase_if(apps, [](const RunningApp& a) { return a.terminated; });
}

// Keeps processes that still run, once the table has grown past its bound.
void prune(std::map<pid_t, std::map<uint32_t, Element>>& known) {
  if (known.size() <= KNOWN_PROCESSES) return;
  std::erase_if(known, [](const auto& entry) {
    if (entry.first < 1) return true;
    const std::optional<RunningApp> app = byPid(entry.first);
    return !app || app->terminated;
  });
}

std::string notFound(const std::string& wanted, const std::vector<std::string>& titles) {
  std::string message = "「" + wanted + "」이 든 창이 없다 — 지금 창: ";
  if (titles.empty()) return message + "(없음)";
  // The applications' titles, as many and as long as they come: the list is quoted as an excerpt.
  platform::CappedText listed(platform::kExcerptBytes);
  for (size_t i = 0; i < titles.size() && listed.whole(); ++i) {
    if (i) listed.put(" · ");
    listed.put("「");
    listed.put(titles[i]);
    listed.put("」");
  }
  return message + platform::excerpt(listed.text());
}

}  // namespace

State& state() {
  static State s;
  return s;
}

std::vector<RunningApp> listed() {
  platform::Platform& p = platform::current();
  p.runtime.currentLoop().runOnce({.seconds = 0, .returnAfterSourceHandled = true});
  std::vector<RunningApp> apps = p.workspace.runningApplications();
  dropTerminated(apps);
  return apps;
}

std::vector<RunningApp> running(const Target& target) {
  std::vector<RunningApp> apps = platform::current().workspace.runningApplications(target.bundle);
  dropTerminated(apps);
  if (!apps.empty()) return apps;
  // The workspace's own list may know an application that has only just started.
  apps = listed();
  std::erase_if(apps, [&](const RunningApp& a) { return a.bundleId != target.bundle; });
  return apps;
}

std::optional<RunningApp> byPid(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  if (std::optional<RunningApp> app = platform::current().workspace.application(pid)) return app;
  for (RunningApp& app : listed()) {
    if (app.pid == pid) return std::move(app);
  }
  return std::nullopt;
}

App app(const Target& target) {
  std::vector<RunningApp> instances = running(target);
  if (instances.empty()) throw Fail("not_running", "앱이 실행 중이 아니다 — app.launch 로 켜라");
  auto chosen =
      std::find_if(instances.begin(), instances.end(), [](const RunningApp& a) { return a.active; });
  if (chosen == instances.end()) chosen = instances.begin();
  platform::ax::Accessibility& ax = platform::current().ax;
  const Element element = ax.applicationElement(chosen->pid);
  ax.setMessagingTimeout(element, MESSAGING_TIMEOUT);
  prepare(target, element);
  return App{std::move(*chosen), element};
}

void prepare(const Target&, const Element& element) {
  const std::optional<pid_t> pid = AXAttr::pid(element);
  if (!pid) return;
  std::map<pid_t, bool>& chromium = state().chromium;
  auto entry = chromium.find(*pid);
  if (entry == chromium.end()) {
    entry = chromium.emplace(*pid, AXAttr::settable(element, "AXManualAccessibility")).first;
  }
  // Written again on every resolution rather than trusted to stay on.
  if (entry->second) AXAttr::set(element, "AXManualAccessibility", platform::ax::Value(true));
}

bool isChromium(const Target& target) {
  std::optional<pid_t> pid;
  try {
    pid = app(target).running.pid;
  } catch (const Fail&) {
    return false;
  }
  const auto entry = state().chromium.find(*pid);
  return entry != state().chromium.end() && entry->second;
}

bool isSharingIndicator(const Element& window) {
  const std::vector<Element> children = AXAttr::elements(window, "AXChildren");
  return children.size() == 1 && AXAttr::string(children.front(), "AXTitle") == SHARING_BUTTON;
}

std::vector<Element> windows(const Element& application) {
  std::vector<Element> reported = AXAttr::elements(application, "AXWindows");
  std::erase_if(reported, isSharingIndicator);
  const pid_t pid = AXAttr::pid(application).value_or(0);
  if (pid <= 0) return reported;

  State& s = state();
  std::map<uint32_t, Element> remembered;
  std::vector<Element> result = reported;
  if (auto known = s.knownWindows.find(pid); known != s.knownWindows.end()) {
    // A copy: the checks below may turn the run loop, whose blocks may come back to this table.
    const std::map<uint32_t, Element> before = known->second;
    for (const auto& [number, window] : before) {
      if (contains(reported, window)) continue;
      if (Shot::windowID(window) == number && Background::onOtherDesktop(pid, window, number)) {
        remembered[number] = window;
        result.push_back(window);
      }
    }
  }
  for (const Element& window : reported) {
    if (const std::optional<uint32_t> number = Shot::windowID(window)) remembered[*number] = window;
  }
  s.knownWindows[pid] = std::move(remembered);
  prune(s.knownWindows);
  return result;
}

std::optional<Element> windowOf(const Element& element) {
  if (AXAttr::string(element, "AXRole") == "AXWindow") return element;
  if (std::optional<Element> window = AXAttr::element(element, "AXWindow")) return window;
  return AXAttr::element(element, "AXTopLevelUIElement");
}

std::optional<Element> pickMaybe(const Target& target, const platform::Json& request) {
  const App found = app(target);
  const std::vector<Element> all = windows(found.element);
  const std::string wanted(trimSpaces(str(request, "window").value_or("")));
  if (!wanted.empty()) {
    std::vector<std::string> titles;
    std::vector<std::string> keys;
    for (const Element& window : all) {
      titles.push_back(AXAttr::string(window, "AXTitle").value_or(""));
      keys.push_back(caseless(titles.back()));
    }
    const std::string key = caseless(wanted);
    auto match = std::find(keys.begin(), keys.end(), key);
    if (match == keys.end()) {
      match = std::find_if(keys.begin(), keys.end(),
                           [&](const std::string& k) { return k.find(key) != std::string::npos; });
    }
    if (match == keys.end()) throw Fail("not_found", notFound(wanted, titles));
    const Element& window = all[size_t(match - keys.begin())];
    Sharing::observe(window);
    return window;
  }

  std::vector<Element> unminimised;
  for (const Element& window : all) {
    if (AXAttr::boolValue(window, "AXMinimized") != true) unminimised.push_back(window);
  }
  std::optional<Element> chosen;
  for (const char* attribute : {"AXFocusedWindow", "AXMainWindow"}) {
    const std::optional<Element> window = AXAttr::element(found.element, attribute);
    if (window && contains(unminimised, *window)) {
      chosen = window;
      break;
    }
  }
  if (!chosen && !unminimised.empty()) chosen = unminimised.front();
  if (!chosen && !all.empty()) chosen = all.front();
  if (chosen) Sharing::observe(*chosen);
  return chosen;
}

Element pick(const Target& target, const platform::Json& request) {
  std::optional<Element> window = pickMaybe(target, request);
  if (!window) {
    throw Fail("no_window", "앞에 열린 창이 없다 — app.launch 로 띄우거나 app.inspect 로 창을 봐라");
  }
  return *window;
}

std::optional<std::string> location(const Target& target) {
  const std::vector<RunningApp> instances = running(target);
  if (!instances.empty() && instances.front().bundlePath) return instances.front().bundlePath;
  return platform::current().opening.applicationPath(target.bundle);
}

platform::Json capabilities(const Target& target) {
  platform::Bundles& bundles = platform::current().bundles;
  const std::optional<std::string> path = location(target);
  if (!path) return platform::Json::object();
  const std::optional<platform::Bundle> bundle = bundles.open(*path);
  if (!bundle) return platform::Json::object();

  bool dictionary = false;
  for (const std::string& name : bundles.resourceNames(*bundle)) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.compare(dot + 1, std::string::npos, "sdef") == 0) {
      dictionary = true;
      break;
    }
  }
  if (!dictionary) {
    const platform::Json& info = bundle->info;
    const platform::Json* named = nullptr;
    for (const char* key : {"OSAScriptingDefinition", "NSScriptingDefinition"}) {
      if (auto it = info.find(key); it != info.end()) {
        named = &*it;
        break;
      }
    }
    // Only whether the named file is there counts; it is never read.
    if (named && named->is_string()) dictionary = bundles.resourceExists(*bundle, named->get<std::string>());
  }

  bool shortcuts = false;
  if (const std::optional<std::string> data =
          bundles.readResource(*bundle, std::string(SHORTCUTS_FILE), SHORTCUTS_LIMIT)) {
    const platform::JsonParse parsed = platform::parseJson(*data);
    if (parsed.value && parsed.value->is_object()) {
      const auto actions = parsed.value->find("actions");
      shortcuts = actions != parsed.value->end() && actions->is_object() && !actions->empty();
    }
  }
  return {{"scriptingDictionary", dictionary}, {"shortcuts", shortcuts}};
}

platform::Json find(const Target& target, bool activity) {
  platform::Platform& p = platform::current();
  platform::Json caps = capabilities(target);
  const std::vector<RunningApp> instances = running(target);
  platform::Json reply = {{"running", !instances.empty()},
                          {"processes", instances.size()},
                          {"windows", platform::Json::array()},
                          {"capabilities", std::move(caps)}};
  if (instances.empty()) {
    reply["trusted"] = p.ax.isProcessTrusted();
    return reply;
  }
  if (!p.ax.isProcessTrusted()) {
    reply["trusted"] = false;
    reply["front"] = std::any_of(instances.begin(), instances.end(), [](const RunningApp& a) { return a.active; });
    return reply;
  }
  const App chosen = app(target);
  const std::optional<Element> focused = AXAttr::element(chosen.element, "AXFocusedWindow");
  static constexpr std::string_view NAMES[] = {"AXTitle", "AXMinimized", "AXSubrole", "AXMain"};
  platform::Json list = platform::Json::array();
  for (const Element& window : windows(chosen.element)) {
    const AXAttr::Values values = AXAttr::many(window, NAMES);
    auto truth = [&](size_t position) {
      const platform::ax::Value* v = values[position];
      return v && AXAttr::truth(*v) == true;
    };
    const std::optional<uint32_t> number = Shot::windowID(window);
    list.push_back({{"title", clean(AXAttr::textOf(values[AXAttr::position(NAMES, "AXTitle")]))},
                    {"minimized", truth(AXAttr::position(NAMES, "AXMinimized"))},
                    {"main", truth(AXAttr::position(NAMES, "AXMain"))},
                    {"kind", AXAttr::textOf(values[AXAttr::position(NAMES, "AXSubrole")])},
                    {"front", chosen.running.active && focused && *focused == window},
                    {"onCurrentDesktop", number && Background::onScreen(*number)}});
  }
  reply["windows"] = std::move(list);
  reply["hidden"] = chosen.running.hidden;
  reply["front"] = chosen.running.active;
  reply["trusted"] = true;
  reply["launched"] = chosen.running.finishedLaunching;
  if (activity) {
    reply["activity"] = Load::of(instances);
    reply["memory"] = Load::pressure();
  }
  return reply;
}

}  // namespace tavrin::Targets
