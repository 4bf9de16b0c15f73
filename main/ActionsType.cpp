// Typing text into another application's control: the routes through the accessibility interface
// first, which neither move the user's pointer nor touch the user's clipboard, and the paste on the
// shared screen last.
#include <charconv>

#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Background.h"
#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/Guard.h"
#include "main/Pointer.h"
#include "main/Reader.h"
#include "main/Screen.h"
#include "main/Targets.h"
#include "main/Text.h"
#include "platform/Platform.h"
#include "platform/Utf8.h"

namespace tavrin::Actions {

namespace ax = platform::ax;
namespace input = platform::input;

const KeySpec SELECT_ALL{0, KeySpec::COMMAND, "command+a"};

namespace {

const KeySpec PASTE{9, KeySpec::COMMAND, "command+v"};

constexpr std::string_view NUMERIC[] = {"AXSlider", "AXIncrementor"};
constexpr std::string_view SINGLE_LINE[] = {"AXTextField", "AXComboBox"};
constexpr std::string_view SELECTABLE[] = {"AXTextArea", "AXTextField"};

std::string roleOf(const ax::Element& element) {
  return AXAttr::string(element, "AXRole").value_or("");
}

// The whole text as a number in plain decimal or exponent notation: an optional sign, digits with
// at most one point among them, an optional exponent; nothing around it, and no names such as
// "nan" or "inf". A number beyond the range of doubles is none.
std::optional<double> number(std::string_view text) {
  size_t at = 0;
  const auto digits = [&] {
    const size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // from_chars reads no leading plus.
  const std::string_view body = text.front() == '+' ? text.substr(1) : text;
  double value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return value;
}

// Pieces of `text` when split at every `part`: one more than its occurrences.
size_t pieces(std::string_view text, std::string_view part) {
  if (part.empty()) return 1;
  size_t count = 1;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The user's clipboard while the typed item stands in for it. Given back once, on whichever way
// the paste ends, and only while the pasteboard is still the one the paste took.
class Borrowed {
 public:
  Borrowed(std::vector<platform::PasteboardItem> saved, int64_t count)
      : saved_(std::move(saved)), count_(count) {}
  ~Borrowed() {
    // Unwinding: nothing may escape, and a failure here leaves the clipboard as it is.
    try {
      giveBack();
    } catch (...) {
    }
  }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;

  // Whether the user's items are back, or another writer's are there now; the first call decides.
  bool giveBack() {
    if (done_) return restored_;
    done_ = true;
    platform::Pasteboard& board = platform::current().pasteboard;
    if (board.changeCount() != count_) return restored_ = true;
    board.clear();
    restored_ = saved_.empty() || board.write(saved_);
    return restored_;
  }

 private:
  std::vector<platform::PasteboardItem> saved_;
  int64_t count_;
  bool done_ = false;
  bool restored_ = false;
};

// Waits for the pasted text to show in `into`: equal to `want` when replacing, else once more
// often than in `baseline`. Absent without a field or baseline to watch.
std::optional<bool> land(const std::optional<ax::Element>& into, const std::optional<std::string>& baseline,
                         const std::string& want, bool replacing) {
  platform::Runtime& runtime = platform::current().runtime;
  if (!into || !baseline || want.empty()) {
    runtime.sleep(BLIND_WAIT);
    return std::nullopt;
  }
  const size_t before = pieces(*baseline, want);
  bool landed = false;
  for (const double until = runtime.uptime() + LAND_WAIT; !landed && runtime.uptime() < until;) {
    runtime.sleep(LAND_POLL);
    const std::optional<std::string> value = AXAttr::string(*into, "AXValue");
    if (!value) continue;
    const std::string now = norm(*value);
    landed = replacing ? now == want : pieces(now, want) > before;
  }
  runtime.sleep(LAND_SETTLE);
  return landed;
}

// The paste route: the foreground step, the field made ready, the paste, and what the field shows.
platform::Json pasteRoute(const Target& target, const ax::Element& window,
                          const std::optional<ax::Element>& element, const std::string& text) {
  ControlPolicy::requireUndelivered();
  ControlPolicy::state().reason = "shared_clipboard";
  front(target, window, "paste", "paste");
  platform::Runtime& runtime = platform::current().runtime;
  std::optional<ax::Element> into;
  if (element) {
    AXAttr::set(*element, "AXFocused", true);
    runtime.sleep(FOCUS_WAIT);
    press(SELECT_ALL);
    runtime.sleep(SELECT_WAIT);
    into = element;
  } else {
    into = focusedField(target);
  }
  const Pasted pasted = paste(text, into, element.has_value());
  platform::Json result = {{"via", "paste"}};
  if (!element && into) result["ref"] = Reader::refs(target).id(*into);
  if (!pasted.restored) result["clipboard"] = "partial";
  if (into) {
    if (const std::optional<std::string> value = AXAttr::string(*into, "AXValue")) {
      const std::string n = norm(*value);
      const std::string t = norm(text);
      // A replaced field equal to the text also contains it.
      result["verified"] = element ? contains(n, t) : pasted.landed.value_or(contains(n, t));
    }
  }
  return result;
}

}  // namespace

platform::Json type(const Target& target, const ax::Element& window,
                    const std::optional<ax::Element>& element, const std::string& text, bool secret) {
  platform::Json result =
      secret ? secretInto(target, window, element, text) : typeInto(target, window, element, text);
  if (const std::optional<ax::Element> focused = focusedField(target)) {
    result["focusSig"] = fieldSig(*focused);
  }
  return result;
}

std::optional<ax::Element> focusedField(const Target& target) {
  std::optional<ax::Element> focused;
  try {
    focused = AXAttr::element(Targets::app(target).element, "AXFocusedUIElement");
  } catch (const Fail&) {
    return std::nullopt;
  }
  if (!focused) return std::nullopt;
  return Reader::in(Reader::TEXTUAL, roleOf(*focused)) ? focused : std::nullopt;
}

platform::Json typeInto(const Target& target, const ax::Element& window,
                        const std::optional<ax::Element>& element, const std::string& text) {
  ControlPolicy::identify(target, element, "type");
  const std::string role = element ? roleOf(*element) : "";
  Pointer::before(target, window, element, "type", false);
  Pointer::executing(std::nullopt);
  const bool pasteOnly = Screen::state().resume == "paste";

  if (Reader::in(NUMERIC, role)) {
    if (const std::optional<double> wanted = number(text)) {
      if (!AXAttr::set(*element, "AXValue", *wanted)) throw Fail("not_settable", "이 칸은 값을 받지 않는다");
      Pointer::did(true);
      const std::optional<ax::Value> now = AXAttr::get(*element, "AXValue");
      const std::optional<double> read = now ? AXAttr::number(*now) : std::nullopt;
      return {{"via", "ax-value"}, {"verified", read == wanted}};
    }
  }

  if (!pasteOnly && Reader::in(SINGLE_LINE, role) && text.find('\n') == std::string::npos &&
      AXAttr::settable(*element, "AXValue")) {
    // Some fields take a value only while focused; a refused focus is no reason not to try.
    AXAttr::set(*element, "AXFocused", true);
    if (AXAttr::set(*element, "AXValue", text)) {
      Pointer::did(true);
      return {{"via", "ax-value"}, {"verified", AXAttr::string(*element, "AXValue") == text}};
    }
    ControlPolicy::requireUndelivered();
  }

  // Web content takes selected-text writes without telling its page, so it gets a real paste.
  if (!pasteOnly && Reader::in(SELECTABLE, role) && !inWeb(*element) &&
      AXAttr::settable(*element, "AXSelectedTextRange") && AXAttr::settable(*element, "AXSelectedText")) {
    const std::optional<std::string> present = AXAttr::string(*element, "AXValue");
    const auto length = int64_t(platform::utf16Length(present.value_or("")));
    if (AXAttr::set(*element, "AXSelectedTextRange", ax::Range{0, length}) &&
        AXAttr::set(*element, "AXSelectedText", text)) {
      Pointer::did(true);
      return {{"via", "ax-insert"}, {"verified", norm(AXAttr::string(*element, "AXValue")) == norm(text)}};
    }
  }

  return pasteRoute(target, window, element, text);
}

Pasted paste(const std::string& text, const std::optional<ax::Element>& into, bool replacing) {
  Guard::check();
  if (Background::state().context) Background::check();
  platform::Pasteboard& board = platform::current().pasteboard;
  std::vector<platform::PasteboardItem> saved = board.items();
  const std::string want = norm(text);
  std::optional<std::string> baseline;
  if (into) {
    if (const std::optional<std::string> value = AXAttr::string(*into, "AXValue")) {
      baseline = norm(*value);
      if (replacing && *baseline == want) baseline.reset();
    }
  }
  const platform::PasteboardItem typed = {
      {platform::kPlainTextType, text}, {std::string(CONCEALED), ""}, {std::string(TRANSIENT), ""}};
  Borrowed borrowed(std::move(saved), board.clear());
  try {
    if (!board.write({typed})) throw Fail("failed", "붙여 넣을 글자를 클립보드에 쓰지 못했다");
    press(PASTE);
    const std::optional<bool> landed = land(into, baseline, want, replacing);
    return {.restored = borrowed.giveBack(), .landed = landed};
  } catch (Fail& f) {
    // The reply of a failure tells the user's clipboard was lost just as a success would.
    if (!borrowed.giveBack()) f.extra["clipboard"] = "partial";
    throw;
  }
}

void typeChars(std::string_view text) {
  platform::Platform& p = platform::current();
  for (const std::string_view character : characterList(text)) {
    Guard::check();
    std::optional<input::Event> down = p.events.keyEvent(source(), 0, true);
    std::optional<input::Event> up = p.events.keyEvent(source(), 0, false);
    if (!down || !up) continue;
    down->text = platform::toUtf16(character);
    up->text = down->text;
    Guard::post(down);
    p.runtime.sleep(CHAR_HOLD);
    Guard::post(up);
    p.runtime.sleep(CHAR_GAP);
  }
}

bool inWeb(const ax::Element& element) {
  ax::Element current = element;
  for (size_t i = 0; i < WEB_ANCESTORS; ++i) {
    const std::optional<ax::Element> parent = AXAttr::element(current, "AXParent");
    if (!parent) return false;
    if (roleOf(*parent) == "AXWebArea") return true;
    current = *parent;
  }
  return false;
}

}  // namespace tavrin::Actions
