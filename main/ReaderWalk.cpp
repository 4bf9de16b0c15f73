// The walk behind every listing: the visit of a window's tree, the lines each element yields, and
// table rows, which are read as one unit each, summarised into the application's row memo and,
// for a find, read ahead of the rows the window shows.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "main/Pointer.h"
#include "main/Reader.h"
#include "main/Text.h"
#include "platform/Platform.h"

namespace tavrin::Reader {

using platform::Json;
using Values = AXAttr::Values;

namespace {

// Positions in the batched read of every element the walk visits (VISITED) and of every row read
// ahead.
constexpr auto AHEAD = AXAttr::extended(BASIC, {"AXChildren"});
struct Visit {
  static constexpr size_t ROLE = AXAttr::position(BASIC, "AXRole");
  static constexpr size_t SUBROLE = AXAttr::position(BASIC, "AXSubrole");
  static constexpr size_t TITLE = AXAttr::position(BASIC, "AXTitle");
  static constexpr size_t DESCRIPTION = AXAttr::position(BASIC, "AXDescription");
  static constexpr size_t VALUE = AXAttr::position(BASIC, "AXValue");
  static constexpr size_t ENABLED = AXAttr::position(BASIC, "AXEnabled");
  static constexpr size_t PLACEHOLDER = AXAttr::position(BASIC, "AXPlaceholderValue");
  static constexpr size_t CHILDREN = AXAttr::position(VISITED, "AXChildren");
  static constexpr size_t TITLE_ELEMENT = AXAttr::position(VISITED, "AXTitleUIElement");
  static constexpr size_t AHEAD_CHILDREN = AXAttr::position(AHEAD, "AXChildren");
};

// Read in one batch for every element inside a row.
struct InRow {
  static constexpr std::string_view NAMES[] = {"AXRole",        "AXSubrole", "AXTitle",
                                               "AXDescription", "AXValue",   "AXChildren"};
  static constexpr size_t ROLE = AXAttr::position(NAMES, "AXRole");
  static constexpr size_t SUBROLE = AXAttr::position(NAMES, "AXSubrole");
  static constexpr size_t TITLE = AXAttr::position(NAMES, "AXTitle");
  static constexpr size_t DESCRIPTION = AXAttr::position(NAMES, "AXDescription");
  static constexpr size_t VALUE = AXAttr::position(NAMES, "AXValue");
  static constexpr size_t CHILDREN = AXAttr::position(NAMES, "AXChildren");
};

constexpr std::string_view UNNAMED_MARK = " (이름 불명확 · 화면에서 확인)";
constexpr std::string_view PASSWORD_MARK = " (비밀번호 칸)";
constexpr std::string_view HIDDEN_VALUE = "(비밀번호 칸 · 값 가림)";
constexpr std::string_view CAPPED_NOTE =
    "창이 커서 앞부분만 읽었다 — find(그 말이 든 것만) · within(표 하나의 안만)으로 좁혀 읽어라";

// Characters of a control's name in its line; of one piece of a row; of a row's pieces together,
// past which it takes no more; elements of a row summarised before its descent stops.
constexpr size_t NAME_LIMIT = 60;
constexpr size_t PIECE_LIMIT = 300;
constexpr size_t ROW_TEXT_LIMIT = 600;
constexpr int ROW_DESCENT_LIMIT = 61;
// Distinct text lines remembered to drop repeats.
constexpr size_t RECENT = 3;

// The children in a batched read: the element members of a list; absent for any other value.
std::optional<std::vector<Element>> childrenIn(const platform::ax::Value* v) {
  const platform::ax::Array* list = v ? v->get<platform::ax::Array>() : nullptr;
  if (!list) return std::nullopt;
  std::vector<Element> out;
  out.reserve(list->size());
  for (const platform::ax::Value& member : *list) {
    if (const auto* e = member.get<Element>()) out.push_back(*e);
  }
  return out;
}

// The summary of one row while it is being read.
struct RowBuf {
  std::vector<std::string> parts;
  size_t length = 0;  // characters of the parts together
  int seen = 0;       // elements summarised
  std::vector<RowButton> buttons;
};

// One walk: the state its steps share, from the start of the call to its listing.
class Walk {
 public:
  Walk(const Target& target, const Element& window, const Opts& opts)
      : window_(window), refs_(refs(target)), memo_(memo(target)) {
    memo_.trim();
    findText_ = lower(trimSpaces(opts.find.value_or("")));
    finding_ = !findText_.empty();
    if (finding_) deadline_ = platform::current().runtime.uptime() + FIND_BUDGET();
    start_ = opts.within.value_or(window);
  }

