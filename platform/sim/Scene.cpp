#include "platform/sim/Scene.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <unordered_map>

#include "platform/Input.h"
#include "platform/Capture.h"
#include "platform/Streams.h"
#include "platform/Utf8.h"

namespace platform::sim {

namespace {

// Keeps the order of keys, which the scene gives meaning to (action names).
using Doc = nlohmann::ordered_json;

// Where a value lies in the scene, spelled out only for a message: a generated scene holds many
// thousands of values, and nearly all of them are fine. A path refers to its parent and its key,
// which must outlive it.
class Path {
 public:
  Path(const char* text) : text_(text) {}
  Path(const std::string& text) : text_(text) {}
  Path(std::string&&) = delete;
  Path(const Path& parent, std::string_view key) : parent_(&parent), text_(key) {}
  Path(const Path& parent, size_t index) : parent_(&parent), index_(index), isIndex_(true) {}

  std::string str() const {
    std::string out;
    append(out);
    return out;
  }
  operator std::string() const { return str(); }

 private:
  // Into one string, not one string for each part.
  void append(std::string& out) const {
    if (!parent_) {
      out += text_;
      return;
    }
    parent_->append(out);
    if (isIndex_) {
      out += '[';
      out += std::to_string(index_);
      out += ']';
    } else {
      if (!out.empty()) out += '.';
      out += text_;
    }
  }

  const Path* parent_ = nullptr;
  std::string_view text_;  // the whole path of a root, else the key under the parent
  size_t index_ = 0;
  bool isIndex_ = false;
};

[[noreturn]] void fail(const Path& path, const std::string& what) {
  std::string at = path.str();
  throw SceneError(at.empty() ? what : at + ": " + what);
}

Path member(const Path& path, std::string_view key) {
  return Path(path, key);
}

Path item(const Path& path, size_t index) {
  return Path(path, index);
}

std::string kindOf(const Doc& j) {
  switch (j.type()) {
    case Doc::value_t::null:
      return "null";
    case Doc::value_t::boolean:
      return "a boolean";
    case Doc::value_t::string:
      return "a string";
    case Doc::value_t::number_integer:
    case Doc::value_t::number_unsigned:
      return "an integer";
    case Doc::value_t::number_float:
      return "a number with a fraction";
    case Doc::value_t::object:
      return "an object";
    case Doc::value_t::array:
      return "an array";
    default:
      return "a value of another kind";
  }
}

[[noreturn]] void expected(const Doc& j, const Path& path, const std::string& what) {
  fail(path, "expected " + what + ", not " + kindOf(j));
}

// The place of `key` among `keys` (none of them empty), or keys.size(). The length and first byte
// rule out nearly every other key before a compare: the loader asks this for each member of many
// thousands of objects.
size_t keyIndex(std::span<const std::string_view> keys, std::string_view key) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].size() == key.size() && keys[i][0] == key[0] && keys[i] == key) return i;
  }
  return keys.size();
}

// Refuses keys outside `allowed`, naming the first one in scene order.
void onlyKeys(const Doc& object, const Path& path, std::initializer_list<std::string_view> allowed) {
  const std::span<const std::string_view> keys(allowed.begin(), allowed.size());
  for (const auto& [key, value] : object.get_ref<const Doc::object_t&>()) {
    if (keyIndex(keys, key) == keys.size()) fail(path, "unknown key \"" + key + "\"");
  }
}

const Doc& object(const Doc& j, const Path& path) {
  if (!j.is_object()) expected(j, path, "an object");
  return j;
}

const Doc& array(const Doc& j, const Path& path) {
  if (!j.is_array()) expected(j, path, "an array");
  return j;
}

// Looks through the object's few keys without making a string of `key`: generated scenes ask this
// a dozen times for each of their many elements.
const Doc* find(const Doc& object, std::string_view key) {
  for (const auto& [name, value] : object.get_ref<const Doc::object_t&>()) {
    if (name == key) return &value;
  }
  return nullptr;
}

// An object with no keys but `allowed`, holding every key of `required`; `what` names it in the
// message about a missing key.
void record(const Doc& j, const Path& path, std::initializer_list<std::string_view> allowed,
            std::initializer_list<std::string_view> required, std::string_view what) {
  object(j, path);
  onlyKeys(j, path, allowed);
  for (std::string_view k : required) {
    if (!find(j, k)) fail(path, std::string(what) + " needs \"" + std::string(k) + "\"");
  }
}

std::string text(const Doc& j, const Path& path) {
  if (!j.is_string()) expected(j, path, "a string");
  return j.get<std::string>();
}

// text() where the text is only read, not kept.
std::string_view textOf(const Doc& j, const Path& path) {
  if (!j.is_string()) expected(j, path, "a string");
  return j.get_ref<const std::string&>();
}

bool boolean(const Doc& j, const Path& path) {
  if (!j.is_boolean()) expected(j, path, "true or false");
  return j.get<bool>();
}

// An integer written without fraction or exponent, within [low, high]. Never converts a double,
// so no scene value can overflow an integer conversion.
int64_t integer(const Doc& j, const Path& path, int64_t low, int64_t high) {
  int64_t v = 0;
  if (j.is_number_unsigned()) {
    uint64_t u = j.get<uint64_t>();
    if (u > uint64_t(high)) fail(path, "must be at most " + std::to_string(high));
    v = int64_t(u);
  } else if (j.is_number_integer()) {
    v = j.get<int64_t>();
  } else {
    expected(j, path, "an integer");
  }
  if (v < low) fail(path, "must be at least " + std::to_string(low));
  if (v > high) fail(path, "must be at most " + std::to_string(high));
  return v;
}

double number(const Doc& j, const Path& path) {
  double v = 0;
  if (j.is_number_float()) {
    v = j.get<double>();
  } else if (j.is_number_unsigned()) {
    v = double(j.get<uint64_t>());
  } else if (j.is_number_integer()) {
    v = double(j.get<int64_t>());
  } else {
    expected(j, path, "a number");
  }
  if (!std::isfinite(v)) fail(path, "must be a finite number");
  return v;
}

double positive(const Doc& j, const Path& path) {
  double v = number(j, path);
  if (v <= 0) fail(path, "must be above 0");
  return v;
}

double nonNegative(const Doc& j, const Path& path) {
  double v = number(j, path);
  if (v < 0) fail(path, "must not be negative");
  return v;
}

template <size_t N>
std::array<double, N> numbers(const Doc& j, const Path& path) {
  if (!j.is_array() || j.size() != N) fail(path, "expected an array of " + std::to_string(N) + " numbers");
  std::array<double, N> out;
  for (size_t i = 0; i < N; ++i) out[i] = number(j[i], item(path, i));
  return out;
}

ax::Rect frameOf(const Doc& j, const Path& path) {
  auto v = numbers<4>(j, path);
  if (v[2] < 0 || v[3] < 0) fail(path, "width and height must not be negative");
  return ax::Rect{{v[0], v[1]}, {v[2], v[3]}};
}

ax::Point pointOf(const Doc& j, const Path& path) {
  auto v = numbers<2>(j, path);
  return ax::Point{v[0], v[1]};
}

// One of `names`, by its index.
template <size_t N>
size_t choice(const Doc& j, const Path& path, const std::string_view (&names)[N]) {
  const std::string name = text(j, path);
  std::string all;
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
    all += (i == 0 ? "\"" : i + 1 == N ? " or \"" : ", \"") + std::string(names[i]) + "\"";
  }
  fail(path, "expected " + all + ", not \"" + name + "\"");
}

constexpr std::string_view kButtons[] = {"left", "right", "other"};
constexpr std::string_view kOnly[] = {"down", "up"};
constexpr std::string_view kModifierNames[] = {"command", "shift", "option", "control"};
constexpr uint64_t kModifierFlags[] = {input::kCommand, input::kShift, input::kOption, input::kControl};
// The kinds of input an application reacts to, as reactions name them.
constexpr std::string_view kInputReactions[] = {"down", "press",    "double",     "key",  "scroll",
                                                "drag", "drop", "activate", "deactivate", "focus"};

ax::Error code(const Doc& j, const Path& path, bool zeroAllowed) {
  int64_t v = integer(j, path, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  if (v == 0 && !zeroAllowed) fail(path, "an error code is not 0");
  return ax::Error(int32_t(v));
}

// Element references are resolved once every id of the scene is known: a value names an element
// through a placeholder handle (pid 0 with a node no system-wide element has) until then.
constexpr uint64_t kPendingBase = uint64_t(1) << 62;

// A scene is a test world, not a memory test: generators stop growing it here.
constexpr uint64_t kMaxElements = 1'000'000;
static_assert(kMaxElements < UINT32_MAX, "an element's parent is kept in 32 bits");

// Room made at once for a list the loader fills, so that a scene refused at its first copy never
// asks for much.
constexpr uint64_t kMostAtOnce = 1 << 16;

bool isNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9');
}

struct Loader {
  Scene scene;
  int64_t launches_ = 0;  // launch items of the timeline
  // Per placeholder, the number of the id it names: a generated scene names a few ids many
  // thousands of times, and each is looked up once.
  std::vector<uint32_t> pending;
  std::unordered_map<std::string, uint32_t> numbered;  // id -> its number
  std::vector<const std::string*> named;               // number -> id
  std::vector<std::optional<ax::Element>> found;       // number -> the element, once looked up
  // A placeholder's path is only wanted for the message about one that does not resolve. With
  // `reread`, the loader keeps no paths and finds that one's by reading the scene again (a second
  // reading keeps the path of placeholder `pathWanted` only); without it, it keeps every path.
  std::function<void(Loader&)> reread;
  std::vector<std::string> paths;
  size_t pathWanted = std::numeric_limits<size_t>::max();
  std::string wantedPath;
  uint64_t elements = 0;

  // One copy a generator is making; copies of nested generators stack up.
  struct Copy {
    int64_t k;  // 0 for the first copy
    int64_t i;  // the number `{i}` stands for
    ax::Point step;
    const std::vector<std::pair<std::string, std::vector<std::string>>>* cycles;
  };
  std::vector<Copy> copies;

  // Appends `text` to `out` with each placeholder `{word}` replaced by what `fill(word, out)`
  // appends for the word. A brace that opens no placeholder stays.
  template <class Fill>
  static void substitute(std::string_view text, std::string& out, Fill fill) {
    size_t at = 0;
    for (;;) {
      const size_t open = text.find('{', at);
      const size_t close = open == std::string_view::npos ? open : text.find('}', open);
      if (close == std::string_view::npos) break;
      const std::string_view name = text.substr(open + 1, close - open - 1);
      if (name.empty() || !isNameStart(name[0]) || !std::all_of(name.begin(), name.end(), isNameChar)) {
        out.append(text.substr(at, open + 1 - at));
        at = open + 1;
        continue;
      }
      out.append(text.substr(at, open - at));
      fill(name, out);
      at = close + 1;
    }
    out.append(text.substr(at));
  }

