// Reading lines in tests: the reader's answer as an optional text, so a whole sequence of reads
// compares in one expectation.
#pragma once

#include <optional>
#include <string>

#include "platform/Stdio.h"

namespace linetest {

// Stands for a line that the reader refused as too long.
inline const std::string TOO_LONG = "<too long>";

// The next line; TOO_LONG for a refused one; nothing at the end of input.
inline std::optional<std::string> next(platform::LineReader& reader) {
  std::string line;
  switch (reader.readLine(line)) {
    case platform::LineReader::Read::kLine:
      return line;
    case platform::LineReader::Read::kTooLong:
      return TOO_LONG;
    case platform::LineReader::Read::kEnd:
      break;
  }
  return std::nullopt;
}

}  // namespace linetest