  Walked run() {
    // An explicit stack keeps the order of a recursive visit without its depth: applications nest
    // elements as deep as they like.
    std::vector<Element> pending{start_};
    while (!pending.empty()) {
      const Element element = pending.back();
      pending.pop_back();
      if (count_ >= ELEMENTS_MAX) {
        capped_ = true;
        break;
      }
      ++count_;
      visit(element, pending);
    }
    if (capped_) notes_.emplace_back(CAPPED_NOTE);
    return Walked{listing(), std::move(candidates_)};
  }

 private:
  bool hit(std::string_view text) const { return !finding_ || holdsFind(lower(text)); }
  // Whether text already lower-cased holds the find's words.
  bool holdsFind(std::string_view folded) const { return folded.find(findText_) != std::string::npos; }

  void visit(const Element& element, std::vector<Element>& pending) {
    if (finding_ && !visible_.contains(element)) {
      if (const RowSeen* seen = memo_.get(element)) {
        ++memoRows_;
        writeRow(element, *seen, false);
        return;
      }
    }
    const Values values = AXAttr::many(element, VISITED);
    const std::string role = AXAttr::textOf(values[Visit::ROLE]);
    if (in(SKIP, role)) return;
    const std::string subrole = AXAttr::textOf(values[Visit::SUBROLE]);
    if (role == "AXRow") {
      readRow(element, values, role, subrole);
      return;
    }
    lines(element, values, role, subrole, secret(role, subrole, values.failed(Visit::SUBROLE)));
    const std::vector<Element> children = kids(element, values, role);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }

  // ---- Lines of one element ----

  // `password`: what the element holds stays hidden (secret()).
  void lines(const Element& element, const Values& values, const std::string& role,
             const std::string& subrole, bool password) {
    const std::string title = cleaned(values[Visit::TITLE]);
    const std::string description = cleaned(values[Visit::DESCRIPTION]);
    const std::string placeholder = cleaned(values[Visit::PLACEHOLDER]);
    // What a password field holds is never shown, matched by a find or taken as a name.
    const std::string value = password ? std::string() : cleaned(values[Visit::VALUE]);
    const bool textInput = in(TEXTUAL, role);
    const platform::ax::Value* enabled = values[Visit::ENABLED];
    const bool editable = textInput && !(enabled && AXAttr::truth(*enabled) == false) &&
                          AXAttr::settable(element, "AXValue");
    const bool adjustable = (role == "AXSlider" || role == "AXIncrementor") && AXAttr::settable(element, "AXValue");

    std::string label = title;
    if (label.empty()) label = description;
    if (label.empty() && editable) label = placeholder;
    if (label.empty()) label = windowButton(subrole).value_or("");
    if (label.empty()) {
      const platform::ax::Value* titleElement = values[Visit::TITLE_ELEMENT];
      if (const Element* e = titleElement ? titleElement->get<Element>() : nullptr) label = titleOf(*e);
    }
    const std::string& name = label.empty() && role == "AXStaticText" ? value : label;

    std::optional<std::string> ref;
    if ((adjustable || editable || (in(PRESSABLE, role) && !name.empty())) &&
        hit(name + " " + (editable ? value : std::string()))) {
      ref = list(element, role, subrole, name, stateOf(values, role), password);
    }

    std::string line;
    auto labelled = [&](std::string_view rest) {
      return (!label.empty() && label != value ? label + ": " : std::string()) + std::string(rest);
    };
    if (password) {
      line = (label.empty() ? std::string() : label + ": ") + std::string(HIDDEN_VALUE);
    } else if (editable && !value.empty()) {
      line = "[입력칸" + (ref ? " " + *ref : std::string()) + "] " + labelled("«" + value + "»");
    } else if (role == "AXStaticText") {
      line = value.empty() ? title : value;
    } else if (textInput && !value.empty()) {
      line = labelled(value);
    } else if (role == "AXHeading" || role == "AXCell") {
      line = title.empty() ? value : title;
    }
    if (!line.empty()) addLine(line, hit(line));
  }

