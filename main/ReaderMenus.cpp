// The application's menus, read through accessibility without opening any of them on screen: one
// menu as control lines with refs, or every leaf item as a path with its key combination.
#include <string>
#include <vector>

#include "main/Actions.h"
#include "main/Fail.h"
#include "main/Reader.h"
#include "main/Targets.h"
#include "main/Text.h"
#include "main/Watch.h"
#include "platform/Platform.h"

namespace tavrin::Reader {

using platform::Json;
using Values = AXAttr::Values;

namespace {

// What a menu listing reads of each item, and the inventory of all menus. Both begin alike, so
// the title, the enabled state and the children are read at the same positions.
constexpr std::string_view LISTED[] = {
    "AXRole",    "AXTitle", "AXEnabled", "AXMenuItemMarkChar", "AXMenuItemCmdChar", "AXMenuItemCmdModifiers",
    "AXChildren"};
constexpr std::string_view INVENTORIED[] = {"AXRole",
                                            "AXTitle",
                                            "AXEnabled",
                                            "AXMenuItemCmdChar",
                                            "AXMenuItemCmdModifiers",
                                            "AXMenuItemCmdVirtualKey",
                                            "AXChildren"};
constexpr size_t ITEM_TITLE = AXAttr::position(LISTED, "AXTitle");
constexpr size_t ITEM_ENABLED = AXAttr::position(LISTED, "AXEnabled");
constexpr size_t ITEM_CHILDREN = AXAttr::position(LISTED, "AXChildren");
static_assert(ITEM_TITLE == AXAttr::position(INVENTORIED, "AXTitle") &&
              ITEM_ENABLED == AXAttr::position(INVENTORIED, "AXEnabled") &&
              ITEM_CHILDREN == AXAttr::position(INVENTORIED, "AXChildren"));

constexpr std::string_view NO_MENU_BAR = "이 앱은 메뉴 막대를 내놓지 않는다";
constexpr std::string_view PATH_SEPARATORS[] = {"›", ">", "/"};
// Titles a failure names of one menu level.
constexpr size_t TITLES_SHOWN = 30;
constexpr size_t TITLE_LIMIT = 60;
// The inventory of all menus: entries, seconds, and the depth of the menus it still enters.
constexpr size_t ENTRIES_MAX = 2000;
constexpr double INVENTORY_SECONDS = 8;
constexpr int DEPTH_MAX = 3;

std::string titleIn(const Values& values) {
  return cleaned(values[ITEM_TITLE]);
}

// An item that reports itself disabled; one that cannot say is taken as enabled.
bool disabled(const Values& values) {
  const platform::ax::Value* v = values[ITEM_ENABLED];
  return v && AXAttr::truth(*v) == false;
}

// The first child that is a menu, reading roles only until it is found.
std::optional<Element> submenuAmong(const std::vector<Element>& children) {
  for (const Element& child : children) {
    if (AXAttr::string(child, "AXRole") == "AXMenu") return child;
  }
  return std::nullopt;
}

std::optional<Element> submenuIn(const Values& values) {
  return submenuAmong(Actions::elementList(values[ITEM_CHILDREN]));
}

// The names of a menu path; none for the menu bar itself.
std::vector<std::string> names(std::string_view path) {
  std::vector<std::string> out;
  std::string_view rest = path;
  while (true) {
    size_t at = std::string_view::npos, width = 0;
    for (std::string_view separator : PATH_SEPARATORS) {
      const size_t found = rest.find(separator);
      if (found < at) {
        at = found;
        width = separator.size();
      }
    }
    const std::string_view name = trimSpaces(rest.substr(0, at));
    if (!name.empty()) out.emplace_back(name);
    if (at == std::string_view::npos) return out;
    rest.remove_prefix(at + width);
  }
}

// Every leaf item of the application's menus within the entry and time bounds.
class Inventory {
 public:
  explicit Inventory(double deadline) : deadline_(deadline) {}

  void visit(const std::vector<Element>& items, const std::vector<std::string>& path, int depth) {
    for (const Element& item : items) {
      // Tested before every item, so a spent bound ends every visit that is still open.
      if (spent()) return;
      const Values values = AXAttr::many(item, INVENTORIED);
      const std::string title = titleIn(values);
      if (title.empty()) continue;
      std::vector<std::string> itemPath = path;
      itemPath.push_back(title);
      if (const std::optional<Element> submenu = submenuIn(values)) {
        // The services menu lists other applications' commands, and deep menus are rarely wanted.
        if (depth > DEPTH_MAX || title == "서비스" || title == "Services") continue;
        visit(AXAttr::elements(*submenu, "AXChildren"), itemPath, depth + 1);
        continue;
      }
      Json entry = {{"path", join(itemPath, " › ")}};
      const MenuKey key{values[AXAttr::position(INVENTORIED, "AXMenuItemCmdChar")],
                        values[AXAttr::position(INVENTORIED, "AXMenuItemCmdModifiers")],
                        values[AXAttr::position(INVENTORIED, "AXMenuItemCmdVirtualKey")]};
      if (std::optional<std::string> name = Watch::shortcutName(key)) entry["key"] = *name;
      if (disabled(values)) entry["off"] = true;
      entries_.push_back(std::move(entry));
    }
  }

  bool late() const { return platform::current().runtime.uptime() > deadline_; }
  bool full() const { return entries_.size() >= ENTRIES_MAX; }
  Json take() { return std::move(entries_); }

 private:
  bool spent() const { return entries_.size() > ENTRIES_MAX - 1 || late(); }

