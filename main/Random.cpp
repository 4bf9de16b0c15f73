#include "main/Random.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace tavrin::Random {

void fill(std::span<unsigned char> bytes) {
  if (RAND_bytes(bytes.data(), int(bytes.size())) != 1) throw std::runtime_error("난수를 얻지 못했다");
}

}  // namespace tavrin::Random
