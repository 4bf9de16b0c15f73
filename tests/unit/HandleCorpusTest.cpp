// Every input the fuzzer kept still turns into one well-formed reply line: the fuzz corpus
// replayed as a regression test in every build, sanitizers included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "main/tavrin-mac.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace handle_corpus_test {

TEST(HandleCorpus, EveryStoredInputGetsOneJsonObjectLine) {
  platform::sim::Backend backend(platform::sim::parseScene(platform::sim::kDefaultScene),
                                 {platform::sim::ClockKind::kVirtual, -1, 1, 2});
  platform::Install install(backend.platform());
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(TAVRIN_FUZZ_CORPUS)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string line = tavrin::handle(bytes);
    ASSERT_EQ(line.find('\n'), std::string::npos) << file;
    auto parsed = platform::parseJson(line);
    ASSERT_TRUE(parsed.value && parsed.value->is_object()) << file << ": " << line;
    EXPECT_TRUE(parsed.value->contains("ok")) << file;
  }
}

}  // namespace handle_corpus_test