  static void appendNumber(std::string& out, int64_t n) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
  }

  // Appends what placeholder `name` stands for in the copies being made: `{i}` and the names of
  // their cycles, the innermost copy first.
  void fill(std::string_view name, const Path& path, std::string& out) {
    for (auto c = copies.rbegin(); c != copies.rend(); ++c) {
      if (name == "i") return appendNumber(out, c->i);
      for (const auto& [cycle, values] : *c->cycles) {
        if (cycle != name) continue;
        // A cycle's text counts with the copy that takes it.
        return substitute(values[size_t(c->k % int64_t(values.size()))], out,
                          [&](std::string_view, std::string& to) { appendNumber(to, c->i); });
      }
    }
    fail(path, "no generator around it fills {" + std::string(name) + "}");
  }

  // The text `j` with the placeholders of the copies being made filled in. Outside generators text
  // stays as written.
  std::string str(const Doc& j, const Path& path) {
    if (!j.is_string()) expected(j, path, "a string");
    const std::string& written = j.get_ref<const std::string&>();
    if (copies.empty() || written.find('{') == std::string::npos) return written;
    // Filled in a buffer kept for the purpose, so that each text is made once at its own size.
    filled.clear();
    substitute(written, filled, [&](std::string_view name, std::string& to) { fill(name, path, to); });
    return filled;
  }
  std::string filled;

  // A frame inside generators lies one step further for each copy.
  ax::Rect placed(const Doc& j, const Path& path) {
    ax::Rect r = frameOf(j, path);
    for (const Copy& c : copies) {
      r.origin.x += double(c.k) * c.step.x;
      r.origin.y += double(c.k) * c.step.y;
    }
    return r;
  }

  // An object `{"repeat": {...}}` in a list: calls `each` with the template (the key `what` of the
  // generator) once per copy.
  template <class Each>
  bool repeated(const Doc& j, const Path& path, std::string_view what, Each each) {
    const Doc* r = j.is_object() ? find(j, "repeat") : nullptr;
    if (!r) return false;
    onlyKeys(j, path, {"repeat"});
    const Path at = member(path, "repeat");
    object(*r, at);
    onlyKeys(*r, at, {"count", "from", "step", "cycle", what});
    const Doc* count = find(*r, "count");
    if (!count) fail(at, "a repeat needs a \"count\"");
    const int64_t n = integer(*count, member(at, "count"), 0, int64_t(kMaxElements));
    int64_t from = 1;
    // Bounded so that no number a copy stands for can overflow.
    if (const Doc* v = find(*r, "from"))
      from = integer(*v, member(at, "from"), -(int64_t(1) << 53), int64_t(1) << 53);
    ax::Point step;
    if (const Doc* v = find(*r, "step")) {
      auto xy = numbers<2>(*v, member(at, "step"));
      step = ax::Point{xy[0], xy[1]};
    }
    auto cycles = std::make_unique<std::vector<std::pair<std::string, std::vector<std::string>>>>();
    if (const Doc* v = find(*r, "cycle")) {
      const Path cat = member(at, "cycle");
      for (const auto& [name, list] : object(*v, cat).items()) {
        const Path p = member(cat, name);
        if (name == "i" || !isNameStart(name[0]) || !std::all_of(name.begin(), name.end(), isNameChar))
          fail(p, "a cycle's name is a word of letters, digits and _ other than i");
        array(list, p);
        if (list.empty()) fail(p, "a cycle needs at least one value");
        std::vector<std::string> values;
        for (size_t k = 0; k < list.size(); ++k) {
          std::string value = text(list[k], item(p, k));
          std::string unused;
          substitute(value, unused, [&](std::string_view word, std::string&) {
            if (word != "i") fail(item(p, k), "a cycle's text may hold {i} and no other placeholder");
          });
          values.push_back(std::move(value));
        }
        cycles->emplace_back(name, std::move(values));
      }
    }
    const Doc* tmpl = find(*r, what);
    if (!tmpl) fail(at, "a repeat needs \"" + std::string(what) + "\"");
    for (int64_t k = 0; k < n; ++k) {
      copies.push_back(Copy{k, from + k, step, cycles.get()});
      each(*tmpl, member(at, what), k);
      copies.pop_back();
    }
    return true;
  }

  // How many entries a list will hold once its generators have made their copies, for room made
  // at once rather than by growing. A generator with a count that does not load counts 1 (the
  // loader refuses it later), and the room is bounded, so that a scene refused at its first copy
  // never asks for much.
  static size_t entries(const Doc& list) {
    uint64_t n = 0;
    for (const Doc& entry : list) {
      const Doc* r = entry.is_object() ? find(entry, "repeat") : nullptr;
      const Doc* count = r && r->is_object() ? find(*r, "count") : nullptr;
      n += count && count->is_number_unsigned() ? std::min(count->get<uint64_t>(), kMostAtOnce) : 1;
    }
    return std::max(size_t(std::min(n, kMostAtOnce)), list.size());
  }

  ax::Element reference(std::string id, const Path& path) {
    if (pending.size() == pathWanted) wantedPath = path.str();
    if (!reread && pathWanted == std::numeric_limits<size_t>::max()) paths.push_back(path.str());
    const auto [at, fresh] = numbered.try_emplace(std::move(id), uint32_t(named.size()));
    if (fresh) named.push_back(&at->first);
    pending.push_back(at->second);
    return ax::Element{0, kPendingBase + pending.size() - 1};
  }

  std::string pathOf(size_t placeholder) {
    if (!reread) return paths[placeholder];
    Loader again;
    again.pathWanted = placeholder;
    reread(again);
    return again.wantedPath;
  }

  ax::Value value(const Doc& j, const Path& path) {
    switch (j.type()) {
      case Doc::value_t::null:
        return ax::Value();
      case Doc::value_t::string:
        return ax::Value(str(j, path));
      case Doc::value_t::boolean:
        return ax::Value(j.get<bool>());
      case Doc::value_t::number_integer:
      case Doc::value_t::number_unsigned:
        return ax::Value(
            integer(j, path, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
      case Doc::value_t::number_float:
        return ax::Value(number(j, path));
      case Doc::value_t::array:
        fail(path, "a plain array is ambiguous; write {\"array\": [...]}, {\"point\": [x, y]} or the like");
      case Doc::value_t::object:
        break;
      default:
        expected(j, path, "a value");
    }
    if (j.size() != 1) fail(path, "a typed value is an object with exactly one key, like {\"int\": 1}");
    const std::string kind = j.begin().key();
    const Doc& v = j.begin().value();
    const Path at = member(path, kind);
    if (kind == "double") return ax::Value(number(v, at));
    if (kind == "int") {
      // Inside a generator an integer may be written as text, so that it can count: {"int": "{i}"}.
      if (v.is_string() && !copies.empty()) {
        std::string digits = str(v, at);
        int64_t n = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
          fail(at, "\"" + digits + "\" is not an integer");
        return ax::Value(n);
      }
      return ax::Value(
          integer(v, at, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
    }
    if (kind == "bool") return ax::Value(boolean(v, at));
    if (kind == "text") return ax::Value(str(v, at));
    if (kind == "attributed") return ax::Value(ax::AttributedText{str(v, at)});
    if (kind == "url") {
      std::string url = str(v, at);
      size_t colon = url.find(':');
      if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])) ||
          !std::all_of(url.begin(), url.begin() + colon, [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
          })) {
        fail(at, "expected an absolute URL with a scheme, like \"https://example.com/\"");
      }
      return ax::Value(ax::Url{url});
    }
    if (kind == "point") {
      auto p = numbers<2>(v, at);
      return ax::Value(ax::Point{p[0], p[1]});
    }
    if (kind == "size") {
      auto s = numbers<2>(v, at);
      return ax::Value(ax::Size{s[0], s[1]});
    }
    if (kind == "rect") {
      auto r = numbers<4>(v, at);
      return ax::Value(ax::Rect{{r[0], r[1]}, {r[2], r[3]}});
    }
    if (kind == "range") {
      if (!v.is_array() || v.size() != 2) fail(at, "expected an array of 2 integers");
      constexpr int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
      return ax::Value(ax::Range{integer(v[0], item(at, 0), lo, hi), integer(v[1], item(at, 1), lo, hi)});
    }
    if (kind == "element") return ax::Value(reference(str(v, at), at));
    if (kind == "array") {
      ax::Array members;
      const Doc& list = array(v, at);
      for (size_t i = 0; i < list.size(); ++i) members.push_back(value(list[i], item(at, i)));
      return ax::Value(std::move(members));
    }
    fail(path, "unknown value kind \"" + kind + "\"");
  }

  // {"AXTitle": -25205, ...}: forced results by name number, in scene order.
  std::vector<std::pair<uint32_t, ax::Error>> codes(const Doc& j, const Path& path) {
    std::vector<std::pair<uint32_t, ax::Error>> out;
    out.reserve(object(j, path).size());
    for (const auto& [name, c] : j.get_ref<const Doc::object_t&>())
      out.emplace_back(scene.names.intern(name), code(c, member(path, name), false));
    return out;
  }

  enum class Place { kApplication, kWindow, kChild };

  // The keys an element may have; each place allows some of them.
  enum ElementKey {
    kId,
    kRole,
    kTitle,
    kFrame,
    kScroll,
    kAttributes,
    kSettable,
    kErrors,
    kSetErrors,
    kActions,
    kBatchError,
    kChildren,
    kReactions,
    kLater,
    kLatency,
    kSecure,
    kElementKeyCount
  };
  static constexpr std::string_view kElementKeys[] = {
      "id",        "role",    "title",      "frame",    "scroll",    "attributes", "settable", "errors",
      "setErrors", "actions", "batchError", "children", "reactions", "later",      "latency",  "secure"};
  static_assert(std::size(kElementKeys) == kElementKeyCount);
  static constexpr uint32_t keys(std::initializer_list<ElementKey> list) {
    uint32_t mask = 0;
    for (ElementKey k : list) mask |= 1u << k;
    return mask;
  }

  // Where an element lies in its application: its parent, its window (-1 outside windows) and the
  // origin its frame counts from, and whether a part above it is declared for later.
  struct Within {
    uint64_t parent = 0;
    int window = -1;
    ax::Point origin;
    bool hidden = false;
  };

  // Adds the element and what it holds to `app`'s nodes, numbered in scene order, in the form the
  // world keeps them. Returns whether it is declared for later: its parent lists it only once a
  // change adds it.
  bool element(const Doc& j, const Path& path, Place place, SceneApplication& app, const Within& within) {
    object(j, path);
    static constexpr uint32_t kAllowed[] = {
        keys({kId, kAttributes, kSettable, kErrors, kSetErrors, kActions, kBatchError, kReactions}),
        keys({kId, kAttributes, kSettable, kErrors, kSetErrors, kActions, kBatchError, kChildren, kReactions,
              kLatency}),
        (1u << kElementKeyCount) - 1};
    // One pass over the members: a generated scene holds many thousands of elements.
    const Doc* at[kElementKeyCount] = {};
    const std::string* refused = nullptr;  // the first key this place does not take, in scene order
    for (const auto& [key, value] : j.get_ref<const Doc::object_t&>()) {
      const size_t k = keyIndex(kElementKeys, key);
      if (k < kElementKeyCount) at[k] = &value;
      if ((k == kElementKeyCount || !(kAllowed[size_t(place)] >> k & 1)) && !refused) refused = &key;
    }
    if (place == Place::kWindow) {
      for (ElementKey k : {kRole, kTitle, kFrame}) {
        if (at[k])
          fail(path,
               "\"" + std::string(kElementKeys[k]) + "\" of a window belongs to the window, not its tree");
      }
    }
    if (refused) fail(path, "unknown key \"" + *refused + "\"");
    if (++elements > kMaxElements)
      fail(path, "the scene grows past " + std::to_string(kMaxElements) + " elements");
    const uint64_t id = app.nodes.size();
    const ax::Element self{app.pid, id};
    // Held until the children are made: their nodes may move the list.
    SceneElement& out = app.nodes.emplace_back();
    out.parent = uint32_t(within.parent);
    out.window = within.window;
    if (const Doc* v = at[kId]) {
      std::string name = str(*v, member(path, "id"));
      if (name.empty()) fail(member(path, "id"), "must not be empty");
      auto [it, fresh] = scene.ids.emplace(std::move(name), self);
      if (!fresh) fail(member(path, "id"), "the id \"" + it->first + "\" is used twice");
    }
    if (const Doc* v = at[kRole]) out.role = str(*v, member(path, "role"));
    if (const Doc* v = at[kTitle]) out.ownRare().title = str(*v, member(path, "title"));
    if (const Doc* v = at[kFrame]) {
      ax::Rect frame = placed(*v, member(path, "frame"));
      frame.origin = ax::Point{frame.origin.x - within.origin.x, frame.origin.y - within.origin.y};
      out.frame = frame;
    }
    if (const Doc* v = at[kScroll]) {
      const Path p = member(path, "scroll");
      if (out.role != kScrollAreaRole || !out.frame) fail(p, "only an AXScrollArea with a frame scrolls");
      auto offset = numbers<2>(*v, p);
      out.ownRare().scroll = ax::Point{offset[0], offset[1]};
    }
    if (const Doc* v = at[kAttributes]) {
      const Path p = member(path, "attributes");
      out.attributes.reserve(object(*v, p).size());
      for (const auto& [name, value] : v->get_ref<const Doc::object_t&>())
        out.attributes.emplace_back(scene.names.intern(name), this->value(value, member(p, name)));
    }
    if (const Doc* v = at[kSettable]) {
      const Path p = member(path, "settable");
      const Doc& list = array(*v, p);
      std::vector<uint32_t>& settable = out.ownRare().settable;
      settable.reserve(list.size());
      for (size_t i = 0; i < list.size(); ++i)
        settable.push_back(scene.names.intern(textOf(list[i], item(p, i))));
    }
    if (const Doc* v = at[kErrors]) out.ownRare().errors = codes(*v, member(path, "errors"));
    if (const Doc* v = at[kSetErrors]) out.ownRare().setErrors = codes(*v, member(path, "setErrors"));
    if (const Doc* v = at[kActions]) {
      const Path p = member(path, "actions");
      auto& actions = out.ownRare().actions;
      actions.reserve(object(*v, p).size());
      for (const auto& [name, c] : v->get_ref<const Doc::object_t&>())
        actions.emplace_back(scene.names.intern(name), code(c, member(p, name), true));
    }
    if (const Doc* v = at[kBatchError])
      out.ownRare().batchError = code(*v, member(path, "batchError"), false);
    bool later = false;
    if (const Doc* v = at[kLater]) later = boolean(*v, member(path, "later"));
    if (later) scene.later.insert(self);
    out.alive = !within.hidden && !later;
    if (const Doc* v = at[kLatency]) out.ownRare().latency = nonNegative(*v, member(path, "latency"));
    if (const Doc* v = at[kReactions]) out.ownRare().reactions = reactions(*v, member(path, "reactions"));
    if (const Doc* v = at[kSecure]) out.ownRare().secure = secure(*v, member(path, "secure"));
    if (const Doc* v = at[kChildren]) {
      const Path p = member(path, "children");
      const Doc& list = array(*v, p);
      const Within inside{id, within.window, within.origin, !out.alive};
      std::vector<uint64_t> children;
      children.reserve(entries(list));
      for (size_t i = 0; i < list.size(); ++i) {
        auto add = [&](const Doc& declared, const Path& where, int64_t) {
          const uint64_t child = app.nodes.size();
          if (!element(declared, where, Place::kChild, app, inside)) children.push_back(child);
        };
        if (!repeated(list[i], item(p, i), "element", add)) add(list[i], item(p, i), 0);
      }
      app.nodes[id].children = std::move(children);
    }
    return later;
  }

  // How many elements `declared` (an element, or a generator of them) stands for, counted without
  // checking it, for room made at once: what a scene may hold at most, and a list of its elements
  // not much more.
  static uint64_t elementsIn(const Doc& declared) {
    constexpr uint64_t kMost = kMaxElements + 1;
    if (!declared.is_object()) return 1;
    if (const Doc* r = find(declared, "repeat"); r && r->is_object()) {
      const Doc* count = find(*r, "count");
      const Doc* each = find(*r, "element");
      const uint64_t n = count && count->is_number_unsigned() ? std::min(count->get<uint64_t>(), kMost) : 1;
      return std::min(n * (each ? elementsIn(*each) : 1), kMost);
    }
    uint64_t n = 1;
    const Doc* children = find(declared, "children");
    if (children && children->is_array()) {
      for (const Doc& c : *children) n = std::min(n + elementsIn(c), kMost);
    }
    return n;
  }

  // [{"perform": "AXPress" | "set": "AXValue", "do": [change, ...]}, ...]
  std::vector<SceneReaction> reactions(const Doc& j, const Path& path) {
    std::vector<SceneReaction> out;
    const Doc& list = array(j, path);
    out.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      const Path p = item(path, i);
      object(list[i], p);
      onlyKeys(list[i], p, {"perform", "set", "input", "code", "modifiers", "do"});
      SceneReaction& r = out.emplace_back();
      const Doc* perform = find(list[i], "perform");
      const Doc* set = find(list[i], "set");
      const Doc* input = find(list[i], "input");
      if (int(!!perform) + int(!!set) + int(!!input) != 1)
        fail(p, "a reaction answers either \"perform\", \"set\" or \"input\"");
      std::string_view name;
      if (input) {
        r.kind = Trigger::Kind::kInput;
        name = kInputReactions[choice(*input, member(p, "input"), kInputReactions)];
      } else {
        r.kind = perform ? Trigger::Kind::kPerform : Trigger::Kind::kSet;
        name = textOf(perform ? *perform : *set, member(p, perform ? "perform" : "set"));
      }
      r.name = scene.names.intern(name);
      if (const Doc* v = find(list[i], "code")) {
        if (name != "key" || r.kind != Trigger::Kind::kInput)
          fail(member(p, "code"), "only a reaction to \"key\" names a key code");
        r.code = uint16_t(integer(*v, member(p, "code"), 0, 0xFFFF));
      }
      if (const Doc* v = find(list[i], "modifiers")) {
        const Path at = member(p, "modifiers");
        if (name != "key" || r.kind != Trigger::Kind::kInput)
          fail(at, "only a reaction to \"key\" names modifiers");
        const Doc& names = array(*v, at);
        r.modifiers = 0;
        for (size_t k = 0; k < names.size(); ++k)
          *r.modifiers |= kModifierFlags[choice(names[k], item(at, k), kModifierNames)];
      }
      const Doc* changes = find(list[i], "do");
      if (!changes) fail(p, "a reaction needs \"do\"");
      const Path at = member(p, "do");
      const Doc& todo = array(*changes, at);
      r.changes.reserve(todo.size());
      for (size_t k = 0; k < todo.size(); ++k) {
        const Path c = item(at, k);
        object(todo[k], c);
        for (const auto& [key, value] : todo[k].get_ref<const Doc::object_t&>()) {
          if (keyIndex(kChangeKeys, key) == std::size(kChangeKeys)) fail(c, "unknown key \"" + key + "\"");
        }
        Change made;
        change(todo[k], c, "a reaction's change", made);
        const Change::Kind kind = made.kind;
        if (kind == Change::Kind::kHostLine || kind == Change::Kind::kHostEnd)
          fail(c, "the host is not the application's to move");
        if (kind >= Change::Kind::kMove && kind != Change::Kind::kChoose) fail(c, "the user and the system are not the application's to move");
        r.changes.push_back(
            SceneReactionChange{kind, made.permission, made.pid,
                                kind == Change::Kind::kSet ? scene.names.intern(made.attribute) : 0,
                                made.desktop, made.element, std::move(made.value)});
      }
    }
    return out;
  }

  // Window number `index` of `app`; `copy` is the number of the application's copy when a
  // generator makes it, else 0.
  void window(const Doc& j, const Path& path, SceneApplication& app, int64_t copy, int index,
              SceneWindow& out) {
    object(j, path);
    onlyKeys(j, path,
             {"number", "title", "frame", "layer", "alpha", "unlisted", "minimized", "desktop", "main", "focused",
              "tree", "paint", "later"});
    if (const Doc* v = find(j, "later")) out.later = boolean(*v, member(path, "later"));
    if (const Doc* v = find(j, "number")) {
      constexpr int64_t kMax = std::numeric_limits<uint32_t>::max();
      const Path at = member(path, "number");
      int64_t number = integer(*v, at, 1, kMax) + copy;
      if (number > kMax) fail(at, "the copy " + std::to_string(copy) + " would pass " + std::to_string(kMax));
      out.number = uint32_t(number);
    }
    if (const Doc* v = find(j, "title")) out.title = str(*v, member(path, "title"));
    const Doc* frame = find(j, "frame");
    if (!frame) fail(path, "a window needs a \"frame\"");
    out.frame = placed(*frame, member(path, "frame"));
    if (const Doc* v = find(j, "layer")) {
      out.layer = int32_t(integer(*v, member(path, "layer"), std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max()));
    }
    if (const Doc* v = find(j, "alpha")) {
      out.alpha = number(*v, member(path, "alpha"));
      if (out.alpha < 0 || out.alpha > 1) fail(member(path, "alpha"), "must lie between 0 and 1");
    }
    if (const Doc* v = find(j, "unlisted")) {
      const Path at = member(path, "unlisted");
      const Doc& list = array(*v, at);
      static constexpr std::string_view kFields[] = {"pid", "number", "layer", "alpha", "bounds"};
      bool* const gaps[] = {&out.unlisted.pid, &out.unlisted.number, &out.unlisted.layer, &out.unlisted.alpha,
                            &out.unlisted.bounds};
      for (size_t i = 0; i < list.size(); ++i) *gaps[choice(list[i], item(at, i), kFields)] = true;
    }
    if (const Doc* v = find(j, "minimized")) out.minimized = boolean(*v, member(path, "minimized"));
    out.desktop = scene.desktop;
    if (const Doc* v = find(j, "desktop")) {
      out.desktop = integer(*v, member(path, "desktop"), std::numeric_limits<int64_t>::min(),
                            std::numeric_limits<int64_t>::max());
    }
    if (const Doc* v = find(j, "main")) out.main = boolean(*v, member(path, "main"));
    if (const Doc* v = find(j, "focused")) out.focused = boolean(*v, member(path, "focused"));
    static const Doc kEmptyTree = Doc::object();
    const Doc* tree = find(j, "tree");
    out.root = app.nodes.size();
    element(tree ? *tree : kEmptyTree, member(path, "tree"), Place::kWindow, app,
            Within{0, index, out.frame.origin, out.later});
    if (out.later) {
      scene.later.insert(ax::Element{app.pid, out.root});
      scene.laterWindows.insert(ax::Element{app.pid, out.root});
    }
    if (const Doc* v = find(j, "paint")) {
      const Path at = member(path, "paint");
      const Doc& list = array(*v, at);
      for (size_t i = 0; i < list.size(); ++i) {
        const Path p = item(at, i);
        record(list[i], p, {"text", "frame", "size", "on"}, {"text", "frame"}, "painted text");
        ScenePaint& paint = out.paint.emplace_back();
        paint.text = str(list[i]["text"], member(p, "text"));
        paint.frame = placed(list[i]["frame"], member(p, "frame"));
        if (const Doc* size = find(list[i], "size")) paint.size = positive(*size, member(p, "size"));
        if (const Doc* on = find(list[i], "on"))
          paint.on = reference(str(*on, member(p, "on")), member(p, "on"));
      }
    }
  }

  // `copy` is the number of the copy when a generator makes the application, else 0: the copy's
  // pid and window numbers are the template's plus `copy`.
  void application(const Doc& j, const Path& path, int64_t copy, SceneApplication& out) {
    object(j, path);
    onlyKeys(j, path,
             {"pid", "bundleId", "name", "bundlePath", "version", "active", "hidden", "terminated",
              "finishedLaunching", "latency", "hung", "element", "windows", "menuBar", "focus", "signing",
              "refusesActivation", "paste", "forward", "observable", "dictionary", "resources",
              "focusNotices"});
    const Doc* pid = find(j, "pid");
    if (!pid) fail(path, "an application needs a \"pid\"");
    constexpr int64_t kMaxPid = std::numeric_limits<int32_t>::max();
    int64_t number = integer(*pid, member(path, "pid"), 1, kMaxPid) + copy;
    if (number > kMaxPid) {
      fail(member(path, "pid"),
           "the copy " + std::to_string(copy) + " would pass " + std::to_string(kMaxPid));
    }
    out.pid = pid_t(number);
    if (const Doc* v = find(j, "bundleId")) out.bundleId = str(*v, member(path, "bundleId"));
    if (const Doc* v = find(j, "name")) out.name = str(*v, member(path, "name"));
    if (const Doc* v = find(j, "bundlePath")) out.bundlePath = str(*v, member(path, "bundlePath"));
    if (const Doc* v = find(j, "version")) out.version = str(*v, member(path, "version"));
    if (const Doc* v = find(j, "active")) out.active = boolean(*v, member(path, "active"));
    if (const Doc* v = find(j, "hidden")) out.hidden = boolean(*v, member(path, "hidden"));
    if (const Doc* v = find(j, "terminated")) out.terminated = boolean(*v, member(path, "terminated"));
    if (const Doc* v = find(j, "finishedLaunching")) {
      out.finishedLaunching = boolean(*v, member(path, "finishedLaunching"));
    }
    if (const Doc* v = find(j, "latency")) out.latency = nonNegative(*v, member(path, "latency"));
    if (const Doc* v = find(j, "hung")) out.hung = boolean(*v, member(path, "hung"));
    if (const Doc* v = find(j, "signing")) signing(*v, member(path, "signing"), out.signing);
    if (const Doc* v = find(j, "refusesActivation"))
      out.refusesActivation = boolean(*v, member(path, "refusesActivation"));
    if (const Doc* v = find(j, "paste")) {
      if (v->is_string() && v->get<std::string>() == "never") {
        out.paste.reset();
      } else if (v->is_string()) {
        fail(member(path, "paste"), "expected seconds or \"never\"");
      } else {
        out.paste = nonNegative(*v, member(path, "paste"));
      }
    }
    if (const Doc* v = find(j, "forward")) {
      static const std::pair<std::string_view, Forward> kForward[] = {{"frontmost", Forward::kFrontmost},
                                                                      {"activate", Forward::kActivate},
                                                                      {"open", Forward::kOpen},
                                                                      {"never", Forward::kNever},
                                                                      {"declines", Forward::kDeclines}};
      const std::string word = text(*v, member(path, "forward"));
      const auto it = std::find_if(std::begin(kForward), std::end(kForward), [&](const auto& f) { return f.first == word; });
      if (it == std::end(kForward))
        fail(member(path, "forward"), "is \"frontmost\", \"activate\", \"open\", \"never\" or \"declines\"");
      out.forward = it->second;
    }
    if (const Doc* v = find(j, "observable")) out.observable = boolean(*v, member(path, "observable"));
    if (const Doc* v = find(j, "focusNotices")) out.focusNotices = boolean(*v, member(path, "focusNotices"));
    if (const Doc* v = find(j, "dictionary")) {
      out.dictionary = parseDictionary(Json::parse(v->dump()), member(path, "dictionary").str());
    }
    if (const Doc* v = find(j, "resources")) {
      const Path at = member(path, "resources");
      if (!out.bundlePath) fail(at, "needs a bundlePath");
      const Doc& list = array(*v, at);
      out.resources.emplace();
      for (size_t i = 0; i < list.size(); ++i) out.resources->push_back(text(list[i], item(at, i)));
    }
    static const Doc kEmpty = Doc::object();
    const Doc* el = find(j, "element");
    const Doc* windows = find(j, "windows");
    const Doc* menuBar = find(j, "menuBar");
    uint64_t nodes = 1 + (menuBar ? elementsIn(*menuBar) : 0);
    if (windows && windows->is_array()) {
      for (const Doc& w : *windows) {
        const Doc* tree = w.is_object() ? find(w, "tree") : nullptr;
        nodes += tree ? elementsIn(*tree) : 1;
      }
    }
    out.nodes.reserve(size_t(std::min(nodes, kMostAtOnce)));
    element(el ? *el : kEmpty, member(path, "element"), Place::kApplication, out, Within{});
    if (const Doc* v = windows) {
      const Path at = member(path, "windows");
      const Doc& list = array(*v, at);
      out.windows.resize(list.size());
      bool main = false, focused = false;
      for (size_t i = 0; i < list.size(); ++i) {
        window(list[i], item(at, i), out, copy, int(i), out.windows[i]);
        if (out.windows[i].main && std::exchange(main, true)) fail(item(at, i), "a second main window");
        if (out.windows[i].focused && std::exchange(focused, true))
          fail(item(at, i), "a second focused window");
      }
    }
    if (const Doc* v = menuBar) {
      const Path at = member(path, "menuBar");
      out.menuBar = out.nodes.size();
      element(*v, at, Place::kChild, out, Within{});
      std::optional<std::string>& role = out.nodes[out.menuBar].role;
      if (!role) role = kMenuBarRole;
      if (*role != kMenuBarRole) fail(member(at, "role"), "a menu bar has the role AXMenuBar");
    }
    if (const Doc* v = find(j, "focus")) {
      const Path at = member(path, "focus");
      out.focus = reference(str(*v, at), at);
    }
  }

  // {"valid", "team", "certificates", "fail"}: what the code-signing check finds for a process.
  void signing(const Doc& j, const Path& path, SceneSigning& out) {
    object(j, path);
    onlyKeys(j, path, {"valid", "team", "certificates", "fail"});
    if (const Doc* v = find(j, "valid")) out.valid = boolean(*v, member(path, "valid"));
    if (const Doc* v = find(j, "team")) out.team = Json::parse(v->dump());
    if (const Doc* v = find(j, "certificates")) {
      const Path at = member(path, "certificates");
      out.certificates.emplace();
      if (!v->is_array()) {
        out.list = false;
      } else {
        for (size_t i = 0; i < v->size(); ++i) {
          const Doc& c = (*v)[i];
          if (c.is_null()) {
            out.certificates->emplace_back();
          } else {
            out.certificates->push_back(text(c, item(at, i)));
          }
        }
      }
    }
    if (const Doc* v = find(j, "fail")) {
      constexpr std::string_view kSteps[] = {"guest", "static", "information", "notDictionary"};
      out.fail = SceneSigning::Fail(1 + choice(*v, member(path, "fail"), kSteps));
    }
  }

  // {"delay", "error", "never", "activates", "window"}: what opening an installed application does.
  void launch(const Doc& j, const Path& path, SceneLaunch& out) {
    object(j, path);
    onlyKeys(j, path, {"delay", "error", "never", "activates", "window"});
    if (const Doc* v = find(j, "delay")) out.delay = nonNegative(*v, member(path, "delay"));
    if (const Doc* v = find(j, "error")) out.error = text(*v, member(path, "error"));
    if (const Doc* v = find(j, "never")) out.never = boolean(*v, member(path, "never"));
    if (const Doc* v = find(j, "activates")) {
      const Path at = member(path, "activates");
      const Doc& list = array(*v, at);
      for (size_t i = 0; i < list.size(); ++i) out.activates.push_back(nonNegative(list[i], item(at, i)));
    }
    if (const Doc* v = find(j, "window")) {
      const Path at = member(path, "window");
      record(*v, at, {"number", "title", "frame"}, {"frame"}, "a launched window");
      SceneWindow& w = out.window.emplace();
      if (const Doc* n = find(*v, "number"))
        w.number = uint32_t(integer(*n, member(at, "number"), 1, std::numeric_limits<uint32_t>::max()));
      if (const Doc* t = find(*v, "title")) w.title = text(*t, member(at, "title"));
      w.frame = frameOf((*v)["frame"], member(at, "frame"));
      w.desktop = scene.desktop;
      w.main = w.focused = true;
      w.root = 1;
    }
  }

  void installedApp(const Doc& j, const Path& path, SceneInstalled& out) {
    record(j, path, {"bundleId", "name", "version", "path", "launch", "signing", "refusesActivation"},
           {"bundleId", "path"}, "an installed application");
    out.bundleId = text(j["bundleId"], member(path, "bundleId"));
    out.path = text(j["path"], member(path, "path"));
    if (const Doc* v = find(j, "name")) out.name = text(*v, member(path, "name"));
    if (const Doc* v = find(j, "version")) out.version = text(*v, member(path, "version"));
    if (const Doc* v = find(j, "launch")) launch(*v, member(path, "launch"), out.launch);
    if (const Doc* v = find(j, "signing")) signing(*v, member(path, "signing"), out.signing);
    if (const Doc* v = find(j, "refusesActivation"))
      out.refusesActivation = boolean(*v, member(path, "refusesActivation"));
  }

  static pid_t anyPid(const Doc& j, const Path& path) {
    return pid_t(integer(j, path, 1, std::numeric_limits<int32_t>::max()));
  }

  // The keys of a process's load, in a scene's "processes" or a "load" change.
  void loadFacts(const Doc& j, const Path& path, SceneLoadChange& out) {
    if (const Doc* v = find(j, "parent")) out.parent = anyPid(*v, member(path, "parent"));
    if (const Doc* v = find(j, "cpuTime")) out.cpuTime = nonNegative(*v, member(path, "cpuTime"));
    if (const Doc* v = find(j, "cpu")) out.cpu = nonNegative(*v, member(path, "cpu"));
    if (const Doc* v = find(j, "pageins"))
      out.pageins = uint64_t(integer(*v, member(path, "pageins"), 0, std::numeric_limits<int64_t>::max()));
    if (const Doc* v = find(j, "pageinRate")) out.pageinRate = nonNegative(*v, member(path, "pageinRate"));
  }

  std::optional<int32_t> pressureOf(const Doc& j, const Path& path) {
    if (j.is_null()) return std::nullopt;
    return int32_t(integer(j, path, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  }

  pid_t pidOf(const Doc& j, const Path& path) {
    pid_t pid = pid_t(integer(j, path, 1, std::numeric_limits<int32_t>::max()));
    pid_t highest = 0;
    for (const auto& app : scene.applications) {
      if (app.pid == pid) return pid;
      highest = std::max(highest, app.pid);
    }
    for (const SceneProcess& p : scene.processes) highest = std::max({highest, p.pid, p.parent});
    // The pids the timeline's launches will give, which count up from above every named pid.
    if (pid > highest && int64_t(pid) - highest <= launches_) return pid;
    fail(path, "no application has pid " + std::to_string(pid));
  }

  Permission permission(const Doc& j, const Path& path) {
    std::string name = text(j, path);
    if (name == "accessibility") return Permission::kAccessibility;
    if (name == "screenCapture") return Permission::kScreenCapture;
    fail(path, "expected \"accessibility\" or \"screenCapture\", not \"" + name + "\"");
  }

  // The keys that name a change, as a timeline item or a control command writes it.
  static constexpr std::string_view kChangeKeys[] = {
      "set",     "remove", "quit", "activate", "hide", "unhide", "hang", "unhang", "session", "grant", "revoke", "desktop",
      "hostLine", "hostEnd", "add", "move",    "click", "drag",  "key",    "scroll", "disableTaps",
      "load",    "memoryPressure", "stopSharing", "renumber", "pasteboard", "launch", "choose", "open"};

  // The scripted user's move, click, drag, key or scroll: true when `kind` names one, with `v` its
  // value.
  bool userInput(std::string_view kind, const Doc* v, const Path& path, Change& c) {
    UserInput& u = c.user;
    auto only = [&](const Doc& v, const Path& p) {
      if (const Doc* o = find(v, "only")) u.only = UserInput::Only(1 + choice(*o, member(p, "only"), kOnly));
    };
    if (kind == "move") {
      c.kind = Change::Kind::kMove;
      u.at = pointOf(*v, member(path, "move"));
    } else if (kind == "click") {
      const Path p = member(path, "click");
      record(*v, p, {"at", "button", "count", "only"}, {"at"}, "a click");
      c.kind = Change::Kind::kClick;
      u.at = pointOf((*v)["at"], member(p, "at"));
      if (const Doc* b = find(*v, "button")) u.button = uint32_t(choice(*b, member(p, "button"), kButtons));
      if (const Doc* n = find(*v, "count")) u.count = integer(*n, member(p, "count"), 1, 3);
      only(*v, p);
    } else if (kind == "drag") {
      const Path p = member(path, "drag");
      record(*v, p, {"from", "to", "button", "steps"}, {"from", "to"}, "a drag");
      c.kind = Change::Kind::kDrag;
      u.at = pointOf((*v)["from"], member(p, "from"));
      u.to = pointOf((*v)["to"], member(p, "to"));
      u.count = 8;
      if (const Doc* b = find(*v, "button")) u.button = uint32_t(choice(*b, member(p, "button"), kButtons));
      if (const Doc* n = find(*v, "steps")) u.count = integer(*n, member(p, "steps"), 1, 1000);
    } else if (kind == "key") {
      const Path p = member(path, "key");
      record(*v, p, {"code", "text", "modifiers", "only", "autoRepeat"}, {"code"}, "a key");
      c.kind = Change::Kind::kKey;
      u.code = uint16_t(integer((*v)["code"], member(p, "code"), 0, 0xFFFF));
      if (const Doc* t = find(*v, "text")) u.text = text(*t, member(p, "text"));
      if (const Doc* m = find(*v, "modifiers")) {
        const Path at = member(p, "modifiers");
        const Doc& list = array(*m, at);
        for (size_t i = 0; i < list.size(); ++i) u.modifiers |= kModifierFlags[choice(list[i], item(at, i), kModifierNames)];
      }
      if (const Doc* r = find(*v, "autoRepeat")) u.autoRepeat = boolean(*r, member(p, "autoRepeat"));
      only(*v, p);
    } else if (kind == "scroll") {
      const Path p = member(path, "scroll");
      record(*v, p, {"at", "vertical", "horizontal"}, {"at"}, "a scroll");
      c.kind = Change::Kind::kScroll;
      u.at = pointOf((*v)["at"], member(p, "at"));
      constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
      if (const Doc* n = find(*v, "vertical")) u.vertical = int32_t(integer(*n, member(p, "vertical"), lo, hi));
      if (const Doc* n = find(*v, "horizontal")) u.horizontal = int32_t(integer(*n, member(p, "horizontal"), lo, hi));
    } else if (kind == "disableTaps") {
      constexpr std::string_view kWhy[] = {"timeout", "userInput"};
      c.kind = Change::Kind::kDisableTaps;
      c.notice = choice(*v, member(path, "disableTaps"), kWhy) == 0 ? input::kTapDisabledByTimeout
                                                                     : input::kTapDisabledByUserInput;
    } else {
      return false;
    }
    return true;
  }

  // The one change among the members of `j` (its other members are the caller's).
  void change(const Doc& j, const Path& path, std::string_view what, Change& c) {
    // The one key that names the change, found in one pass: generated rows hold many thousands.
    std::string_view kind;
    const Doc* v = nullptr;
    int changes = 0;
    for (const auto& [key, value] : j.get_ref<const Doc::object_t&>()) {
      if (keyIndex(kChangeKeys, key) == std::size(kChangeKeys)) continue;
      ++changes;
      kind = key;
      v = &value;
    }
    if (changes != 1) fail(path, std::string(what) + " makes exactly one change");
    if (kind == "set") {
      const Path p = member(path, "set");
      object(*v, p);
      onlyKeys(*v, p, {"element", "attribute", "value"});
      for (std::string_view k : {"element", "attribute", "value"}) {
        if (!find(*v, k)) fail(p, "needs \"" + std::string(k) + "\"");
      }
      c.kind = Change::Kind::kSet;
      c.element = reference(str((*v)["element"], member(p, "element")), member(p, "element"));
      c.attribute = text((*v)["attribute"], member(p, "attribute"));
      c.value = value((*v)["value"], member(p, "value"));
    } else if (kind == "remove") {
      c.kind = Change::Kind::kRemove;
      c.element = reference(str(*v, member(path, "remove")), member(path, "remove"));
    } else if (kind == "add") {
      c.kind = Change::Kind::kAdd;
      c.element = reference(str(*v, member(path, "add")), member(path, "add"));
    } else if (kind == "open") {
      c.kind = Change::Kind::kOpen;
      c.element = reference(str(*v, member(path, "open")), member(path, "open"));
    } else if (kind == "choose") {
      c.kind = Change::Kind::kChoose;
      c.element = reference(str(*v, member(path, "choose")), member(path, "choose"));
    } else if (kind == "session") {
      const Path p = member(path, "session");
      const std::string verb = text(*v, p);
      if (verb != "lock" && verb != "unlock")
        fail(p, "expected \"lock\" or \"unlock\", not \"" + verb + "\"");
      if (!scene.session) fail(p, "the scene has no login session to " + verb);
      c.kind = verb == "lock" ? Change::Kind::kLock : Change::Kind::kUnlock;
    } else if (kind == "grant") {
      c.kind = Change::Kind::kGrant;
      c.permission = permission(*v, member(path, "grant"));
    } else if (kind == "revoke") {
      c.kind = Change::Kind::kRevoke;
      c.permission = permission(*v, member(path, "revoke"));
    } else if (kind == "desktop") {
      c.kind = Change::Kind::kDesktop;
      c.desktop = integer(*v, member(path, "desktop"), std::numeric_limits<int64_t>::min(),
                          std::numeric_limits<int64_t>::max());
    } else if (kind == "hostLine") {
      c.kind = Change::Kind::kHostLine;
      c.line = text(*v, member(path, "hostLine"));
    } else if (kind == "load") {
      const Path p = member(path, "load");
      record(*v, p, {"pid", "exit", "parent", "cpuTime", "cpu", "pageins", "pageinRate"}, {"pid"}, "a load change");
      c.kind = Change::Kind::kLoad;
      c.load.pid = anyPid((*v)["pid"], member(p, "pid"));
      if (const Doc* x = find(*v, "exit")) c.load.exit = boolean(*x, member(p, "exit"));
      loadFacts(*v, p, c.load);
    } else if (kind == "memoryPressure") {
      c.kind = Change::Kind::kPressure;
      c.pressure = pressureOf(*v, member(path, "memoryPressure"));
    } else if (kind == "stopSharing") {
      const Path p = member(path, "stopSharing");
      record(*v, p, {"window", "code", "domain", "description"}, {"window"}, "a sharing stop");
      c.kind = Change::Kind::kStopSharing;
      c.number = uint32_t(integer((*v)["window"], member(p, "window"), 1, std::numeric_limits<uint32_t>::max()));
      Doc error = *v;
      error.erase("window");
      c.error = errorOf(error, p, {});
      if (!find(*v, "code")) c.error.code = kCaptureUserStopped;
    } else if (kind == "renumber") {
      const Path p = member(path, "renumber");
      record(*v, p, {"window", "number"}, {"window", "number"}, "a renumbering");
      c.kind = Change::Kind::kRenumber;
      c.element = reference(str((*v)["window"], member(p, "window")), member(p, "window"));
      c.number = uint32_t(integer((*v)["number"], member(p, "number"), 1, std::numeric_limits<uint32_t>::max()));
    } else if (kind == "pasteboard") {
      c.kind = Change::Kind::kPasteboard;
      c.items = pasteboardItems(*v, member(path, "pasteboard"));
    } else if (kind == "launch") {
      c.kind = Change::Kind::kLaunch;
      c.bundle = str(*v, member(path, "launch"));
    } else if (kind == "hostEnd") {
      if (!boolean(*v, member(path, "hostEnd"))) fail(member(path, "hostEnd"), "must be true");
      c.kind = Change::Kind::kHostEnd;
    } else if (userInput(kind, v, path, c)) {
    } else {
      static const std::pair<std::string_view, Change::Kind> kByPid[] = {
          {"quit", Change::Kind::kQuit},
          {"activate", Change::Kind::kActivate},
          {"hide", Change::Kind::kHide},
          {"unhide", Change::Kind::kUnhide},
          {"hang", Change::Kind::kHang},
          {"unhang", Change::Kind::kUnhang}};
      for (const auto& [key, byPid] : kByPid) {
        if (kind == key) {
          c.kind = byPid;
          c.pid = pidOf(*v, member(path, key));
        }
      }
    }
  }

  // {"perform": {"element", "action"}}, {"set" | "read": {"element", "attribute"}},
  // {"posted": pid} or {"line": {...}}, with an optional "n".
  Trigger trigger(const Doc& j, const Path& path) {
    object(j, path);
    onlyKeys(j, path, {"perform", "set", "read", "posted", "line", "scripting", "scriptEvent", "n"});
    Trigger t;
    int kinds = 0;
    for (std::string_view k : {"perform", "set", "read", "posted", "line", "scripting", "scriptEvent"}) {
      kinds += find(j, k) != nullptr;
    }
    if (kinds != 1) fail(path, "waits for exactly one kind of event");
    auto call = [&](std::string_view key, std::string_view nameKey, Trigger::Kind kind) {
      const Doc* v = find(j, key);
      if (!v) return false;
      const Path p = member(path, key);
      object(*v, p);
      onlyKeys(*v, p, {"element", nameKey});
      for (std::string_view k : {std::string_view("element"), nameKey}) {
        if (!find(*v, k)) fail(p, "needs \"" + std::string(k) + "\"");
      }
      t.kind = kind;
      t.element = reference(text((*v)["element"], member(p, "element")), member(p, "element"));
      t.name = text((*v)[std::string(nameKey)], member(p, nameKey));
      return true;
    };
    if (call("perform", "action", Trigger::Kind::kPerform) || call("set", "attribute", Trigger::Kind::kSet) ||
        call("read", "attribute", Trigger::Kind::kRead)) {
    } else if (const Doc* v = find(j, "posted")) {
      t.kind = Trigger::Kind::kPosted;
      t.pid = pidOf(*v, member(path, "posted"));
    } else if (const Doc* v = find(j, "scriptEvent")) {
      t.kind = Trigger::Kind::kScriptEvent;
      t.pid = pidOf(*v, member(path, "scriptEvent"));
    } else if (const Doc* v = find(j, "scripting")) {
      t.kind = Trigger::Kind::kScripting;
      t.name = text(*v, member(path, "scripting"));
      static constexpr std::string_view kCalls[] = {"sendProcedure", "activeProcedure", "setSendProcedure",
                                                    "setActiveProcedure", "defaultTarget", "make"};
      if (std::find(std::begin(kCalls), std::end(kCalls), t.name) == std::end(kCalls)) {
        fail(member(path, "scripting"), "no scripting call \"" + t.name + "\"");
      }
    } else if (const Doc* v = find(j, "line")) {
      t.kind = Trigger::Kind::kLine;
      object(*v, member(path, "line"));
      t.line = Json::parse(v->dump());
    }
    if (const Doc* v = find(j, "n")) t.n = integer(*v, member(path, "n"), 1, std::numeric_limits<int32_t>::max());
    return t;
  }

  void timelineItem(const Doc& j, const Path& path, TimelineItem& out) {
    object(j, path);
    for (const auto& [key, value] : j.items()) {
      bool known = key == "at" || key == "on" || key == "after" || key == "track";
      known = known || keyIndex(kChangeKeys, key) < std::size(kChangeKeys);
      if (!known) fail(path, "unknown key \"" + key + "\"");
    }
    const Doc* at = find(j, "at");
    const Doc* on = find(j, "on");
    if (!at == !on) fail(path, "a timeline item needs either \"at\" or \"on\"");
    if (at) out.at = nonNegative(*at, member(path, "at"));
    if (on) out.on = trigger(*on, member(path, "on"));
    if (const Doc* v = find(j, "after")) {
      if (!on) fail(member(path, "after"), "only an item with \"on\" waits after its event");
      out.after = nonNegative(*v, member(path, "after"));
    }
    if (const Doc* v = find(j, "track")) out.track = text(*v, member(path, "track"));
    change(j, path, "a timeline item", out.change);
  }

  void displays(const Doc& j, const Path& path) {
    const Doc& list = array(j, path);
    if (list.empty()) fail(path, "a desktop has at least one display");
    scene.displays.clear();
    std::set<uint32_t> ids;
    for (size_t i = 0; i < list.size(); ++i) {
      const Path p = item(path, i);
      record(list[i], p, {"id", "frame", "scale"}, {"id", "frame"}, "a display");
      SceneDisplay& d = scene.displays.emplace_back();
      d.id = uint32_t(integer(list[i]["id"], member(p, "id"), 1, std::numeric_limits<uint32_t>::max()));
      if (!ids.insert(d.id).second)
        fail(member(p, "id"), "display " + std::to_string(d.id) + " is used twice");
      d.frame = frameOf(list[i]["frame"], member(p, "frame"));
      if (d.frame.size.width <= 0 || d.frame.size.height <= 0)
        fail(member(p, "frame"), "a display has a width and a height above 0");
      if (i == 0 && (d.frame.origin.x != 0 || d.frame.origin.y != 0))
        fail(member(p, "frame"), "the first display is the main one and starts at [0, 0]");
      if (const Doc* v = find(list[i], "scale")) d.scale = positive(*v, member(p, "scale"));
    }
  }

  // {"shows": "mask" | "nothing", "count": "utf16" | "characters" | "none"}.
  SceneSecure secure(const Doc& j, const Path& path) {
    object(j, path);
    onlyKeys(j, path, {"shows", "count"});
    constexpr std::string_view kShows[] = {"mask", "nothing"};
    constexpr std::string_view kCounts[] = {"utf16", "characters", "none"};
    SceneSecure out;
    if (const Doc* v = find(j, "shows")) out.shows = SceneSecure::Shows(choice(*v, member(path, "shows"), kShows));
    if (const Doc* v = find(j, "count")) out.count = SceneSecure::Count(choice(*v, member(path, "count"), kCounts));
    return out;
  }

  // Items, each a list of {"type", "text"} or {"type", "hex"} (bytes as pairs of hex digits).
  std::vector<PasteboardItem> pasteboardItems(const Doc& j, const Path& path) {
    std::vector<PasteboardItem> out;
    const Doc& list = array(j, path);
    for (size_t i = 0; i < list.size(); ++i) {
      const Path at = item(path, i);
      const Doc& entries = array(list[i], at);
      PasteboardItem& items = out.emplace_back();
      for (size_t k = 0; k < entries.size(); ++k) {
        const Path p = item(at, k);
        record(entries[k], p, {"type", "text", "hex"}, {"type"}, "a pasteboard entry");
        PasteboardEntry& e = items.emplace_back();
        e.type = text(entries[k]["type"], member(p, "type"));
        const Doc* t = find(entries[k], "text");
        const Doc* h = find(entries[k], "hex");
        if (!t == !h) fail(p, "a pasteboard entry has either \"text\" or \"hex\"");
        if (t) {
          e.data = text(*t, member(p, "text"));
          continue;
        }
        const std::string hex = text(*h, member(p, "hex"));
        auto digit = [&](char c) -> int {
          if (c >= '0' && c <= '9') return c - '0';
          if (c >= 'a' && c <= 'f') return c - 'a' + 10;
          if (c >= 'A' && c <= 'F') return c - 'A' + 10;
          fail(member(p, "hex"), "expected pairs of hex digits");
        };
        if (hex.size() % 2) fail(member(p, "hex"), "expected pairs of hex digits");
        for (size_t d = 0; d < hex.size(); d += 2) e.data += char(digit(hex[d]) << 4 | digit(hex[d + 1]));
      }
    }
    return out;
  }

  // {"items": [...], "failingWrites": [n, ...]}.
  void pasteboard(const Doc& j, const Path& path) {
    object(j, path);
    onlyKeys(j, path, {"items", "failingWrites"});
    if (const Doc* v = find(j, "items")) scene.pasteboard = pasteboardItems(*v, member(path, "items"));
    if (const Doc* v = find(j, "failingWrites")) {
      const Path at = member(path, "failingWrites");
      const Doc& list = array(*v, at);
      for (size_t i = 0; i < list.size(); ++i)
        scene.failingPasteboardWrites.push_back(integer(list[i], item(at, i), 1, std::numeric_limits<int64_t>::max()));
    }
  }

  void input(const Doc& j, const Path& path) {
    object(j, path);
    onlyKeys(j, path, {"tapsSeeProcessPosts", "windowLocationSetter", "taps", "fail", "doubleClick"});
    SceneInput& in = scene.input;
    if (const Doc* v = find(j, "tapsSeeProcessPosts"))
      in.tapsSeeProcessPosts = boolean(*v, member(path, "tapsSeeProcessPosts"));
    if (const Doc* v = find(j, "windowLocationSetter"))
      in.windowLocationSetter = boolean(*v, member(path, "windowLocationSetter"));
    if (const Doc* v = find(j, "doubleClick")) {
      const Path p = member(path, "doubleClick");
      object(*v, p);
      onlyKeys(*v, p, {"interval", "distance"});
      SceneInput::ClickCounting counting;
      for (const auto& [key, field] : {std::pair{"interval", &counting.interval}, std::pair{"distance", &counting.distance}}) {
        const Doc* x = find(*v, key);
        if (!x) fail(p, std::string("needs \"") + key + "\"");
        *field = number(*x, member(p, key));
        if (!(*field >= 0)) fail(member(p, key), "expected a number of at least 0");
      }
      in.doubleClick = counting;
    }
    if (const Doc* v = find(j, "taps")) {
      const Path p = member(path, "taps");
      object(*v, p);
      onlyKeys(*v, p, {"active", "listenOnly"});
      if (const Doc* x = find(*v, "active")) in.activeTaps = boolean(*x, member(p, "active"));
      if (const Doc* x = find(*v, "listenOnly")) in.listenOnlyTaps = boolean(*x, member(p, "listenOnly"));
    }
    if (const Doc* v = find(j, "fail")) {
      constexpr std::string_view kMakers[] = {"source",      "key",        "mouse", "scroll",
                                              "windowMouse", "activation", "focus", "empty"};
      static_assert(std::size(kMakers) == size_t(Maker::kCount));
      const Path p = member(path, "fail");
      for (const auto& [name, calls] : object(*v, p).items()) {
        const Path at = member(p, name);
        size_t maker = std::find(std::begin(kMakers), std::end(kMakers), name) - std::begin(kMakers);
        if (maker == std::size(kMakers)) fail(p, "unknown key \"" + name + "\"");
        const Doc& list = array(calls, at);
        for (size_t i = 0; i < list.size(); ++i)
          in.failures[maker].push_back(integer(list[i], item(at, i), 1, std::numeric_limits<int64_t>::max()));
      }
    }
  }

  // "14", "14.5" or "14.5.1".
  OsVersion osVersion(const Doc& j, const Path& path) {
    const std::string written = text(j, path);
    int parts[3] = {0, 0, 0};
    std::string_view rest = written;
    for (int& part : parts) {
      const auto [next, error] = std::from_chars(rest.data(), rest.data() + rest.size(), part);
      if (error != std::errc() || rest.front() == '-') break;
      rest.remove_prefix(size_t(next - rest.data()));
      if (rest.empty()) return OsVersion{parts[0], parts[1], parts[2]};
      if (rest.front() != '.') break;
      rest.remove_prefix(1);
    }
    fail(path, "expected a version such as \"14.5\", not \"" + written + "\"");
  }

  // {"after": seconds} with at most one of "error", "empty" and "never".
  SceneCompletion completion(const Doc& j, const Path& path) {
    record(j, path, {"after", "error", "empty", "never"}, {}, "a completion");
    SceneCompletion c;
    if (const Doc* v = find(j, "after")) c.after = nonNegative(*v, member(path, "after"));
    int kinds = 0;
    for (std::string_view k : {"error", "empty", "never"}) kinds += find(j, k) != nullptr;
    if (kinds > 1) fail(path, "a completion is one of an error, empty or never");
    for (auto [key, kind] : {std::pair{"empty", SceneCompletion::Kind::kEmpty},
                             std::pair{"never", SceneCompletion::Kind::kNever}}) {
      if (const Doc* v = find(j, key)) {
        if (!boolean(*v, member(path, key))) fail(member(path, key), "must be true");
        c.kind = kind;
      }
    }
    if (const Doc* v = find(j, "error")) {
      c.kind = SceneCompletion::Kind::kError;
      c.error = errorOf(*v, member(path, "error"), {"code"});
    }
    return c;
  }

  // {"code": n, "domain": text, "description": text}: the domain defaults to the capture
  // framework's, the description to empty; `required` names the keys that must be there.
  PlatformError errorOf(const Doc& j, const Path& path, std::initializer_list<std::string_view> required) {
    record(j, path, {"code", "domain", "description"}, required, "an error");
    PlatformError e{std::string(kCaptureErrorDomain), 0, ""};
    if (const Doc* d = find(j, "code"))
      e.code = integer(*d, member(path, "code"), std::numeric_limits<int64_t>::min(),
                       std::numeric_limits<int64_t>::max());
    if (const Doc* d = find(j, "domain")) e.domain = text(*d, member(path, "domain"));
    if (const Doc* d = find(j, "description")) e.description = text(*d, member(path, "description"));
    return e;
  }

  void stream(const Doc& j, const Path& path) {
    record(j, path, {"output", "start"}, {}, "the streams");
    if (const Doc* v = find(j, "output")) scene.capture.stream.output = errorOf(*v, member(path, "output"), {"code"});
    if (const Doc* v = find(j, "start")) scene.capture.stream.start = completion(*v, member(path, "start"));
  }

  void capture(const Doc& j, const Path& path) {
    record(j, path, {"windowListImage", "content", "image", "stream", "displayStream", "displayStreamOutput",
                      "displayStreamStatuses", "displayStreamStop"},
           {}, "the capture");
    if (const Doc* v = find(j, "windowListImage"))
      scene.capture.windowListImage = boolean(*v, member(path, "windowListImage"));
    if (const Doc* v = find(j, "content")) scene.capture.content = completion(*v, member(path, "content"));
    if (const Doc* v = find(j, "image")) scene.capture.image = completion(*v, member(path, "image"));
    if (const Doc* v = find(j, "stream")) stream(*v, member(path, "stream"));
    if (const Doc* v = find(j, "displayStream"))
      scene.capture.displayStream = completion(*v, member(path, "displayStream"));
    for (const char* key : {"displayStreamOutput", "displayStreamStop"}) {
      const Doc* v = find(j, key);
      if (!v) continue;
      const SceneCompletion c = completion(*v, member(path, key));
      if (c.kind != SceneCompletion::Kind::kError) fail(member(path, key), "expected an error");
      if (std::string_view(key) == "displayStreamOutput") {
        scene.capture.displayStreamOutput = c.error;
      } else {
        scene.capture.displayStreamStop = c;
      }
    }
    if (const Doc* v = find(j, "displayStreamStatuses")) {
      const Path p = member(path, "displayStreamStatuses");
      const Doc& list = array(*v, p);
      if (list.empty()) fail(p, "expected at least one status");
      scene.capture.displayStreamStatuses.clear();
      for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].is_null()) {
          scene.capture.displayStreamStatuses.push_back(std::nullopt);
        } else {
          scene.capture.displayStreamStatuses.push_back(integer(list[i], item(p, i), std::numeric_limits<int64_t>::min(),
                                                         std::numeric_limits<int64_t>::max()));
        }
      }
    }
  }

  void top(const Doc& j) {
    object(j, "");
    onlyKeys(j, "",
             {"version", "description", "uptime", "wallClock", "desktop", "session", "permissions",
              "displays", "selfPid", "parentPid", "applications", "input", "timeline", "host", "osVersion",
              "capture", "recognizer", "recognitionDelays", "installed", "bundles", "processes", "memoryPressure",
              "reduceMotion", "pasteboard", "scripting"});
    const Doc* version = find(j, "version");
    if (!version) fail("", "the scene needs \"version\": 1");
    if (!version->is_number_integer() || version->get<int64_t>() != 1) {
      fail("version", "this program reads scenes of version 1 only");
    }
    if (const Doc* v = find(j, "description")) text(*v, "description");
    if (const Doc* v = find(j, "uptime")) scene.uptime = nonNegative(*v, "uptime");
    if (const Doc* v = find(j, "wallClock")) scene.wallClock = number(*v, "wallClock");
    if (const Doc* v = find(j, "desktop")) {
      scene.desktop =
          integer(*v, "desktop", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
    }
    if (const Doc* v = find(j, "scripting")) {
      object(*v, "scripting");
      onlyKeys(*v, "scripting", {"failures"});
      if (const Doc* list = find(*v, "failures")) {
        const Path root("scripting");
        const Path at = member(root, "failures");
        array(*list, at);
        for (size_t i = 0; i < list->size(); ++i) {
          const std::string name = text((*list)[i], item(at, i));
          static constexpr std::string_view kCalls[] = {"language", "sendProcedure", "activeProcedure",
                                                        "setSendProcedure", "setActiveProcedure", "defaultTarget",
                                                        "make", "coerce", "duplicate"};
          if (std::find(std::begin(kCalls), std::end(kCalls), name) == std::end(kCalls)) {
            fail(item(at, i), "no scripting call \"" + name + "\"");
          }
          scene.scriptingFailures.push_back(name);
        }
      }
    }
    if (const Doc* v = find(j, "session")) {
      if (v->is_null()) {
        scene.session.reset();
      } else {
        object(*v, "session");
        onlyKeys(*v, "session", {"locked", "onConsole"});
        SceneSession s;
        if (const Doc* x = find(*v, "locked")) s.locked = boolean(*x, "session.locked");
        if (const Doc* x = find(*v, "onConsole")) s.onConsole = boolean(*x, "session.onConsole");
        scene.session = s;
      }
    }
    if (const Doc* v = find(j, "permissions")) {
      object(*v, "permissions");
      onlyKeys(*v, "permissions", {"accessibility", "screenCapture"});
      if (const Doc* x = find(*v, "accessibility"))
        scene.accessibilityTrusted = boolean(*x, "permissions.accessibility");
      if (const Doc* x = find(*v, "screenCapture"))
        scene.screenCaptureGranted = boolean(*x, "permissions.screenCapture");
    }
    if (const Doc* v = find(j, "reduceMotion")) scene.reduceMotion = boolean(*v, "reduceMotion");
    if (const Doc* v = find(j, "displays")) displays(*v, "displays");
    if (const Doc* v = find(j, "input")) input(*v, "input");
    if (const Doc* v = find(j, "pasteboard")) pasteboard(*v, "pasteboard");
    if (const Doc* v = find(j, "osVersion")) scene.osVersion = osVersion(*v, "osVersion");
    if (const Doc* v = find(j, "capture")) capture(*v, "capture");
    if (const Doc* v = find(j, "recognizer")) {
      const std::string name = text(*v, "recognizer");
      if (name != "tesseract" && name != "drawn")
        fail("recognizer", "expected \"tesseract\" or \"drawn\", not \"" + name + "\"");
      scene.recognizer = name == "drawn" ? SceneRecognizer::kDrawn : SceneRecognizer::kTesseract;
    }
    if (const Doc* v = find(j, "recognitionDelays")) {
      if (!v->is_array()) fail("recognitionDelays", "expected an array of seconds");
      for (size_t i = 0; i < v->size(); ++i) {
        scene.recognitionDelays.push_back(nonNegative((*v)[i], item(Path("recognitionDelays"), i)));
      }
    }
    for (auto [key, field] :
         {std::pair{"selfPid", &Scene::selfPid}, std::pair{"parentPid", &Scene::parentPid}}) {
      if (const Doc* v = find(j, key))
        scene.*field = pid_t(integer(*v, key, 1, std::numeric_limits<int32_t>::max()));
    }
    if (const Doc* v = find(j, "applications")) {
      const Doc& list = array(*v, "applications");
      scene.applications.reserve(entries(list));
      std::set<pid_t> pids;
      std::set<uint32_t> numbers;
      bool active = false;
      auto add = [&](const Doc& declared, const Path& path, int64_t copy) {
        SceneApplication& app = scene.applications.emplace_back();
        application(declared, path, copy, app);
        if (!pids.insert(app.pid).second)
          fail(member(path, "pid"), "pid " + std::to_string(app.pid) + " is used twice");
        if (app.active && std::exchange(active, true))
          fail(member(path, "active"), "a second active application");
        for (size_t w = 0; w < app.windows.size(); ++w) {
          const auto& number = app.windows[w].number;
          if (number && !numbers.insert(*number).second) {
            fail(member(item(member(path, "windows"), w), "number"),
                 "window number " + std::to_string(*number) + " is used twice");
          }
        }
      };
      for (size_t i = 0; i < list.size(); ++i) {
        std::string path = item("applications", i);
        if (!repeated(list[i], path, "application", add)) add(list[i], path, 0);
      }
    }
    if (const Doc* v = find(j, "bundles")) scene.bundles = text(*v, "bundles");
    if (const Doc* v = find(j, "installed")) {
      const Doc& list = array(*v, "installed");
      for (size_t i = 0; i < list.size(); ++i) {
        std::string path = item("installed", i);
        installedApp(list[i], path, scene.installed.emplace_back());
      }
    }
    if (scene.bundles) {
      auto under = [&](std::string& p) {
        if (!p.empty() && p.front() != '/') p = *scene.bundles + "/" + p;
      };
      for (SceneInstalled& app : scene.installed) under(app.path);
      for (SceneApplication& app : scene.applications) {
        if (app.bundlePath) under(*app.bundlePath);
      }
    }
    if (const Doc* v = find(j, "processes")) {
      const Doc& list = array(*v, "processes");
      std::set<pid_t> seen;
      for (size_t i = 0; i < list.size(); ++i) {
        std::string path = item("processes", i);
        record(list[i], path, {"pid", "parent", "cpuTime", "cpu", "pageins", "pageinRate"}, {"pid"}, "a process");
        SceneLoadChange facts;
        facts.pid = anyPid(list[i]["pid"], member(path, "pid"));
        if (!seen.insert(facts.pid).second) fail(member(path, "pid"), "pid " + std::to_string(facts.pid) + " is used twice");
        loadFacts(list[i], path, facts);
        SceneProcess& p = scene.processes.emplace_back();
        p.pid = facts.pid;
        p.parent = facts.parent.value_or(0);
        p.cpuTime = facts.cpuTime.value_or(0);
        p.cpu = facts.cpu.value_or(0);
        p.pageins = facts.pageins.value_or(0);
        p.pageinRate = facts.pageinRate.value_or(0);
      }
    }
    if (const Doc* v = find(j, "memoryPressure")) scene.memoryPressure = pressureOf(*v, "memoryPressure");
    if (const Doc* v = find(j, "host")) {
      const std::string host = text(*v, "host");
      if (host != "pipe" && host != "timeline") fail("host", "expected \"pipe\" or \"timeline\", not \"" + host + "\"");
      scene.hostFromTimeline = host == "timeline";
    }
    if (const Doc* v = find(j, "timeline")) {
      const Doc& list = array(*v, "timeline");
      for (const Doc& entry : list) launches_ += entry.is_object() && entry.contains("launch");
      scene.timeline.resize(list.size());
      std::map<std::string, double> lastOfTrack;
      for (size_t i = 0; i < list.size(); ++i) {
        std::string path = item("timeline", i);
        TimelineItem& it = scene.timeline[i];
        timelineItem(list[i], path, it);
        if (it.on) continue;  // waits for its event, not for a time
        auto [last, fresh] = lastOfTrack.emplace(it.track, it.at);
        if (!fresh && it.at < last->second)
          fail(member(path, "at"), "comes before the previous item of its track");
        last->second = it.at;
      }
    }
  }

  ax::Element resolve(const ax::Element& e) {
    if (e.pid != 0 || e.node < kPendingBase) return e;
    const size_t placeholder = e.node - kPendingBase;
    const uint32_t number = pending[placeholder];
    found.resize(named.size());
    if (found[number]) return *found[number];
    const std::string& id = *named[number];
    auto it = scene.ids.find(id);
    if (it == scene.ids.end()) {
      const std::string path = pathOf(placeholder);
      fail(path, "no element has the id \"" + id + "\"");
    }
    found[number] = it->second;
    return it->second;
  }

  // In place: most values name no element, and copying each of a large scene's texts costs.
  void resolve(ax::Value& v) {
    if (auto* e = v.get<ax::Element>()) *e = resolve(*e);
    if (auto* list = v.get<ax::Array>()) {
      for (auto& m : *list) resolve(m);
    }
  }

  // The references of nodes [from, to) of `app`, in scene order.
  void resolveNodes(SceneApplication& app, uint64_t from, uint64_t to) {
    for (uint64_t id = from; id < to; ++id) {
      SceneElement& e = app.nodes[id];
      for (auto& [name, v] : e.attributes) resolve(v);
      if (!e.hasRare()) continue;
      for (auto& reaction : e.ownRare().reactions) {
        for (auto& c : reaction.changes) resolveChange(c, "a reaction");
      }
    }
  }

  void resolveAll() {
    for (size_t a = 0; a < scene.applications.size(); ++a) {
      SceneApplication& app = scene.applications[a];
      resolveNodes(app, 0, 1);
      // Each window's tree is numbered after the one before it, the menu bar's after them all.
      const uint64_t afterWindows = app.menuBar ? app.menuBar : app.nodes.size();
      for (size_t k = 0; k < app.windows.size(); ++k) {
        resolveNodes(app, app.windows[k].root,
                     k + 1 < app.windows.size() ? app.windows[k + 1].root : afterWindows);
        for (ScenePaint& paint : app.windows[k].paint) {
          if (!paint.on) continue;
          paint.on = resolve(*paint.on);
          if (paint.on->pid != app.pid) {
            fail(member(item(member(item("applications", a), "windows"), k), "paint"),
                 "a text is painted on an element of its own application");
          }
        }
      }
      if (app.menuBar) resolveNodes(app, app.menuBar, app.nodes.size());
      if (app.focus) {
        app.focus = resolve(*app.focus);
        std::string at = member(item("applications", a), "focus");
        if (app.focus->pid != app.pid) fail(at, "the focus is an element of the application itself");
        bool root = app.focus->node == 0;
        for (const auto& w : app.windows) root = root || w.root == app.focus->node;
        if (root)
          fail(at,
               "the focus is an element inside a window or the menu bar, not a window or the application");
      }
    }
    for (size_t i = 0; i < scene.timeline.size(); ++i) {
      resolveChange(scene.timeline[i].change, item("timeline", i));
      if (auto& on = scene.timeline[i].on) on->element = resolve(on->element);
    }
  }

  void resolveChange(Change& c, const Path& path) {
    if (c.kind == Change::Kind::kLaunch) {
      auto same = [&](const SceneInstalled& i) { return i.bundleId == c.bundle; };
      if (std::none_of(scene.installed.begin(), scene.installed.end(), same)) {
        fail(member(path, "launch"), "no installed application has the bundle id \"" + c.bundle + "\"");
      }
      return;
    }
    resolveTarget(c.kind, c.element, c.value, path);
  }

  void resolveChange(SceneReactionChange& c, const Path& path) {
    resolveTarget(c.kind, c.element, c.value, path);
  }

  // The element a change of `kind` names, and any a value it writes names.
  void resolveTarget(Change::Kind kind, ax::Element& element, ax::Value& value, const Path& path) {
    if (kind != Change::Kind::kSet && kind != Change::Kind::kRemove && kind != Change::Kind::kAdd &&
        kind != Change::Kind::kRenumber && kind != Change::Kind::kChoose && kind != Change::Kind::kOpen) {
      return;
    }
    element = resolve(element);
    resolve(value);
    if (kind == Change::Kind::kRemove && element.node == 0) {
      fail(member(path, "remove"), "an application element is not removed; quit the application");
    }
    if (kind == Change::Kind::kAdd && !scene.later.contains(element)) {
      fail(member(path, "add"), "only an element or window declared \"later\" is added");
    }
    if (kind == Change::Kind::kOpen && !scene.laterWindows.contains(element)) {
      fail(member(path, "open"), "a window opens only from a window declared \"later\"");
    }
  }
};

