// Menu and pop-up choices. One choice is reported twice, by the mouse-up on the item and by the
// application's notice; a choice made by a shortcut the key handling already recorded becomes a
// patch on that key step instead of a step of its own.
#include <algorithm>

#include "main/Text.h"
#include "main/Watch.h"

namespace tavrin::Watch {

namespace {

std::vector<std::string> pathOf(const Hit& hit) {
  return hit.path ? *hit.path : std::vector<std::string>{hit.name};
}

std::string joined(const std::vector<std::string>& path) {
  std::string out;
  for (const std::string& title : path) {
    if (!out.empty()) out += PATH_JOIN;
    out += title;
  }
  return out;
}

bool editKey(const std::optional<std::string>& shortcut) {
  return shortcut && std::find(std::begin(EDIT_MENU_KEYS), std::end(EDIT_MENU_KEYS), *shortcut) !=
                         std::end(EDIT_MENU_KEYS);
}

// The shortcut key step this choice belongs to; cleared once joined.
bool joinShortcut(const Hit& hit, bool notice) {
  State& s = state();
  if (!s.lastShortcut || !hit.shortcut) return false;
  const double age = span(s.lastShortcut->time, now());
  const bool same = *hit.shortcut == s.lastShortcut->key && age < SHORTCUT_JOIN;
  if (!same && !(notice && age < NOTICE_JOIN)) return false;
  const std::vector<std::string> path = pathOf(hit);
  emit({{"ev", "patch"}, {"n", s.lastShortcut->n}, {"path", path}, {"menu", joined(path)}});
  s.lastShortcut.reset();
  return true;
}

void pick(const Hit& hit) {
  State& s = state();
  std::optional<Hit> button;
  if (s.popup) button = s.popup->first;
  s.popup.reset();
  platform::Json record = {{"do", "pick"}, {"value", hit.name}};
  if (button) {
    record["label"] = button->label();
    record["role"] = roleName(button->role, button->sub);
    if (!button->name.empty()) record["name"] = oneLine(button->name, NAME_CHARS);
    step(std::move(record), button);
    return;
  }
  if (hit.ownerLabel) record["label"] = *hit.ownerLabel;
  step(std::move(record), hit);
}

}  // namespace

void choose(const Hit& hit, bool notice, const std::optional<Frames::Frame>& pre,
            const std::optional<Point>& point) {
  State& s = state();
  if (notice && s.editing && editKey(hit.shortcut)) return;
  if (s.chosen && s.chosen->title == hit.name && span(s.chosen->time, now()) < SAME_CHOICE) return;
  s.chosen = Chosen{hit.name, now()};
  if (joinShortcut(hit, notice)) return;
  flush(false, true);
  if (hit.owner == "popup") {
    pick(hit);
    return;
  }
  s.popup.reset();
  const std::vector<std::string> path = pathOf(hit);
  platform::Json record = {{"do", "menu"}, {"path", path}, {"label", joined(path)}};
  if (hit.shortcut) record["key"] = *hit.shortcut;
  if (hit.owner == "context") record["context"] = true;
  if (hit.owner == "button" && hit.ownerLabel) record["from"] = *hit.ownerLabel;
  const int64_t n = step(std::move(record), hit);
  s.lastMenu = MenuStep{n, hit.shortcut, now()};
  if (!point) return;
  Frames::Mark mark;
  mark.kind = Frames::Mark::Kind::kClick;
  mark.point = *point;
  mark.number = n;
  pictures(n, pre, std::nullopt, {mark}, point, std::nullopt, {}, false);
}

}  // namespace tavrin::Watch
