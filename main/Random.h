// Random bytes from the cryptographic source, for what must not be guessed: prepared tokens, the
// key of their digests and the seed of content hashes.
#pragma once

#include <span>

namespace tavrin::Random {

// Fills `bytes`; throws std::runtime_error when the source cannot deliver, which leaves nothing
// that could be guessed in place.
void fill(std::span<unsigned char> bytes);

}  // namespace tavrin::Random
