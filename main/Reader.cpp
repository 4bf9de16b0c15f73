// The reader's tables (refs, row memos), its role tables and label lookup, and the op "read"
// around the walk.
#include "main/Reader.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "main/Actions.h"
#include "main/Fail.h"
#include "main/Ocr.h"
#include "main/Request.h"
#include "main/Sharing.h"
#include "main/Shot.h"
#include "main/Targets.h"
#include "main/Text.h"
#include "platform/Platform.h"

namespace tavrin::Reader {

using platform::Json;

namespace {

constexpr NameTable UNNAMED_ROLES({"AXButton", "AXMenuButton", "AXLink"});
// Labels that name no button in particular, compared cleaned and lower-cased.
constexpr std::string_view GENERIC_LABELS[] = {"", "버튼", "단추", "button", "링크", "link", "menu button", "메뉴 버튼"};
// Roles a label lookup prefers among equally good matches.
constexpr NameTable PREFERRED({"AXButton", "AXMenuButton", "AXMenuItem", "AXLink", "AXCheckBox",
                               "AXRadioButton", "AXPopUpButton"});
constexpr auto WINDOW_BUTTON_SUBROLES =
    NameTable<std::size(WINDOW_BUTTONS)>::of(WINDOW_BUTTONS, [](const WindowButton& b) { return b.subrole; });

constexpr double DEFAULT_FIND_BUDGET = 10;

// Waiting for a Chromium-based window to fill: windows this small may still be filling.
constexpr int64_t SETTLE_BELOW = 60;
constexpr double SETTLE_STEP = 0.4;
// Steps of waiting after which a window that has not grown is taken as it is, and the most.
constexpr int SETTLE_QUIET_STEPS = 3;
constexpr int SETTLE_MAX_STEPS = 6;

constexpr std::string_view MINIMIZED_NOTE =
    "이 창은 최소화돼 있다 — 앱에 따라(Electron · Chromium) 최소화된 창은 글이 안 읽힌다. 비었으면 app.launch 로 "
    "띄운 뒤 다시 읽어라";
constexpr std::string_view NO_SCREEN_NOTE = "화면 기록 허락이 있으면 접근성에서 빠진 글자를 화면에서 확인할 수 있다";
constexpr std::string_view INPUT_HEAD = "[입력칸";

// Growth that counts as filling: more than a twentieth and two elements.
int64_t grownPast(int64_t elements) {
  return elements + elements / 20 + 2;
}

int64_t elementsOf(const Json& listing) {
  const auto it = listing.find("elements");
  return it != listing.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

// Walks again while a sparse Chromium-based window grows, and keeps the last listing.
void settle(const Target& target, const Element& window, const Opts& opts, Json& listing) {
  if (opts.within || elementsOf(listing) >= SETTLE_BELOW || !Targets::isChromium(target)) return;
  platform::Runtime& runtime = platform::current().runtime;
  int64_t bound = grownPast(elementsOf(listing));
  bool grew = false;
  // Whole steps rather than summed seconds, so that three steps are exactly the quiet time.
  for (int waited = 0;;) {
    runtime.sleep(SETTLE_STEP);
    listing = walk(target, window, Opts{.find = opts.find}).listing;
    const int64_t m = elementsOf(listing);
    if (m > bound) {
      bound = grownPast(m);
      grew = true;
    } else if (grew || waited >= SETTLE_QUIET_STEPS) {
      return;
    }
    if (++waited >= SETTLE_MAX_STEPS) return;
  }
}

}  // namespace

State& state() {
  static State s;
  return s;
}

double FIND_BUDGET() {
  std::optional<double>& budget = state().findBudget;
  if (!budget) {
    std::optional<double> given;
    if (std::optional<std::string> text = platform::current().process.env("TAVRIN_FIND_BUDGET")) {
      given = parseNumber(*text);
    }
    // "nan" is not a number of seconds. An infinite budget reads every row; a negative one only the
    // rows every find reads. The deadline stays a double, so neither overflows a clock type.
    budget = given && !std::isnan(*given) ? *given : DEFAULT_FIND_BUDGET;
  }
  return *budget;
}

bool in(std::span<const std::string_view> table, std::string_view role) {
  return std::find(table.begin(), table.end(), role) != table.end();
}

std::optional<std::string_view> windowButton(std::string_view subrole) {
  if (const std::optional<size_t> at = WINDOW_BUTTON_SUBROLES.find(subrole)) return WINDOW_BUTTONS[*at].name;
  return std::nullopt;
}

// ---- Refs ----

std::string Refs::id(const Element& element) {
  if (auto known = byHash_.find(element); known != byHash_.end()) return known->second;
  if (byId_.size() > REFS_MAX) {
    // The numbering goes on, so a ref issued before never comes to name another element.
    byId_.clear();
    byHash_.clear();
  }
  std::string ref = "e";
  ref += std::to_string(next_++);
  byId_.emplace(ref, element);
  byHash_.emplace(element, ref);
  return ref;
}

std::optional<Element> Refs::find(std::string_view ref) const {
  const auto it = byId_.find(ref);
  if (it == byId_.end()) return std::nullopt;
  return it->second;
}

Refs& refs(const Target& target) {
  return state().tables[target.key()];
}

Element element(const Target& target, std::string_view ref) {
  const std::string id = lower(bareRef(ref));
  const auto& tables = state().tables;
  const auto table = tables.find(target.key());
  const std::optional<Element> found = table == tables.end() ? std::nullopt : table->second.find(id);
  if (!found) throw Fail("stale_ref", "[" + id + "] 을 모른다 — app.read 로 다시 읽고 그 표를 써라");
  if (!AXAttr::alive(*found)) {
    throw Fail("stale_ref", "[" + id + "] 이 없어졌다(창이 닫혔거나 다시 그려졌다) — app.read 로 다시 읽어라");
  }
  return *found;
}

// ---- Row memo ----

size_t RowMemo::first(const Element& row) const {
  const uint64_t key = (uint64_t(uint32_t(row.pid)) << 40) ^ row.node;
  return size_t((key * 0x9e3779b97f4a7c15ull) >> 32) & (slots_.size() - 1);
}

const RowSeen* RowMemo::get(const Element& row) const {
  if (slots_.empty()) return nullptr;
  for (size_t i = first(row);; i = (i + 1) & (slots_.size() - 1)) {
    const Slot& slot = slots_[i];
    if (slot.at == 0) return nullptr;
    if (slot.pid == row.pid && slot.node == row.node) return &rows_[slot.at - 1];
  }
}

std::string_view RowSeen::foldedText() const {
  if (!folded) {
    if (std::string low = lower(text); low != text) {
      lowered = std::make_unique<const std::string>(std::move(low));
    }
    folded = true;
  }
  return lowered ? *lowered : text;
}

const RowSeen& RowMemo::put(const Element& row, RowSeen seen) {
  if (2 * (rows_.size() + 1) > slots_.size()) grow();
  for (size_t i = first(row);; i = (i + 1) & (slots_.size() - 1)) {
    Slot& slot = slots_[i];
    if (slot.at == 0) {
      rows_.push_back(std::move(seen));
      slot = Slot{row.pid, uint32_t(rows_.size()), row.node};
      return rows_.back();
    }
    if (slot.pid == row.pid && slot.node == row.node) {
      return rows_[slot.at - 1] = std::move(seen);
    }
  }
}

void RowMemo::grow() {
  const std::vector<Slot> old =
      std::exchange(slots_, std::vector<Slot>(std::max<size_t>(64, 2 * slots_.size())));
  for (const Slot& slot : old) {
    if (slot.at == 0) continue;
    size_t i = first(Element{slot.pid, slot.node});
    while (slots_[i].at != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = slot;
  }
}

void RowMemo::trim() {
  if (rows_.size() > ROWS_MAX) {
    rows_.clear();
    slots_.clear();
  }
}

RowMemo& memo(const Target& target) {
  return state().memos[target.key()];
}

// ---- Labels ----

bool unnamed(std::string_view role, std::string_view label) {
  return in(UNNAMED_ROLES, role) && in(GENERIC_LABELS, lower(clean(label)));
}

bool secret(std::string_view role, std::string_view subrole, bool subroleFailed) {
  return subrole == "AXSecureTextField" || (subroleFailed && in(TEXTUAL, role));
}

bool secret(const AXAttr::Values& values, size_t role, size_t subrole) {
  return secret(AXAttr::textOf(values[role]), AXAttr::textOf(values[subrole]), values.failed(subrole));
}

bool ambiguousControl(const Element& element) {
  if (windowButton(AXAttr::string(element, "AXSubrole").value_or(""))) return false;
  return unnamed(AXAttr::string(element, "AXRole").value_or(""), Actions::label(element));
}

std::string titleOf(const Element& element) {
  // The value, title and description come first, in the order they are taken.
  static constexpr std::string_view NAMES[] = {"AXValue", "AXTitle", "AXDescription", "AXRole", "AXSubrole"};
  const AXAttr::Values values = AXAttr::many(element, NAMES);
  // A password field that labels another control must not lend it its value.
  const bool hidden = secret(values, AXAttr::position(NAMES, "AXRole"), AXAttr::position(NAMES, "AXSubrole"));
  for (size_t i = hidden ? 1 : 0; i < 3; ++i) {
    std::string text = cleaned(values[i]);
    if (text.empty()) continue;
    for (std::string_view colon : {":", "："}) {
      if (text.ends_with(colon)) {
        text.resize(text.size() - colon.size());
        break;
      }
    }
    return std::string(trimSpaces(text));
  }
  return {};
}

Element byLabel(const Target& target, const Element& window, std::optional<std::string_view> label) {
  const std::string wanted(trimSpaces(label.value_or("")));
  if (wanted.empty()) throw Fail("bad_request", "ref · label 중 하나가 필요하다");
  const std::vector<Candidate> candidates = walk(target, window, Opts{.find = wanted}).candidates;
  const std::string w = lower(wanted);
  const Candidate* best = nullptr;
  int bestScore = 0;
  for (const Candidate& c : candidates) {
    const std::string l = lower(c.label);
    int score;
    if (l == w) {
      score = 0;
    } else if (l.find(w) != std::string::npos) {
      score = 10;
    } else {
      continue;
    }
    if (!in(PREFERRED, c.role)) score += 1;
    if (!best || score < bestScore) {
      best = &c;
      bestScore = score;
    }
  }
  if (!best) throw Fail("not_found", "「" + wanted + "」을 이 창에서 못 찾았다. app.read 로 실제 이름과 표를 확인해라");
  return best->el;
}

// ---- The op read ----

bool thin(const Json& listing, bool finding) {
  const int64_t n = elementsOf(listing);
  if (finding) return n < 7;
  size_t inputs = 0, others = 0;
  const auto text = listing.find("text");
  if (text != listing.end() && text->is_string()) {
    const std::string& all = text->get_ref<const std::string&>();
    for (size_t begin = 0; begin <= all.size();) {
      size_t end = all.find('\n', begin);
      if (end == std::string::npos) end = all.size();
      const std::string_view line(all.data() + begin, end - begin);
      (line.starts_with(INPUT_HEAD) ? inputs : others) += characters(line);
      begin = end + 1;
    }
  }
  return inputs + others < THIN || (n < 7 && others < 200);
}

void ocr(const Target& target, const Element& window, const Opts& opts, Json& listing) {
  const std::vector<std::pair<std::string, Ocr::Line>> named = Ocr::name(target, window, Ocr::read(window));
  const std::string find = lower(trimSpaces(opts.find.value_or("")));
  const auto text = listing.find("text");
  std::string all = text != listing.end() && text->is_string() ? text->get<std::string>() : "";
  size_t length = characters(all);
  Json controls = Json::array();
  if (const auto it = listing.find("controls"); it != listing.end() && it->is_array()) controls = *it;
  const auto cutNow = listing.find("cut");
  bool cut = cutNow != listing.end() && cutNow->is_boolean() && cutNow->get<bool>();
  int64_t count = 0;
  for (const auto& [id, line] : named) {
    if (!find.empty() && lower(line.text).find(find) == std::string::npos) continue;
    if (controls.size() >= CONTROLS_MAX) {
      listing["capped"] = true;
      break;
    }
    controls.push_back("[" + id + "] " + oneLine(line.text, 120));
    const size_t added = characters(line.text);
    if (length + added + 1 > TEXT_MAX) {
      cut = true;
    } else {
      if (!all.empty()) {
        all += '\n';
        ++length;
      }
      all += line.text;
      length += added;
    }
    ++count;
  }
  const auto via = listing.find("via");
  const std::string before = via != listing.end() && via->is_string() ? via->get<std::string>() : "";
  listing["via"] = before.empty() ? std::string("ocr") : before + "+ocr";
  listing["text"] = std::move(all);
  listing["controls"] = std::move(controls);
  listing["cut"] = cut;
  listing["ocrLines"] = count;
}

Json read(const Target& target, const Element& window, const Opts& opts) {
  Sharing::observe(window);
  Json listing;
  if (opts.ocr) {
    listing = Json{{"via", ""}, {"text", ""}, {"controls", Json::array()}, {"cut", false}, {"elements", 0}};
  } else {
    listing = walk(target, window, opts).listing;
    settle(target, window, opts, listing);
  }

  std::vector<std::string> notes;
  if (const auto note = listing.find("note"); note != listing.end() && note->is_string()) {
    notes.push_back(note->get<std::string>());
  }
  std::optional<std::string> empty;
  if (const auto it = listing.find("empty"); it != listing.end()) {
    if (it->is_string()) empty = it->get<std::string>();
    listing.erase(it);
  }
  const bool minimized = AXAttr::boolValue(window, "AXMinimized") == true;
  if (minimized) notes.emplace_back(MINIMIZED_NOTE);
  const bool finding = !trimSpaces(opts.find.value_or("")).empty();

  bool screenText = false;
  const auto ambiguous = listing.find("ambiguous");
  if (ambiguous != listing.end() && ambiguous->is_array() && !ambiguous->empty()) {
    std::string note = "이름을 알 수 없는 버튼 ";
    for (size_t i = 0; i < ambiguous->size(); ++i) {
      if (i) note += ' ';
      note += '[';
      note += (*ambiguous)[i].get<std::string>();
      note += ']';
    }
    notes.push_back(note + "은 추측해서 누르지 마라. 화면 글자 표 [oN] 또는 app.shot 에서 확인한 좌표로 눌러라");
    if (opts.ocr) Shot::require();
    screenText = true;
  } else if (opts.ocr) {
    Shot::require();
    screenText = true;
  } else {
    screenText = !opts.within && thin(listing, finding);
  }

  if (screenText) {
    if (!platform::current().permissions.screenCapturePreflight()) {
      notes.emplace_back(NO_SCREEN_NOTE);
    } else if (minimized) {
      if (opts.ocr) {
        throw Fail("minimized", "창이 최소화돼 있어 글자 인식을 못 한다 — app.launch 로 띄운 뒤 다시 읽어라");
      }
    } else {
      try {
        ocr(target, window, opts, listing);
        if (listing["ocrLines"].get<int64_t>() >= 1) empty.reset();
        listing.erase("ocrLines");
      } catch (const Fail& failure) {
        if (opts.ocr) throw;
        notes.push_back("글자 인식은 못 했다(" + failure.message + ")");
      }
    }
  }

  if (empty) notes.push_back(std::move(*empty));
  if (notes.empty()) {
    listing.erase("note");
  } else {
    listing["note"] = join(notes, " ");
  }
  return listing;
}

}  // namespace tavrin::Reader
