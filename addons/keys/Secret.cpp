#include "Secret.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tavrin::keys {
namespace {

std::atomic<uint64_t> gMade{0};
std::atomic<uint64_t> gFreed{0};
std::atomic<uint64_t> gUnwiped{0};

uint8_t* allocate(size_t size) {
  auto* p = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  if (p) gMade.fetch_add(1, std::memory_order_relaxed);
  return p;
}

// The only way key memory goes back to the heap: it checks that the wipe really happened.
void release(uint8_t* p, size_t size) {
  if (!p) return;
  bool clean = true;
  for (size_t i = 0; i < size; ++i) clean = clean && p[i] == 0;
  if (!clean) gUnwiped.fetch_add(1, std::memory_order_relaxed);
  gFreed.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void wipe(void* p, size_t size) {
  if (p && size) explicit_bzero(p, size);
}

SecretBytes::SecretBytes(size_t size) : data_(allocate(size)), size_(data_ ? size : 0) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

SecretBytes SecretBytes::clone() const {
  if (empty()) return {};
  SecretBytes copy(size_);
  if (!copy.empty() && size_) std::memcpy(copy.data_, data_, size_);
  return copy;
}

void SecretBytes::clear() {
  if (!data_) return;
  wipe(data_, size_);
  release(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

SecretCounters secretCounters() {
  return {gMade.load(), gFreed.load(), gUnwiped.load()};
}

}  // namespace tavrin::keys
