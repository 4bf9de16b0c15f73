// The window reader: another application's window as a flat listing for the assistant, its text
// lines and its control lines, each control led by an element ref ([e12]) that later requests
// send back to name it; finds over long tables; and the application's menus.
//
// Refs and row summaries outlive requests, one table of each per application. Everything here
// runs on the main thread; the role tables are constants and may be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "main/AXAttr.h"
#include "main/NameTable.h"
#include "main/Target.h"
#include "main/Text.h"
#include "platform/Accessibility.h"
#include "platform/Json.h"

namespace tavrin::Reader {

using Element = platform::ax::Element;

// ---- Limits ----

// Elements one walk visits at the most.
inline constexpr size_t ELEMENTS_MAX = 8000;
// Control lines of one listing.
inline constexpr size_t CONTROLS_MAX = 400;
// User-perceived characters of the text lines of one listing, each line counted with its break.
inline constexpr size_t TEXT_MAX = 12000;
// Text of a listing shorter than this is too thin to stand without the window's screen text.
inline constexpr size_t THIN = 15;
// Rows a find always reads ahead before it looks at its deadline.
inline constexpr size_t FIND_MIN_ROWS = 20;
// A ref table holding more refs than this empties before it issues the next one.
inline constexpr size_t REFS_MAX = 30000;
// A row memo holding more rows than this empties before the next walk reads.
inline constexpr size_t ROWS_MAX = 6000;

// Seconds a find may spend reading rows ahead, counted from the start of its walk: the
// environment's TAVRIN_FIND_BUDGET read as a number, else 10. Read once, at first use.
double FIND_BUDGET();

// ---- Role tables ----

// Roles never listed nor entered, in walks and in row summaries.
inline constexpr NameTable SKIP({"AXScrollBar", "AXValueIndicator", "AXGrowArea", "AXColumn", "AXSplitter",
                                 "AXMenuBar"});
// Roles listed as controls when they have a name.
inline constexpr NameTable PRESSABLE({
    "AXButton",
    "AXMenuButton",
    "AXCheckBox",
    "AXRadioButton",
    "AXPopUpButton",
    "AXComboBox",
    "AXLink",
    "AXMenuItem",
    "AXRow",
    "AXCell",
    "AXDisclosureTriangle",
    "AXTab",
    "AXImage",
});
// The text inputs.
inline constexpr NameTable TEXTUAL({"AXTextField", "AXTextArea", "AXComboBox"});

struct WindowButton {
  std::string_view subrole;
  std::string_view name;
};
// The title-bar buttons, which carry no title, by their Korean names.
inline constexpr WindowButton WINDOW_BUTTONS[] = {
    {"AXCloseButton", "닫기"},
    {"AXMinimizeButton", "최소화"},
    {"AXZoomButton", "확대"},
    {"AXFullScreenButton", "전체 화면"},
};

// Whether `role` is one of `table`.
bool in(std::span<const std::string_view> table, std::string_view role);
template <size_t N>
bool in(const NameTable<N>& table, std::string_view role) {
  return table.contains(role);
}
// The Korean name of a title-bar button's subrole; absent for any other subrole.
std::optional<std::string_view> windowButton(std::string_view subrole);

// ---- Element refs ----

// The refs of one application: "e" and a number, counting from 1, never issued twice in a process.
class Refs {
 public:
  // The element's ref, issuing the next number when the table does not know the element.
  // Elements are told apart by their platform hash first and their equality second.
  std::string id(const Element& element);
  // The element a ref names, if the table issued it and has not been emptied since.
  std::optional<Element> find(std::string_view ref) const;
  size_t size() const { return byId_.size(); }

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, Element, TextHash, std::equal_to<>> byId_;
  std::unordered_map<Element, std::string, platform::ax::ElementHash> byHash_;
  size_t next_ = 1;
};

// The ref table of the target's application, made empty on first use.
Refs& refs(const Target& target);

// The element of a ref a request sent: "[", "]" and spaces trimmed from both ends, lower-cased.
// Throws Fail "stale_ref" for a ref the application's table does not hold (also when it has no
// table, which is not made here) and for an element that no longer exists.
Element element(const Target& target, std::string_view ref);

// ---- Row summaries ----

// A labelled button, link or menu button inside a row.
struct RowButton {
  Element el;
  std::string role, sub, label;
};

// What one row showed when it was last read.
struct RowSeen {
  std::string text;  // its pieces joined by " · "
  std::string role, sub, state;
  std::vector<RowButton> buttons;
  // The text lower-cased, which finds match row after row: made at the first find that meets the
  // summary and kept with it, so that a summary stored anew is folded anew.
  std::string_view foldedText() const;
  // Kept small, since the memo holds thousands: most rows hold no capital letters, and then no
  // second text.
  mutable bool folded = false;
  mutable std::unique_ptr<const std::string> lowered;
};

// The rows of one application read so far, so that a find need not read them again.
class RowMemo {
 public:
  // The summary of a row; null when the memo has none. Valid until the memo empties.
  const RowSeen* get(const Element& row) const;
  // Stores or replaces a row's summary; gives it as stored, valid until the memo empties.
  const RowSeen& put(const Element& row, RowSeen seen);
  // Empties the memo once it holds more than ROWS_MAX rows. Every walk calls this before it
  // reads, and only then: a memo emptied in the middle of a walk would lose rows the walk had
  // counted as searched before it could look at them.
  void trim();
  size_t size() const { return rows_.size(); }

