// The script language's parser, compiler and runner on any bytes: no crash, no deep recursion,
// every failure with a number and a message.
#include <cstddef>
#include <cstdint>

#include "fuzz/ScriptFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scriptfuzz::exercise(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
