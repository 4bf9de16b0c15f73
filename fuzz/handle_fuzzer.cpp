// Any bytes given to handle() come back as one line holding one JSON object, without crash.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "main/tavrin-mac.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace {
std::unique_ptr<platform::sim::Backend> backend;
std::unique_ptr<platform::Install> install;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TAVRIN_INPUT_TRACE", "0", 1);
  backend = std::make_unique<platform::sim::Backend>(platform::sim::parseScene(platform::sim::kDefaultScene),
                                                     platform::sim::Backend::Options{platform::sim::ClockKind::kVirtual,
                                                                                     -1, -1, -1});
  install = std::make_unique<platform::Install>(backend->platform());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line = tavrin::handle(std::string_view(reinterpret_cast<const char*>(data), size));
  if (line.empty() || line.find('\n') != std::string::npos) std::abort();
  auto parsed = platform::parseJson(line);
  if (!parsed.value || !parsed.value->is_object()) std::abort();
  return 0;
}
