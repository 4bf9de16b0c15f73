#include "platform/sim/Names.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::sim {

namespace {

constexpr std::pair<Names::Known, std::string_view> kKnown[] = {
    {Names::kNone, ""},
    {Names::kAXRole, "AXRole"},
    {Names::kAXTitle, "AXTitle"},
    {Names::kAXPosition, "AXPosition"},
    {Names::kAXSize, "AXSize"},
    {Names::kAXParent, "AXParent"},
    {Names::kAXChildren, "AXChildren"},
    {Names::kAXWindow, "AXWindow"},
    {Names::kAXTopLevelUIElement, "AXTopLevelUIElement"},
    {Names::kAXWindows, "AXWindows"},
    {Names::kAXFocusedWindow, "AXFocusedWindow"},
    {Names::kAXMainWindow, "AXMainWindow"},
    {Names::kAXFrontmost, "AXFrontmost"},
    {Names::kAXHidden, "AXHidden"},
    {Names::kAXMinimized, "AXMinimized"},
    {Names::kAXMain, "AXMain"},
    {Names::kAXFocused, "AXFocused"},
    {Names::kAXFocusedApplication, "AXFocusedApplication"},
    {Names::kAXMenuBar, "AXMenuBar"},
    {Names::kAXFocusedUIElement, "AXFocusedUIElement"},
    {Names::kAXValue, "AXValue"},
    {Names::kAXNumberOfCharacters, "AXNumberOfCharacters"},
    {Names::kAXSelectedText, "AXSelectedText"},
    {Names::kAXSelectedTextRange, "AXSelectedTextRange"},
    {Names::kScroll, "scroll"},
    {Names::kAXRows, "AXRows"},
    {Names::kAXVisibleRows, "AXVisibleRows"},
};

// Each known name is numbered by its place in the table.
constexpr bool numberedInOrder() {
  for (size_t i = 0; i < std::size(kKnown); ++i) {
    if (kKnown[i].first != i) return false;
  }
  return std::size(kKnown) == Names::kKnownCount;
}
static_assert(numberedInOrder());

}  // namespace

Names::Names() : slots_(64), lists_(1) {
  for (const auto& [id, name] : kKnown) intern(name);
  listIds_.emplace(std::vector<uint32_t>{}, 0);
}

Names::Names(const Names& other)
    : slots_(other.slots_),
      texts_(other.texts_),
      views_(texts_.begin(), texts_.end()),
      lastBySize_(other.lastBySize_),
      lists_(other.lists_),
      listIds_(other.listIds_) {}

Names& Names::operator=(const Names& other) {
  if (this != &other) *this = Names(other);
  return *this;
}

namespace {

// An unaligned word of `text` at `at`.
uint64_t wordAt(std::string_view text, size_t at) {
  uint64_t w;
  std::memcpy(&w, text.data() + at, 8);
  return w;
}

// Whether two texts of one size are the same, compared in words: names are short, and a library
// compare's call costs more than the compare.
[[gnu::always_inline]] inline bool sameBytes(std::string_view a, std::string_view b) {
  const size_t size = a.size();
  if (size < 8) {
    for (size_t i = 0; i < size; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  for (size_t at = 0; at + 8 < size; at += 8) {
    if (wordAt(a, at) != wordAt(b, at)) return false;
  }
  return wordAt(a, size - 8) == wordAt(b, size - 8);
}

}  // namespace

size_t Names::probe(std::string_view name, uint32_t& tag) const {
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
  uint64_t h = name.size();
  // Whole words only: a word put together in memory from single bytes stalls the load after it.
  if (name.size() >= 8) {
    for (size_t at = 0; at + 8 < name.size(); at += 8) h = (h ^ wordAt(name, at)) * kMix;
    h = (h ^ wordAt(name, name.size() - 8)) * kMix;  // the last eight bytes, overlapping the word before
  } else {
    uint64_t w = 0;
    for (char c : name) w = w << 8 | uint8_t(c);
    h = (h ^ w) * kMix;
  }
  // The high bits of a product depend on every bit of its factors.
  h = (h ^ (h >> 32)) * kMix;
  tag = uint32_t(h);
  const size_t mask = slots_.size() - 1;
  for (size_t i = size_t(h >> 32) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.id == 0) return i;
    if (slot.tag == tag) {
      const std::string_view known = views_[slot.id - 1];
      if (known.size() == name.size() && sameBytes(known, name)) return i;
    }
  }
}

uint32_t Names::intern(std::string_view name) {
  uint32_t tag;
  const size_t at = probe(name, tag);
  if (slots_[at].id != 0) return slots_[at].id - 1;
  const auto id = uint32_t(texts_.size());
  views_.push_back(texts_.emplace_back(name));
  slots_[at] = Slot{id + 1, tag};
  if (2 * texts_.size() > slots_.size()) {
    slots_.assign(2 * slots_.size(), Slot{});
    for (uint32_t known = 0; known < texts_.size(); ++known) {
      const size_t place = probe(views_[known], tag);
      slots_[place] = Slot{known + 1, tag};
    }
  }
  return id;
}

uint32_t Names::intern(std::span<const std::string_view> names, std::vector<uint32_t>& ids) {
  // A caller asks a few fixed lists, each of its own length as a rule, so each name is first
  // compared with the one at its place in the list of that length numbered last: a known list
  // costs no hash.
  uint32_t& guess = lastBySize_[std::min(names.size(), lastBySize_.size() - 1)];
  const std::vector<uint32_t>& before = lists_[guess];
  ids.clear();
  bool same = names.size() == before.size();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    if (i < before.size()) {
      const std::string_view known = views_[before[i]];
      if (known.size() == name.size() && sameBytes(known, name)) {
        ids.push_back(before[i]);
        continue;
      }
    }
    same = false;
    ids.push_back(intern(name));
  }
  if (!same) {
    auto [at, fresh] = listIds_.try_emplace(ids, uint32_t(lists_.size()));
    if (fresh) lists_.push_back(ids);
    guess = at->second;
  }
  return guess;
}

std::optional<uint32_t> Names::find(std::string_view name) const {
  uint32_t tag;
  if (const uint32_t id = slots_[probe(name, tag)].id; id != 0) return id - 1;
  return std::nullopt;
}

}  // namespace platform::sim