// Thrown by the ordered parse at a nesting the plain parser refuses before it starts.
struct TooDeep {};

// Parses with the key order kept, and refuses a key that an object holds twice, which a plain
// parse would silently settle by keeping one of them.
Doc parseOrdered(std::string_view text) {
  struct Frame {
    bool array = false;
    size_t next = 0;  // arrays: index of the next member
    std::string key;  // objects: the key being read
    std::set<std::string> seen;
  };
  std::vector<Frame> stack;
  auto pathOfParent = [&] {
    std::string path;
    for (size_t i = 0; i + 1 < stack.size(); ++i) {
      path = stack[i].array ? item(path, stack[i].next - 1) : member(path, stack[i].key);
    }
    return path;
  };
  auto enter = [&] {
    if (!stack.empty() && stack.back().array) ++stack.back().next;
  };
  Doc::parser_callback_t callback = [&](int, Doc::parse_event_t event, Doc& parsed) {
    switch (event) {
      case Doc::parse_event_t::object_start:
      case Doc::parse_event_t::array_start:
        if (stack.size() == size_t(kJsonMaxDepth)) throw TooDeep{};
        enter();
        stack.push_back(Frame{});
        stack.back().array = event == Doc::parse_event_t::array_start;
        break;
      case Doc::parse_event_t::key: {
        std::string key = parsed.get<std::string>();
        if (!stack.back().seen.insert(key).second) {
          const std::string at = pathOfParent();
          fail(at, "the key \"" + key + "\" appears twice");
        }
        stack.back().key = std::move(key);
        break;
      }
      case Doc::parse_event_t::value:
        enter();
        break;
      case Doc::parse_event_t::object_end:
      case Doc::parse_event_t::array_end:
        stack.pop_back();
        break;
    }
    return true;
  };
  return Doc::parse(text, callback);
}