  // One control line and its candidate; nothing once the control lines are full.
  std::optional<std::string> list(const Element& element, const std::string& role, const std::string& subrole,
                                  const std::string& name, const std::string& state, bool password) {
    if (controls_.size() >= CONTROLS_MAX) {
      capped_ = true;
      return std::nullopt;
    }
    std::string ref = refs_.id(element);
    const bool vague = unnamed(role, name) && !windowButton(subrole);
    std::string line = "[" + ref + "] " + roleName(role, subrole);
    if (vague) {
      line += UNNAMED_MARK;
    } else if (!name.empty()) {
      line += " 「" + oneLine(name, NAME_LIMIT) + "」";
    }
    if (password) line += PASSWORD_MARK;
    if (!state.empty()) line += " (" + state + ")";
    controls_.push_back(std::move(line));
    if (vague) noteIfVisible(element, ref);
    candidates_.push_back(Candidate{element, name, role});
    return ref;
  }

  // An unnamed control the user can see is one to confirm on screen; one scrolled away is not.
  void noteIfVisible(const Element& element, const std::string& ref) {
    if (Pointer::visibleFrame(element, window_)) ambiguous_.push_back(ref);
  }

  void addLine(const std::string& line, bool matched) {
    if (line.empty() || std::find(recent_.begin(), recent_.end(), line) != recent_.end()) return;
    recent_.push_back(line);
    if (recent_.size() > RECENT) recent_.erase(recent_.begin());
    if (!matched) return;
    const size_t length = characters(line);
    if (textTotal_ + length <= TEXT_MAX) {
      lines_.push_back(line);
      textTotal_ += length + 1;
    } else {
      cut_ = true;
    }
  }

  // ---- Children ----

  std::vector<Element> kids(const Element& element, const Values& values, const std::string& role) {
    if (role == "AXTable" || role == "AXOutline") {
      std::vector<Element> rows = tableRows(element, role);
      if (!rows.empty()) return rows;
    }
    if (std::optional<std::vector<Element>> children = childrenIn(values[Visit::CHILDREN])) {
      return std::move(*children);
    }
    return AXAttr::elements(element, "AXChildren");
  }

  std::vector<Element> tableRows(const Element& table, const std::string& role) {
    const std::vector<Element> rows = AXAttr::elements(table, "AXRows");
    const std::vector<Element> visible = AXAttr::elements(table, "AXVisibleRows");
    const std::string word = roleName(role, "");
    const std::string n = std::to_string(rows.size());
    if (finding_) {
      visible_.insert(visible.begin(), visible.end());
      const size_t unseen = prefetch(rows, visible);
      if (unseen >= 1) {
        notes_.push_back("「" + word + "」 " + n + "줄 가운데 " + std::to_string(rows.size() - unseen) +
                         "줄에서 찾았다(보이는 줄에서 가까운 것부터) — 아직 안 본 " + std::to_string(unseen) +
                         "줄은 같은 find 를 다시 부르면 이어서 본다");
      }
      std::vector<Element> chosen;
      for (const Element& row : rows) {
        if (visible_.contains(row) || memo_.get(row)) chosen.push_back(row);
      }
      return chosen;
    }
    if (!visible.empty() && visible.size() < rows.size()) {
      notes_.push_back("「" + word + "」 " + n + "줄 중 보이는 " + std::to_string(visible.size()) +
                       "줄만 읽었다 — 더 보려면 app.scroll, 찾으려면 find(모든 줄에서 찾는다)");
      return visible;
    }
    return rows;
  }

  // ---- Rows ----

  // Reads rows the memo does not know, nearest to the visible ones first, alternating below and
  // above, until the minimum is read and the deadline has passed. Gives the rows left unseen.
  size_t prefetch(const std::vector<Element>& rows, const std::vector<Element>& visible) {
    const auto size = static_cast<ptrdiff_t>(rows.size());
    ptrdiff_t below = 0, above = -1;
    if (!visible.empty()) {
      const auto first = std::find(rows.begin(), rows.end(), visible.front());
      const auto last = std::find(rows.rbegin(), rows.rend(), visible.back());
      // Rows that show none of their own are read from the start, like rows that show nothing: a
      // window placed at the first row would leave that row unread and uncounted for good.
      if (first != rows.end() || last != rows.rend()) {
        const ptrdiff_t lo = first != rows.end() ? first - rows.begin() : 0;
        const ptrdiff_t hi = last != rows.rend() ? size - 1 - (last - rows.rbegin()) : lo;
        below = hi + 1;
        above = lo - 1;
      }
    }
    size_t unseen = 0;
    auto consider = [&](const Element& row) {
      if (memo_.get(row)) return;
      if (ahead_ < FIND_MIN_ROWS || inTime()) {
        readAhead(row);
        ++ahead_;
      } else {
        ++unseen;
      }
    };
    while (below < size || above >= 0) {
      if (below < size) consider(rows[size_t(below++)]);
      if (above >= 0) consider(rows[size_t(above--)]);
    }
    return unseen;
  }

