// The standard streams as the line protocol uses them: one reader of standard input shared by
// every part that reads host lines, and whole-line writers, so lines never interleave.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class LineReader {
 public:
  // The longest line kept, in bytes without its line feed (and a carriage return before it).
  static constexpr size_t kMaxLineBytes = size_t{64} << 20;

  enum class Poll { kReadable, kTimedOut, kInterrupted, kFailed };
  enum class Read {
    kLine,     // a line was read
    kTooLong,  // a line longer than the limit arrived; its bytes were dropped as they came
    kEnd,      // the end of input, nothing left
  };
  virtual ~LineReader() = default;
  // Waits up to `seconds` until a line (or the end of input) can be read without waiting.
  // A line already buffered counts as readable at once.
  virtual Poll poll(double seconds) = 0;
  // The next line into `line`, without its line feed and a carriage return right before it;
  // bytes that are not UTF-8 become U+FFFD; a last line without line feed is returned as is.
  // Waits for the rest of a line that has only partly arrived.
  virtual Read readLine(std::string& line) = 0;
  // Whether poll(0) would answer readable, without waiting.
  virtual bool ready() = 0;
};

class LineWriter {
 public:
  virtual ~LineWriter() = default;
  // Writes `line` and a line feed in one piece, flushed. Any thread. False when the stream's
  // reader has gone (closed pipe): the line is lost and so is every later one.
  virtual bool writeLine(std::string_view line) = 0;
  // Lets a line being written finish, pushes out what is held and writes nothing after: later
  // writeLine calls return false. For a thread that ends the process while others still write,
  // so the reader never gets half a line.
  virtual void seal() = 0;
};

}  // namespace platform