// The scene's JSON, parsed once, in key order. A text that is not JSON is refused in the words of
// the program's own parser, as any JSON text is: the ordered parse finds the same problems but
// words them otherwise, and it takes a NUL byte for the end of the text.
Doc orderedScene(std::string_view text) {
  auto refuseIfNotJson = [&] {
    JsonParse parsed = parseJson(text);
    if (!parsed.value) throw SceneError("not JSON: " + parsed.error);
  };
  if (firstInvalidUtf8(text) || text.find('\0') != std::string_view::npos) refuseIfNotJson();
  Doc doc;
  // Past refuseIfNotJson() each failure of the ordered parse is one the plain parser refuses too;
  // what follows it only keeps the failure a SceneError.
  try {
    doc = parseOrdered(text);
  } catch (const SceneError&) {
    refuseIfNotJson();  // a key given twice counts only in a text that is JSON
    throw;
  } catch (const Doc::exception& e) {
    refuseIfNotJson();
    throw SceneError(std::string("not JSON: ") + e.what());
  } catch (const TooDeep&) {
    refuseIfNotJson();
    throw SceneError("not JSON: JSON nested deeper than " + std::to_string(kJsonMaxDepth) + " levels");
  }
  if (!doc.is_object() && !doc.is_array()) refuseIfNotJson();
  return doc;
}

}  // namespace