  // Before the find's deadline. Time never goes back, so once past it the clock is not read again.
  bool inTime() {
    if (late_) return false;
    late_ = !(platform::current().runtime.uptime() < deadline_);
    return !late_;
  }

  void readAhead(const Element& row) {
    const Values values = AXAttr::many(row, AHEAD);
    RowBuf buf;
    summarise(values[Visit::AHEAD_CHILDREN], buf, false);
    const std::string role = AXAttr::textOf(values[Visit::ROLE]);
    memo_.put(row, {.text = join(buf.parts, " · "),
                    .role = role,
                    .sub = AXAttr::textOf(values[Visit::SUBROLE]),
                    .state = stateOf(values, role),
                    .buttons = std::move(buf.buttons)});
  }

  // Summarises one element of a row into `buf`. Its descent stops after ROW_DESCENT_LIMIT
  // elements, so its depth is bounded. `counting`: the element counts toward the walk's budget.
  void inRow(const Element& element, RowBuf& buf, bool counting) {
    if (counting) {
      if (count_ >= ELEMENTS_MAX) {
        capped_ = true;
        return;
      }
      ++count_;
    }
    ++buf.seen;
    const Values values = AXAttr::many(element, InRow::NAMES);
    const std::string role = AXAttr::textOf(values[InRow::ROLE]);
    if (in(SKIP, role)) return;
    const std::string subrole = cleaned(values[InRow::SUBROLE]);
    const std::string title = cleaned(values[InRow::TITLE]);

    std::string piece;
    if (secret(values, InRow::ROLE, InRow::SUBROLE)) {
      piece = HIDDEN_VALUE;
    } else if (role == "AXStaticText") {
      piece = cleaned(values[InRow::VALUE]);
      if (piece.empty()) piece = title;
    } else if (in(TEXTUAL, role)) {
      piece = cleaned(values[InRow::VALUE]);
    } else if (role == "AXButton" || role == "AXLink") {
      piece = title;
    }
    if (!piece.empty() && (buf.parts.empty() || piece != buf.parts.back()) && buf.length < ROW_TEXT_LIMIT) {
      buf.parts.push_back(oneLine(piece, PIECE_LIMIT));
      buf.length += characters(buf.parts.back());
    }

    if (role == "AXButton" || role == "AXLink" || role == "AXMenuButton") {
      std::string label = title.empty() ? cleaned(values[InRow::DESCRIPTION]) : title;
      if (!label.empty()) buf.buttons.push_back(RowButton{element, role, subrole, std::move(label)});
    }
    if (buf.seen < ROW_DESCENT_LIMIT) summarise(values[InRow::CHILDREN], buf, counting);
  }

  // Summarises the children a batched read gave into `buf`; a value that is no list holds none.
  void summarise(const platform::ax::Value* children, RowBuf& buf, bool counting) {
    const platform::ax::Array* list = children ? children->get<platform::ax::Array>() : nullptr;
    if (!list) return;
    for (const platform::ax::Value& member : *list) {
      if (const Element* child = member.get<Element>()) inRow(*child, buf, counting);
    }
  }

  void readRow(const Element& row, const Values& values, const std::string& role, const std::string& subrole) {
    RowBuf buf;
    summarise(values[Visit::CHILDREN], buf, true);
    const RowSeen& seen = memo_.put(row, {.text = join(buf.parts, " · "),
                                          .role = role,
                                          .sub = subrole,
                                          .state = stateOf(values, role),
                                          .buttons = std::move(buf.buttons)});
    ++freshRows_;
    writeRow(row, seen, finding_ && visible_.contains(row));
  }

