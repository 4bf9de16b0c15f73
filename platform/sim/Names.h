// The names a scene's elements and the world's calls name, numbered: the loader numbers them as it
// makes the elements, and the world takes the table with them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sim {

// Attribute and action names, each numbered once, so that the world stores, finds and counts them
// by number: a call costs one hash of its name and no allocation once the name is known. Every call
// numbers the names it asks for, so the table is a flat one of its own: a name's hash reads it
// eight bytes at a time and a probe stays within one array.
class Names {
 public:
  // The names the world itself derives or mirrors, numbered in this order from 0 (the empty name).
  enum Known : uint32_t {
    kNone,
    kAXRole,
    kAXTitle,
    kAXPosition,
    kAXSize,
    kAXParent,
    kAXChildren,
    kAXWindow,
    kAXTopLevelUIElement,
    kAXWindows,
    kAXFocusedWindow,
    kAXMainWindow,
    kAXFrontmost,
    kAXHidden,
    kAXMinimized,
    kAXMain,
    kAXFocused,
    kAXFocusedApplication,
    kAXMenuBar,
    kAXFocusedUIElement,
    kAXValue,
    kAXNumberOfCharacters,
    kAXSelectedText,
    kAXSelectedTextRange,
    kScroll,
    kAXRows,
    kAXVisibleRows,
    kKnownCount
  };

  Names();
  // A copy views its own texts; a move keeps them where they are.
  Names(const Names& other);
  Names& operator=(const Names& other);
  Names(Names&&) = default;
  Names& operator=(Names&&) = default;
  // The number of `name`, numbering it if it is new.
  uint32_t intern(std::string_view name);
  // The number of `name` if it has one.
  std::optional<uint32_t> find(std::string_view name) const;
  // The numbers of `names`, in order, into `ids`, numbering the new ones. Returns the number of
  // the list itself, one for every list of the same names in the same order.
  uint32_t intern(std::span<const std::string_view> names, std::vector<uint32_t>& ids);
  // The names of list `id`, by number.
  const std::vector<uint32_t>& list(uint32_t id) const { return lists_[id]; }
  const std::string& text(uint32_t id) const { return texts_[id]; }

 private:
  // Where `name` is in slots_, or the empty slot where it would go; `tag` is set to its tag.
  size_t probe(std::string_view name, uint32_t& tag) const;
  // Open addressing: a power of two of slots, at most half of them used, each a name's number
  // plus one (0: empty) and bits of its hash, so that a probe compares texts only on a likely
  // match.
  struct Slot {
    uint32_t id = 0;
    uint32_t tag = 0;
  };
  std::vector<Slot> slots_;
  std::deque<std::string> texts_;             // a deque keeps the texts where they are as it grows
  std::vector<std::string_view> views_;       // texts_ by number, read without the deque's lookup
  std::array<uint32_t, 32> lastBySize_{};     // by length: the list of it numbered last
  std::vector<std::vector<uint32_t>> lists_;  // by number; 0 is the empty list
  std::map<std::vector<uint32_t>, uint32_t> listIds_;
};

}  // namespace platform::sim