Change SceneReactionChange::change(const Names& names) const {
  Change c;
  c.kind = kind;
  c.element = element;
  c.attribute = names.text(attribute);
  c.value = value;
  c.pid = pid;
  c.permission = permission;
  c.desktop = desktop;
  return c;
}

Change parseChange(const Json& j, const Scene& known) {
  Loader loader;
  loader.scene.ids = known.ids;
  loader.scene.later = known.later;
  loader.scene.laterWindows = known.laterWindows;
  loader.scene.session = known.session;
  for (const auto& app : known.applications) {
    loader.scene.applications.emplace_back();
    loader.scene.applications.back().pid = app.pid;
  }
  const Doc doc = Doc::parse(j.dump());
  object(doc, "");
  Change c;
  loader.change(doc, "", "a command", c);
  for (const auto& [key, value] : doc.items()) {
    if (keyIndex(Loader::kChangeKeys, key) == std::size(Loader::kChangeKeys))
      fail("", "unknown key \"" + key + "\"");
  }
  loader.resolveChange(c, "");
  return c;
}

Scene parseScene(std::string_view text) {
  const Doc doc = orderedScene(text);
  Loader loader;
  loader.reread = [&doc](Loader& again) { again.top(doc); };
  loader.top(doc);
  loader.resolveAll();
  // A dictionary's tables are scene ids, known only once the whole scene is read.
  for (size_t a = 0; a < loader.scene.applications.size(); ++a) {
    const SceneApplication& app = loader.scene.applications[a];
    if (!app.dictionary) continue;
    for (const SceneDictionary::Class& c : app.dictionary->classes) {
      if (c.source != SceneDictionary::Class::Source::kRows) continue;
      auto it = loader.scene.ids.find(c.rows);
      if (it == loader.scene.ids.end() || it->second.pid != app.pid) {
        throw SceneError("applications[" + std::to_string(a) + "].dictionary: the rows of \"" + c.name +
                         "\" name no element of this application: \"" + c.rows + "\"");
      }
    }
  }
  return std::move(loader.scene);
}

}  // namespace platform::sim
