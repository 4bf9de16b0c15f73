// A fixed list of names, such as a table of roles, found by a perfect hash: one hash of a text and
// one comparison tell whether it is in the list and where, whatever the list's length. The hash is
// chosen when the program is compiled; a list it cannot keep apart does not compile.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace tavrin {

template <size_t N>
class NameTable {
 public:
  consteval NameTable(const std::string_view (&names)[N]) {
    for (size_t i = 0; i < N; ++i) names_[i] = names[i];
    place();
  }

  // The position of `name` in the list; absent for any other text.
  constexpr std::optional<size_t> find(std::string_view name) const {
    const uint8_t at = slots_[slotOf(name)];
    if (at == 0 || names_[at - 1] != name) return std::nullopt;
    return at - 1;
  }
  constexpr bool contains(std::string_view name) const { return find(name).has_value(); }

  // A table of the names `entries` hold, at their positions: `name` gives the name of an entry.
  template <class Entry, class Name>
  static consteval NameTable of(const Entry (&entries)[N], Name name) {
    NameTable table;
    for (size_t i = 0; i < N; ++i) table.names_[i] = name(entries[i]);
    table.place();
    return table;
  }

  // The names in their order, for whoever reads the list as a list.
  constexpr const std::string_view* begin() const { return names_.data(); }
  constexpr const std::string_view* end() const { return names_.data() + N; }
  constexpr operator std::span<const std::string_view>() const { return names_; }

 private:
  static_assert(N > 0 && N < 256);
  static_assert(std::endian::native == std::endian::little, "the hash reads bytes as little-endian words");
  static constexpr size_t kSlots = std::bit_ceil(4 * N);
  static constexpr int kBits = std::countr_zero(kSlots);

  consteval NameTable() = default;

  // Tries seeds until every name has a slot of its own.
  consteval void place() {
    for (seed_ = 1;; ++seed_) {
      if (seed_ > 100000) throw "no seed keeps these names apart";
      slots_ = {};
      bool apart = true;
      for (size_t i = 0; apart && i < N; ++i) {
        uint8_t& slot = slots_[slotOf(names_[i])];
        apart = slot == 0;
        slot = static_cast<uint8_t>(i + 1);
      }
      if (apart) return;
    }
  }

  // `count` bytes at `p` as a little-endian number: a single load when the program runs.
  template <size_t Count>
  static constexpr uint64_t word(const char* p) {
    if (std::is_constant_evaluated()) {
      uint64_t value = 0;
      for (size_t i = 0; i < Count; ++i) value |= uint64_t(uint8_t(p[i])) << (8 * i);
      return value;
    }
    std::conditional_t<Count == 8, uint64_t, uint32_t> value;
    std::memcpy(&value, p, Count);
    return value;
  }

  // The first and the last few bytes and the length: names of a list differ in them.
  constexpr size_t slotOf(std::string_view name) const {
    const char* p = name.data();
    const size_t size = name.size();
    uint64_t first = 0, last = 0;
    if (size >= 8) {
      first = word<8>(p);
      last = word<8>(p + size - 8);
    } else if (size >= 4) {
      first = word<4>(p);
      last = word<4>(p + size - 4);
    } else {
      for (size_t i = 0; i < size; ++i) first |= uint64_t(uint8_t(p[i])) << (8 * i);
    }
    const uint64_t key = size ^ first ^ (last * 0xff51afd7ed558ccdull) ^ seed_;
    return static_cast<size_t>((key * 0x9e3779b97f4a7c15ull) >> (64 - kBits));
  }

  std::array<std::string_view, N> names_{};
  std::array<uint8_t, kSlots> slots_{};  // each name's position plus one; 0 where none lies
  uint64_t seed_ = 0;
};

}  // namespace tavrin
