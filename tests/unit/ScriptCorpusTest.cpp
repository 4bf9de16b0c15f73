// Every input the script fuzzer kept compiles or fails cleanly and runs without crash: its corpus
// replayed in every build, sanitizers included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/ScriptFuzz.h"

namespace script_corpus_test {

TEST(ScriptCorpus, EveryStoredInputCompilesOrFailsCleanly) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(TAVRIN_SCRIPT_CORPUS)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    scriptfuzz::exercise(bytes);
  }
}

}  // namespace script_corpus_test