 private:
  // Where a row's summary lies, found in an open-addressed table of the rows themselves: a find
  // probes one small flat array, where a map of nodes costs scattered reads.
  struct Slot {
    pid_t pid = 0;
    uint32_t at = 0;  // the summary's position in rows_ plus one; 0 for an empty slot
    uint64_t node = 0;
  };
  size_t first(const Element& row) const;  // the slot where the probe for `row` starts
  void grow();

  std::deque<RowSeen> rows_;  // a deque keeps summaries where they are as it grows
  std::vector<Slot> slots_;   // a power of two in size, at most half full
};

// The row memo of the target's application, made empty on first use.
RowMemo& memo(const Target& target);

// ---- Process-wide state ----

struct State {
  std::map<std::string, Refs, std::less<>> tables;    // by Target.key
  std::map<std::string, RowMemo, std::less<>> memos;  // by Target.key
  std::optional<double> findBudget;                   // FIND_BUDGET once read
};

// Main thread only. Tests start clean with `state() = {}`.
State& state();

// ---- Walk ----

struct Opts {
  std::optional<std::string> find;  // keep only lines and controls holding these words
  std::optional<Element> within;    // read this element of the window instead of all of it
  bool ocr = false;                 // the window's screen text only
};

// A control the walk listed: the element, the text it was listed under, its role.
struct Candidate {
  Element el;
  std::string label;
  std::string role;
};

struct Walked {
  platform::Json listing;
  std::vector<Candidate> candidates;  // one per control line, in their order
};

// The listing of `window`, or of opts.within inside it, depth first in the application's order:
// "via", "text", "controls", "cut", "elements", and "ambiguous", "rows", "inView", "empty",
// "capped", "note" where they apply. Issues refs and fills the row memo. Never fails: what cannot
// be read yields nothing.
Walked walk(const Target& target, const Element& window, const Opts& opts);

// Whether a listing says too little to stand without the window's screen text.
bool thin(const platform::Json& listing, bool finding);

// Adds the window's recognised screen text to `listing`: a line "[oN] text" among the controls
// and the text among the text lines for each line holding opts.find, within the listing's bounds;
// "via" gains "+ocr" (or becomes "ocr"), and "ocrLines" counts the lines added. The whole window
// is recognised, also for a listing of one element in it. Throws the failures of Ocr::read, and
// then leaves the listing as it was.
void ocr(const Target& target, const Element& window, const Opts& opts, platform::Json& listing);

// The op "read": the walk, settled while a Chromium-based window still fills, with the window's
// screen text where the listing is thin, unnamed controls show or opts.ocr asks for it alone, and
// the notes on what was left out and what to do next. Throws Fail "sharing_stopped" from the
// sharing lease; with opts.ocr also "no_screen_access", "minimized" and recognition's failures,
// which otherwise become a note.
platform::Json read(const Target& target, const Element& window, const Opts& opts);

// ---- Labels and titles ----

// A button, menu button or link whose label says nothing ("button", "링크", nothing at all).
bool unnamed(std::string_view role, std::string_view label);

// Whether what an element holds must never be shown, matched or lent as a name: a password field,
// or a text input whose subrole did not answer (a time-out, a refused call), which may be one.
bool secret(std::string_view role, std::string_view subrole, bool subroleFailed);
// secret() of a batched read that asked for "AXRole" at `role` and "AXSubrole" at `subrole`.
bool secret(const AXAttr::Values& values, size_t role, size_t subrole);

// unnamed() for an element as the click operation sees it; never for title-bar buttons.
bool ambiguousControl(const Element& element);

// The first of an element's value, title and description that is not blank, without one trailing
// colon; empty when all are blank. The value of a secret() field is never taken.
std::string titleOf(const Element& element);

// The control of `window` a request names by its visible label: an exact label before a
// containing one, buttons, links, menu items, check and radio buttons and pop-ups before other
// roles, the first met among equals. Throws Fail "bad_request" for a blank label and "not_found".
Element byLabel(const Target& target, const Element& window, std::optional<std::string_view> label);

// ---- Menus ----

// The items of one menu of the application's menu bar, named by a path of titles ("파일 ›
// 내보내기"), or the menu bar's own items for an empty path, as control lines with refs. Throws
// Fail "not_found" for an application without a menu bar and a path that leads nowhere.
platform::Json readMenu(const Target& target, const Element& application, std::string_view path);

// Every leaf item of the application's menus as its path, key combination and enabled state,
// bounded in count and time. Never fails.
platform::Json allMenus(const Target& target, const Element& application);

// The shortcut of a menu item in symbols (⇧⌘S) from its batched read; empty without one.
std::string shortcut(const MenuKey& key);

}  // namespace tavrin::Reader