  // The lines of one row, read now or remembered: its buttons, its text line and its own line.
  void writeRow(const Element& row, const RowSeen& seen, bool inView) {
    for (const RowButton& b : seen.buttons) {
      if (finding_ && lower(b.label).find(findText_) == std::string::npos) continue;
      if (controls_.size() >= CONTROLS_MAX) {
        capped_ = true;
        continue;
      }
      const std::string ref = refs_.id(b.el);
      const bool vague = unnamed(b.role, b.label) && !windowButton(b.sub);
      controls_.push_back("[" + ref + "] " + roleName(b.role, b.sub) +
                          (vague ? std::string(UNNAMED_MARK) : " 「" + oneLine(b.label, NAME_LIMIT) + "」"));
      if (vague) noteIfVisible(b.el, ref);
      candidates_.push_back(Candidate{b.el, b.label, b.role});
      if (inView) inView_.push_back(ref);
    }
    if (seen.text.empty()) return;
    const bool matched = !finding_ || holdsFind(seen.foldedText());
    addLine(seen.text, matched);
    if (!matched) return;
    if (controls_.size() >= CONTROLS_MAX) {
      capped_ = true;
      return;
    }
    const std::string ref = refs_.id(row);
    const bool vague = unnamed(seen.role, seen.text) && !windowButton(seen.sub);
    std::string line = "[" + ref + "] " + roleName(seen.role, seen.sub);
    line += vague ? std::string(UNNAMED_MARK) : " 「" + oneLine(seen.text, NAME_LIMIT) + "」";
    if (!seen.state.empty()) line += " (" + seen.state + ")";
    controls_.push_back(std::move(line));
    if (vague) noteIfVisible(row, ref);
    candidates_.push_back(Candidate{row, seen.text, seen.role});
    if (inView) inView_.push_back(ref);
  }

  // ---- The listing ----

  Json listing() const {
    Json out(Json::value_t::object);
    out["via"] = "ax";
    out["text"] = join(lines_, "\n");
    out["controls"] = controls_;
    out["cut"] = cut_;
    out["elements"] = count_;
    if (!ambiguous_.empty()) out["ambiguous"] = ambiguous_;
    if (finding_) {
      // A row read ahead is met again through the memo in the same walk: it counts once, as fresh.
      out["rows"] = {{"fresh", freshRows_ + ahead_}, {"remembered", memoRows_ > ahead_ ? memoRows_ - ahead_ : 0}};
    }
    if (!inView_.empty()) out["inView"] = inView_;
    if (!finding_ && lines_.empty() && controls_.empty()) out["empty"] = emptyNote();
    if (capped_) out["capped"] = true;
    if (!notes_.empty()) out["note"] = join(notes_, " ");
    return out;
  }

  std::string emptyNote() const {
    std::string title = AXAttr::string(window_, "AXTitle").value_or("");
    if (title.empty()) title = "이름 없음";
    std::string note = "이 창(" + title + ")에서 글자를 못 찾았다 — 요소 " + std::to_string(count_) +
                       "개. 직접 그린 창은 접근성으로 안 읽힌다. 셸 · 스크립트로 파고들지 말고, 다른 창(window)을 "
                       "고르거나 app.shot 으로 화면을 보거나 사용자에게 무엇이 보이는지 물어라.";
    const std::string folded = caseless(title);
    for (std::string_view word : {"로그인", "login", "sign in"}) {
      if (folded.find(word) != std::string::npos) {
        note += " 로그인 창이면 사용자가 직접 로그인한다 — 대신 입력하지 마라.";
        break;
      }
    }
    return note;
  }

  const Element window_;
  Element start_;
  Refs& refs_;
  RowMemo& memo_;
  std::string findText_;
  bool finding_ = false;
  double deadline_ = 0;
  bool late_ = false;

  size_t count_ = 0;
  bool capped_ = false, cut_ = false;
  std::vector<std::string> controls_, lines_, recent_;
  size_t textTotal_ = 0;
  std::vector<std::string> ambiguous_, inView_, notes_;
  std::vector<Candidate> candidates_;
  std::unordered_set<Element, platform::ax::ElementHash> visible_;  // visible rows of the tables met
  size_t freshRows_ = 0, memoRows_ = 0, ahead_ = 0;
};

}  // namespace

Walked walk(const Target& target, const Element& window, const Opts& opts) {
  return Walk(target, window, opts).run();
}

}  // namespace tavrin::Reader