  double deadline_;
  Json entries_ = Json::array();
};

}  // namespace

std::string shortcut(const MenuKey& key) {
  const std::string character = AXAttr::textOf(key.character);
  if (character.empty() || character == std::string_view("\0", 1)) return {};
  const platform::ax::Value* mask = key.modifiers;
  const int64_t bits = mask ? AXAttr::integer(*mask).value_or(0) : 0;
  std::string symbols;
  if (bits & Watch::MENU_CONTROL) symbols += "⌃";
  if (bits & Watch::MENU_OPTION) symbols += "⌥";
  if (bits & Watch::MENU_SHIFT) symbols += "⇧";
  if (!(bits & Watch::MENU_NO_COMMAND)) symbols += "⌘";
  return symbols + upper(character);
}

Json readMenu(const Target& target, const Element& application, std::string_view path) {
  const std::optional<Element> bar = AXAttr::element(application, "AXMenuBar");
  if (!bar) throw Fail("not_found", std::string(NO_MENU_BAR));
  Refs& table = refs(target);
  const std::vector<std::string> wanted = names(path);
  std::vector<Element> level = AXAttr::elements(*bar, "AXChildren");
  std::vector<std::string> entered;
  for (const std::string& name : wanted) {
    std::vector<std::pair<Element, std::string>> titled;
    for (const Element& item : level) {
      std::string title = clean(AXAttr::string(item, "AXTitle"));
      if (!title.empty()) titled.emplace_back(item, std::move(title));
    }
    const std::string key = lower(name);
    const std::pair<Element, std::string>* picked = nullptr;
    for (const auto& entry : titled) {
      if (lower(entry.second) == key) {
        picked = &entry;
        break;
      }
    }
    for (size_t i = 0; !picked && i < titled.size(); ++i) {
      if (lower(titled[i].second).find(key) != std::string::npos) picked = &titled[i];
    }
    if (!picked) {
      std::vector<std::string> shown;
      for (size_t i = 0; i < titled.size() && i < TITLES_SHOWN; ++i) shown.push_back("「" + titled[i].second + "」");
      throw Fail("not_found", "「" + name + "」 메뉴가 없다 — 지금 있는 것: " + join(shown, " · "));
    }
    const std::optional<Element> submenu = submenuAmong(AXAttr::elements(picked->first, "AXChildren"));
    if (!submenu) {
      throw Fail("not_found",
                 "「" + picked->second + "」 은 하위 메뉴가 없다 — 그 표를 app.click 으로 누르는 항목이다");
    }
    entered.push_back(picked->second);
    level = AXAttr::elements(*submenu, "AXChildren");
  }

  Json controls = Json::array();
  for (const Element& item : level) {
    const Values values = AXAttr::many(item, LISTED);
    const std::string title = titleIn(values);
    if (title.empty()) continue;
    std::string line = "[";
    line += table.id(item);
    line += "] 메뉴 「" + oneLine(title, TITLE_LIMIT) + "」";
    if (submenuIn(values)) line += " ›";
    const MenuKey key{values[AXAttr::position(LISTED, "AXMenuItemCmdChar")],
                      values[AXAttr::position(LISTED, "AXMenuItemCmdModifiers")]};
    if (const std::string keys = shortcut(key); !keys.empty()) line += " " + keys;
    std::vector<std::string> words;
    if (disabled(values)) words.emplace_back("사용 불가");
    if (const platform::ax::Value* mark = values[AXAttr::position(LISTED, "AXMenuItemMarkChar")]) {
      if (!AXAttr::text(*mark).value_or("").empty()) words.emplace_back("켜짐");
    }
    if (!words.empty()) line += " (" + join(words, " · ") + ")";
    controls.push_back(std::move(line));
  }
  const size_t count = controls.size();
  return Json{
      {"via", "ax-menu"},
      {"menu", wanted.empty() ? std::string("메뉴 막대") : join(entered, " › ")},
      {"text", ""},
      {"controls", std::move(controls)},
      {"cut", false},
      {"elements", count},
      {"note", wanted.empty() ? "맨 위 메뉴다 — menu 에 이름을 주면 그 메뉴의 항목을 읽는다(「파일 › 내보내기」 처럼 길도 된다)"
                              : "› 는 하위 메뉴가 있는 항목 — menu 에 길을 이어 읽는다. 표를 app.click 으로 누르면 앱을 "
                                "앞으로 가져와 그 명령을 한다(단축키가 있으면 app.key 가 더 단단하다). 앱이 맨 앞이 "
                                "아니면 창에 걸린 항목이 사용 불가로 보일 수 있다"},
  };
}

Json allMenus(const Target& target, const Element& application) {
  const std::optional<Element> bar = AXAttr::element(application, "AXMenuBar");
  if (!bar) return Json{{"menus", Json::array()}, {"note", NO_MENU_BAR}};
  Inventory inventory(platform::current().runtime.uptime() + INVENTORY_SECONDS);
  const std::vector<Element> tops = AXAttr::elements(*bar, "AXChildren");
  // The leftmost menu is the system's own, the same in every application.
  for (size_t i = 1; i < tops.size(); ++i) {
    const std::string title = clean(AXAttr::string(tops[i], "AXTitle"));
    if (title.empty()) continue;
    const std::optional<Element> submenu = submenuAmong(AXAttr::elements(tops[i], "AXChildren"));
    if (!submenu) continue;
    inventory.visit(AXAttr::elements(*submenu, "AXChildren"), {title}, 1);
  }
  const bool cut = inventory.late() || inventory.full();
  Json reply = {{"menus", inventory.take()}};
  try {
    if (std::optional<std::string> bundle = Targets::app(target).running.bundlePath) reply["path"] = *bundle;
  } catch (const Fail&) {
    // The application may have quit meanwhile; the menus read stand without its path.
  }
  if (cut) reply["cut"] = true;
  return reply;
}

}  // namespace tavrin::Reader
