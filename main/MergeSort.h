// A stable merge sort that takes any ordering test, also one that is no strict weak ordering (a
// row test that chains along a slanted row), which std::sort and std::stable_sort may not be
// given: it stays in bounds and keeps equal items in their order whatever the test says.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace tavrin {

namespace detail {
template <class T, class Before>
void mergeSort(std::vector<T>& items, std::vector<T>& spare, size_t begin, size_t end, const Before& before) {
  if (end - begin < 2) return;
  const size_t middle = begin + (end - begin) / 2;
  mergeSort(items, spare, begin, middle, before);
  mergeSort(items, spare, middle, end, before);
  size_t left = begin, right = middle, out = begin;
  while (left < middle && right < end) {
    // Only a right item strictly before the left one jumps ahead: equal ones keep their order.
    spare[out++] = std::move(before(items[right], items[left]) ? items[right++] : items[left++]);
  }
  while (left < middle) spare[out++] = std::move(items[left++]);
  while (right < end) spare[out++] = std::move(items[right++]);
  for (size_t i = begin; i < end; ++i) items[i] = std::move(spare[i]);
}
}  // namespace detail

// `items` ordered by `before(a, b)`: a goes first.
template <class T, class Before>
void mergeSort(std::vector<T>& items, const Before& before) {
  std::vector<T> spare(items.size());
  detail::mergeSort(items, spare, 0, items.size(), before);
}

}  // namespace tavrin
