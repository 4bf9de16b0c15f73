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
  FdLineReader(Scheduler& scheduler, int fd) : s_(scheduler), fd_(fd) {}
  Poll poll(double seconds) override;
  std::optional<std::string> readLine() override;
  bool ready() override;

 private:
  bool buffered() const;
  bool fill();  // one read; false at end of input

  Scheduler& s_;
  int fd_;
  std::string buffer_;
  size_t scanned_ = 0;  // bytes of buffer_ known to hold no line feed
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
