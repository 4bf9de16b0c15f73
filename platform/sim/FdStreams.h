// The standard streams over file descriptors: a line reader whose waits go through the
// scheduler, and whole-line writers.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "platform/Stdio.h"
#include "platform/sim/Scheduler.h"

namespace platform::sim {

class FdLineReader final : public LineReader {
 public:
  // `fd` must be the scheduler's input descriptor, so waits for it hold virtual time still.
  // `maxLineBytes` is for tests that show the limit without sending megabytes.
  FdLineReader(Scheduler& scheduler, int fd, size_t maxLineBytes = kMaxLineBytes)
      : s_(scheduler), fd_(fd), maxLine_(maxLineBytes) {}
  Poll poll(double seconds) override;
  Read readLine(std::string& line) override;
  bool ready() override;
  // Bytes the reader holds on to; for tests of its memory bound.
  size_t capacity() const { return buffer_.capacity(); }

 private:
  bool buffered() const;
  void fill();  // one read, after the bytes already handed out are dropped

  Scheduler& s_;
  int fd_;
  size_t maxLine_;
  // Lines are handed out from `start_` on without moving the rest; fill() drops them in one go.
  std::string buffer_;
  size_t start_ = 0;
  size_t scanned_ = 0;     // bytes of buffer_ before this hold no line feed after start_
  bool skipping_ = false;  // inside a line that is too long: its bytes are dropped as they come
  bool eof_ = false;
};

class FdLineWriter final : public LineWriter {
 public:
  explicit FdLineWriter(int fd) : fd_(fd) {}
  bool writeLine(std::string_view line) override;

 private:
  int fd_;
  std::mutex mutex_;
  std::string scratch_;
  bool gone_ = false;
};

}  // namespace platform::sim
