// Snapshots of the target application around an input, the field signature and what a table
// shows.
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <stdexcept>

#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Background.h"
#include "main/Encode.h"
#include "main/Fail.h"
#include "main/InputTrace.h"
#include "main/Random.h"
#include "main/Reader.h"
#include "main/Targets.h"
#include "main/Text.h"

namespace tavrin::Actions {

namespace ax = platform::ax;

namespace {

// Made once per process, so content hashes cannot be compared across runs nor predicted.
const std::array<unsigned char, 32>& seed() {
  static const std::array<unsigned char, 32> bytes = [] {
    std::array<unsigned char, 32> b{};
    Random::fill(b);
    return b;
  }();
  return bytes;
}

struct ContentWalk {
  Hasher& hasher;
  std::vector<ax::Element> menus;
  size_t nodes = 0;

  void walk(const ax::Element& node) {
    if (nodes >= SNAP_NODES) return;
    ++nodes;
    static constexpr std::string_view NAMES[] = {"AXRole", "AXTitle", "AXValue", "AXChildren"};
    constexpr size_t ROLE = AXAttr::position(NAMES, "AXRole"), TITLE = AXAttr::position(NAMES, "AXTitle"),
                     VALUE = AXAttr::position(NAMES, "AXValue"),
                     CHILDREN = AXAttr::position(NAMES, "AXChildren");
    const AXAttr::Values values = AXAttr::many(node, NAMES);
    const std::string role = AXAttr::textOf(values[ROLE]);
    if (role == "AXMenu") menus.push_back(node);
    hasher.add(role);
    hasher.add(AXAttr::textOf(values[TITLE]));
    hasher.add(AXAttr::textOf(values[VALUE]));
    for (const ax::Element& child : shown(node, role, elementList(values[CHILDREN]))) walk(child);
  }
};

}  // namespace

Hasher::Hasher() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context_);
    throw std::runtime_error("내용 해시를 만들지 못했다");
  }
  EVP_DigestUpdate(context_, seed().data(), seed().size());
}

Hasher::~Hasher() {
  EVP_MD_CTX_free(context_);
}

void Hasher::add(std::string_view item) {
  // The length first, so ("ab", "c") and ("a", "bc") feed different bytes.
  const uint64_t length = item.size();
  EVP_DigestUpdate(context_, &length, sizeof length);
  EVP_DigestUpdate(context_, item.data(), item.size());
}

int64_t Hasher::digest() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context_, out, &size);
  int64_t value = 0;
  std::memcpy(&value, out, sizeof value);
  return value;
}

Snap snap(const Target& target, const ax::Element& element, bool content) {
  return InputTrace::measure("snapshot", [&] { return snapState(target, element, content); });
}

Snap snapState(const Target& target, const ax::Element& element, bool content) {
  std::optional<Targets::App> app;
  try {
    app = Targets::app(target);
  } catch (const Fail&) {
    return {};
  }
  Snap s;
  s.elems = Targets::windows(app->element);
  static constexpr std::string_view WINDOW_NAMES[] = {"AXTitle", "AXMinimized"};
  for (const ax::Element& window : s.elems) {
    const AXAttr::Values values = AXAttr::many(window, WINDOW_NAMES);
    std::string title = AXAttr::textOf(values[AXAttr::position(WINDOW_NAMES, "AXTitle")]);
    const ax::Value* minimized = values[AXAttr::position(WINDOW_NAMES, "AXMinimized")];
    if (minimized && AXAttr::truth(*minimized) == true) s.minimized.insert(title);
    s.windows.push_back(std::move(title));
  }

  if (const std::optional<ax::Element> focused = AXAttr::element(app->element, "AXFocusedUIElement")) {
    static constexpr std::string_view FOCUS_NAMES[] = {"AXRole", "AXTitle", "AXDescription"};
    constexpr size_t TITLE = AXAttr::position(FOCUS_NAMES, "AXTitle");
    const AXAttr::Values values = AXAttr::many(*focused, FOCUS_NAMES);
    const std::string role = AXAttr::textOf(values[AXAttr::position(FOCUS_NAMES, "AXRole")]);
    // A title that is there but empty still wins over the description.
    const std::string label = values[TITLE]
                                  ? AXAttr::textOf(values[TITLE])
                                  : AXAttr::textOf(values[AXAttr::position(FOCUS_NAMES, "AXDescription")]);
    s.focus = roleName(role, "");
    if (!label.empty()) s.focus += " 「" + oneLine(label, 40) + "」";
    if (Reader::in(Reader::TEXTUAL, role)) s.focusSig = fieldSig(*focused);
  }

  Hasher hasher;
  ContentWalk walk{hasher};
  if (content) {
    InputTrace::measure("snapshot.content", [&] {
      if (AXAttr::alive(element)) walk.walk(element);
    });
  }
  s.menuItems = Background::menus(app->element, walk.menus);
  s.sig = hasher.digest();
  s.menus = encode({{"menus", s.menuItems}});
  s.pid = app->running.pid;
  s.front = frontWindow();
  return s;
}

std::string fieldSig(const ax::Element& field) {
  // The role, subrole and identifier come first: they make up each level.
  static constexpr std::string_view NAMES[] = {"AXRole", "AXSubrole", "AXIdentifier", "AXParent"};
  constexpr size_t ROLE = AXAttr::position(NAMES, "AXRole"), PARENT = AXAttr::position(NAMES, "AXParent");
  std::vector<std::string> levels;
  ax::Element current = field;
  for (size_t depth = 0;;) {
    const AXAttr::Values values = AXAttr::many(current, NAMES);
    std::vector<std::string> parts;
    for (size_t i = 0; i < 3; ++i) {
      std::string part = AXAttr::textOf(values[i]);
      if (!part.empty()) parts.push_back(std::move(part));
    }
    levels.push_back(join(parts, "/"));
    const std::string role = AXAttr::textOf(values[ROLE]);
    if (role == "AXWindow" || role == "AXApplication") break;
    const ax::Value* parent = values[PARENT];
    const ax::Element* next = parent ? parent->get<ax::Element>() : nullptr;
    if (!next) break;
    if (++depth == FIELD_LEVELS) break;
    current = *next;
  }
  std::string signature = join(levels, " < ");
  const std::string placeholder = AXAttr::string(field, "AXPlaceholderValue").value_or("");
  if (!placeholder.empty()) signature += " «" + placeholder + "»";
  return signature;
}

std::vector<ax::Element> elementList(const AXAttr::Value* value) {
  std::vector<ax::Element> out;
  const ax::Array* list = value ? value->get<ax::Array>() : nullptr;
  if (!list) return out;
  for (const ax::Value& member : *list) {
    if (const ax::Element* e = member.get<ax::Element>()) out.push_back(*e);
  }
  return out;
}

std::vector<ax::Element> shown(const ax::Element& element, std::string_view role,
                               const std::vector<ax::Element>& children) {
  if (role == "AXTable" || role == "AXOutline") {
    std::vector<ax::Element> rows = AXAttr::elements(element, "AXVisibleRows");
    if (!rows.empty()) return rows;
  }
  return children;
}

}  // namespace tavrin::Actions
