// Heap bytes for key material: one allocation, never grown or copied behind our back, wiped
// before it is freed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin::keys {

class SecretBytes {
 public:
  SecretBytes() = default;
  // Zero-filled bytes of `size`; empty() when the allocation failed.
  explicit SecretBytes(size_t size);
  ~SecretBytes() { clear(); }

  SecretBytes(SecretBytes&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  // A second wiping copy; empty() when the allocation failed.
  SecretBytes clone() const;
  // Wipes and frees the bytes; empty() afterwards.
  void clear();

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return data_ == nullptr; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Overwrites `size` bytes at `p` with zeros in a way the compiler may not drop as a dead store.
void wipe(void* p, size_t size);

// Counters kept by every SecretBytes allocation, so a test can see that each buffer freed was
// wiped first. `unwiped` counts buffers that still held a non-zero byte when freed.
struct SecretCounters {
  uint64_t made = 0;
  uint64_t freed = 0;
  uint64_t unwiped = 0;
};
SecretCounters secretCounters();

}  // namespace tavrin::keys
